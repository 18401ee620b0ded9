# A plain-R SAMC run, written step by step from the sampler's rule, against
# which the library's cores are compared. It takes the arguments of
# _Varnholt_exec_SAMC in the same order, with energy_fn an R function that
# receives the state as a one-column matrix (the sum of its value is the
# energy), and draws the same random numbers in the same order: per
# iteration the proposal's nv normal deviates (ref_randn), then one uniform.
#
# The result is list(samples, frequency, theta) shaped as the library's.
# Attribute "events" counts what the run went through, so that a test can
# make sure its settings reach the paths it means to exercise: proposals
# that left the box, accepted moves, and weight vectors shifted up (some
# weight below its lower bound) or down (some weight above its upper bound).

ref_find_location <- function(value, energy) {
  K <- length(energy)
  if (K >= 2) {
    for (j in seq_len(K - 1)) {
      # Upper bound first; the first matching cell wins, so a value on an
      # interior boundary belongs to the lower cell.
      if (isTRUE(value <= energy[j + 1]) && isTRUE(value >= energy[j])) return(j)
    }
  }
  stop("value in no cell")
}

# The proposal's normal deviates, drawn as the library draws them: by its
# random-walk building block sampling_rwvec() (native-samc-blocks.cpp), from
# the origin with unit steps in an unbounded box, which returns the
# deviates themselves (0 + 1 * z is z). The reference thus draws its normals
# from the same generator in the same order, without assuming how the
# matrix library turns R's uniforms into normals.
ref_randn <- function(n) {
  blocks <- compile_native("native-samc-blocks.cpp")
  drop(blocks$call_sampling_rwvec(numeric(n), cbind(rep(-Inf, n), rep(Inf, n)), rep(1, n)))
}

# Returns the proposal and whether it was inside the box.
ref_sampling_rwvec <- function(x, domain, stepsize) {
  n <- length(x)
  z <- ref_randn(n)
  y <- x + stepsize[seq_len(n)] * z
  inside <- isTRUE(all(y <= domain[, 2])) && isTRUE(all(y >= domain[, 1]))
  list(state = if (inside) y else x, inside = inside)
}

# Returns the shifted weights and the side that was repaired.
ref_adjust_weights <- function(theta, trange) {
  below <- trange[, 1] - theta
  if (any(below > 0, na.rm = TRUE)) {
    return(list(theta = theta + max(0, below, na.rm = TRUE), side = "up"))
  }
  above <- theta - trange[, 2]
  if (any(above > 0, na.rm = TRUE)) {
    return(list(theta = theta - max(0, above, na.rm = TRUE), side = "down"))
  }
  list(theta = numeric(length(theta)), side = "none")
}

ref_energy <- function(energy_fn, x) {
  value <- as.double(energy_fn(matrix(x, ncol = 1)))
  e <- 0
  for (v in value) e <- e + v
  e
}

samc_reference <- function(energy_fn, nv, energy, domain, tau, niter, vecpi,
                           t0, xi, stepsize, trange, init) {
  m <- length(vecpi)
  samples <- matrix(0, niter, nv)
  frequency <- numeric(m)
  theta <- numeric(m)
  events <- c(outside = 0, accepted = 0, shifted_up = 0, shifted_down = 0)
  x <- as.double(init)

  h_old <- ref_energy(energy_fn, x)
  if (min(energy) > h_old || h_old > max(energy)) {
    stop("initial energy outside the partition")
  }
  loc_old <- ref_find_location(h_old, energy)

  for (i in seq_len(niter)) {
    proposal <- ref_sampling_rwvec(x, domain, stepsize)
    if (!proposal$inside) events[["outside"]] <- events[["outside"]] + 1
    y <- proposal$state
    h_new <- ref_energy(energy_fn, y)
    loc_new <- ref_find_location(h_new, energy)

    # Both weights are read from the current vector at the moment of the test.
    r <- exp(-(h_new - h_old) / tau + theta[loc_old] - theta[loc_new])
    u <- runif(1)
    a <- if (!is.nan(r) && r < 1) r else 1
    if (u <= a) {
      events[["accepted"]] <- events[["accepted"]] + 1
      x <- y
      h_old <- h_new
      loc_old <- loc_new
    }
    samples[i, ] <- x
    frequency[loc_old] <- frequency[loc_old] + 1

    # Iterations are counted from 0 in the gain.
    p <- (i - 1)^xi
    gain <- t0 / (if (!is.nan(p) && p > t0) p else t0)
    delta <- numeric(m)
    delta[loc_old] <- 1
    theta_next <- theta + gain * (delta - vecpi)
    inside <- theta_next <= trange[, 2] & theta_next >= trange[, 1]
    if (isTRUE(all(inside))) {
      theta <- theta_next
    } else {
      adjusted <- ref_adjust_weights(theta_next, trange)
      theta <- adjusted$theta
      side <- paste0("shifted_", adjusted$side)
      if (side %in% names(events)) events[[side]] <- events[[side]] + 1
    }
  }

  structure(
    list(samples = samples, frequency = matrix(frequency, ncol = 1),
         theta = matrix(theta, ncol = 1)),
    events = events
  )
}

without_events <- function(res) {
  attr(res, "events") <- NULL
  res
}

# The registered compiled samplers by kind, and for each kind a data object
# and the R function that computes the same energy as the compiled one.
compiled_entry <- c(
  type0 = "_Varnholt_exec_samcfast_type0",
  type1 = "_Varnholt_exec_samcfast_type1",
  type2 = "_Varnholt_exec_samcfast_type2",
  type3 = "_Varnholt_exec_samcfast_type3",
  sexpdata = "_Varnholt_exec_samcfast_sexpdata"
)

# The data of each compiled kind for a state of nv coordinates, and the R
# function that computes the same energy as the compiled one, operation for
# operation (native-energies.cpp).
kind_data <- function(kind, nv) {
  switch(kind,
    type0 = NULL,
    type1 = c(0.3, -0.7, 1.1)[seq_len(nv)],
    type2 = cbind(c(-0.4, 0.6, 0.2)[seq_len(nv)], c(1.5, 0.5, 2)[seq_len(nv)]),
    type3 = list(centre = c(0.8, -0.2, -1)[seq_len(nv)], scale = 0.75),
    sexpdata = c(c(-0.5, 0.5, 0)[seq_len(nv)], 3)
  )
}

kind_energy <- function(kind, data) {
  squares <- function(x, centre, weight = rep(1, length(x))) {
    e <- 0
    for (k in seq_along(x)) {
      d <- x[k] - centre[k]
      e <- e + weight[k] * (d * d)
    }
    e
  }
  switch(kind,
    type0 = function(x) squares(x, rep(0.5, length(x))),
    type1 = function(x) squares(x, data),
    type2 = function(x) squares(x, data[, 1], data[, 2]),
    type3 = function(x) data$scale * squares(x, data$centre),
    sexpdata = function(x) min(squares(x, data), data[length(x) + 1]),
    R = function(x) sum((x^2 - 1)^2)
  )
}

