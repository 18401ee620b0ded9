# The six SAMC cores against the plain-R run of helper-routine-samc-reference.R:
# same seed, same settings, and the same result to the last bit.

blocks <- compile_native("native-samc-blocks.cpp")
targets <- compile_native("native-energies.cpp")

# Settings of the runs. The partition of each run goes from 0 to the
# largest energy at a corner of the box (every energy here is 0 or more and
# largest at a corner), cut into `cells` cells. `events` says what the
# reference run must have gone through for the case to test what its name
# says; "no_shift" means the weights never left their bounds.
shares <- list(
  equal = function(m) rep(1 / m, m),
  rising = function(m) seq_len(m) / sum(seq_len(m)),
  falling = function(m) rev(seq_len(m)) / sum(seq_len(m))
)
cases <- list(
  list(name = "one coordinate, unbounded weights",
       nv = 1L, domain = rbind(c(-2, 2)), cells = 6, vecpi = "equal",
       t0 = 10, xi = 0.6, tau = 1, stepsize = 0.7,
       trange = function(m) cbind(rep(-100, m), rep(100, m)),
       init = 0.2, niter = 600L, events = "no_shift"),
  list(name = "two coordinates, rising shares, slow gain, infinite bounds",
       nv = 2L, domain = rbind(c(-2, 2), c(-1, 3)), cells = 8, vecpi = "rising",
       t0 = 50, xi = 1, tau = 1, stepsize = c(0.3, 0.8),
       trange = function(m) cbind(rep(-Inf, m), rep(Inf, m)),
       init = c(0.1, 0.4), niter = 800L, events = "no_shift"),
  list(name = "three coordinates, weights held in [-0.6, 0.6]",
       nv = 3L, domain = rbind(c(-1.5, 1.5), c(-2, 1), c(-1, 2)), cells = 7,
       vecpi = "equal", t0 = 100, xi = 0.8, tau = 1, stepsize = c(0.4, 0.4, 0.4),
       trange = function(m) cbind(rep(-0.6, m), rep(0.6, m)),
       init = c(0, 0, 0), niter = 800L, events = c("shifted_up", "shifted_down")),
  list(name = "three coordinates, steps mostly leaving the box, tau 0.5, gain falling at once",
       nv = 3L, domain = rbind(c(-1, 1), c(-1.5, 1), c(-1, 1.5)), cells = 5,
       vecpi = "falling", t0 = 1, xi = 0.55, tau = 0.5, stepsize = c(2.5, 3, 2),
       trange = function(m) cbind(rep(-50, m), rep(50, m)),
       init = c(0.1, -0.1, 0.2), niter = 600L, events = c("outside", "no_shift")),
  list(name = "two coordinates, bounds of their own per cell, falling shares",
       nv = 2L, domain = rbind(c(-2, 1.5), c(-1.5, 2)), cells = 6,
       vecpi = "falling", t0 = 20, xi = 0.7, tau = 2, stepsize = c(1, 0.6),
       trange = function(m) cbind(-0.2 * seq_len(m), 0.1 + 0.15 * seq_len(m)),
       init = c(0.5, 0.5), niter = 800L, events = c("shifted_up", "shifted_down"))
)

# The arguments of a run of case on energy_fn, in the entry's order.
case_args <- function(case, energy_fn) {
  corners <- as.matrix(do.call(expand.grid, lapply(seq_len(case$nv), function(k) case$domain[k, ])))
  top <- ceiling(max(apply(corners, 1, energy_fn)))
  m <- case$cells
  list(nv = case$nv, energy = seq(0, top, length.out = m + 1), domain = case$domain,
       tau = case$tau, niter = case$niter, vecpi = shares[[case$vecpi]](m),
       t0 = case$t0, xi = case$xi, stepsize = case$stepsize,
       trange = case$trange(m), init = case$init)
}

# The reference run under seed, checked to have gone through the case's
# events.
reference_run <- function(case, energy_fn, args, seed, info) {
  set.seed(seed)
  ref <- do.call(samc_reference, c(list(energy_fn), unname(args)))
  events <- attr(ref, "events")
  for (event in case$events) {
    if (event == "no_shift") {
      expect_identical(events[["shifted_up"]] + events[["shifted_down"]], 0, info = info)
    } else if (event == "outside") {
      expect_gt(events[["outside"]], case$niter / 2)
    } else {
      expect_gt(events[[event]], 0)
    }
  }
  # Every case moves, and not always.
  expect_gt(events[["accepted"]], 0)
  expect_lt(events[["accepted"]], case$niter)
  without_events(ref)
}

test_that("the reference proposes, from the library's deviates, the library's random walk", {
  for (n in 1:5) {
    x <- seq_len(n) / 10
    domain <- cbind(rep(-1e6, n), rep(1e6, n))
    step <- seq_len(n) / 4
    for (seed in 1:3) {
      set.seed(seed)
      library_step <- blocks$call_sampling_rwvec(x, domain, step)
      library_stream <- .Random.seed
      set.seed(seed)
      reference_step <- ref_sampling_rwvec(x, domain, step)
      expect_identical(drop(library_step), reference_step$state, info = paste(n, seed))
      expect_identical(.Random.seed, library_stream, info = paste(n, seed))
    }
  }
})

test_that("the interpreted run is the reference run on every setting", {
  energy_fn <- kind_energy("R")
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    args <- case_args(case, energy_fn)
    ref <- reference_run(case, energy_fn, args, seed = 100 + i, info = case$name)
    set.seed(100 + i)
    lib <- exec_samc(c(list(func = energy_fn), args))
    expect_identical(lib, ref, info = case$name)
  }
})

test_that("each compiled core, with data of its kind, is the reference run on every setting", {
  for (kind in names(compiled_entry)) {
    fptr <- targets$reference_energy(kind)
    for (i in seq_along(cases)) {
      case <- cases[[i]]
      data <- kind_data(kind, case$nv)
      energy_fn <- kind_energy(kind, data)
      args <- case_args(case, energy_fn)
      info <- paste(kind, "-", case$name)
      ref <- reference_run(case, energy_fn, args, seed = 200 + i, info = info)
      call_args <- c(list(fptr), unname(args), if (kind != "type0") list(data))
      set.seed(200 + i)
      lib <- do.call(.Call, c(list(compiled_entry[[kind]]), call_args, PACKAGE = "Varnholt"))
      expect_identical(lib, ref, info = info)
    }
  }
})

test_that("energies on cell boundaries fall in the cells the reference puts them in", {
  # Whole-number energies on the partition 0:8: every energy lies on a
  # boundary, interior ones counting in the lower cell, 8 in the last.
  stepped <- function(x) round(sum(x^2))
  args <- list(nv = 2L, energy = 0:8, domain = cbind(c(-2, -2), c(2, 2)),
               tau = 1, niter = 1500L, vecpi = rep(1 / 8, 8), t0 = 20, xi = 0.8,
               stepsize = c(0.8, 0.8), trange = cbind(rep(-Inf, 8), rep(Inf, 8)),
               init = c(0, 0))
  set.seed(31)
  ref <- without_events(do.call(samc_reference, c(list(stepped), unname(args))))
  set.seed(31)
  lib <- exec_samc(c(list(func = stepped), args))
  expect_identical(lib, ref)
  # Cell [j - 1, j] holds the energy j alone, but the first also holds 0.
  energies <- apply(ref$samples, 1, stepped)
  expect_identical(drop(ref$frequency),
                   as.numeric(tabulate(pmax(energies, 1), nbins = 8)))
  expect_gt(sum(energies == 8), 0)
})

test_that("every partition's cells are those the reference finds, on and between boundaries", {
  # The run looks cells up through a table of equal buckets over the
  # partition's range; these partitions put many boundaries in one bucket,
  # repeat boundaries, span a range too wide for buckets, or are not
  # ordered. The energies are the boundaries themselves and the midpoints
  # between them, picked by the first coordinate.
  partitions <- list(
    repeated = c(0, 1, 1, 2, 2, 2, 4, 8),
    geometric = c(0, 2^seq(-20, 3, length.out = 300)),
    too_wide = c(-1e308, 0, 1, 2, 1e308),
    unordered = c(0, 4, 2, 8)
  )
  for (name in names(partitions)) {
    partition <- partitions[[name]]
    values <- sort(unique(c(partition, (head(partition, -1) + tail(partition, -1)) / 2)))
    picked <- function(x) values[min(length(values), 1 + floor((x[1] + 2) / 4 * length(values)))]
    m <- length(partition) - 1
    args <- list(nv = 2L, energy = partition, domain = cbind(c(-2, -2), c(2, 2)),
                 tau = 1, niter = 1500L, vecpi = rep(1 / m, m), t0 = 20, xi = 0.8,
                 stepsize = c(0.8, 0.8), trange = cbind(rep(-Inf, m), rep(Inf, m)),
                 init = c(0, 0))
    set.seed(32)
    ref <- without_events(do.call(samc_reference, c(list(picked), unname(args))))
    set.seed(32)
    lib <- exec_samc(c(list(func = picked), args))
    expect_identical(lib, ref, label = name)
    expect_gt(length(unique(apply(ref$samples, 1, picked))), 3)
  }
})
