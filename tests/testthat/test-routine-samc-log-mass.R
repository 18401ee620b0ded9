# SAMC's estimate of the log mass of each cell, theta_j + log(vecpi_j) up
# to a constant, against targets whose cell masses are known exactly. Both
# sides are compared as log-shares (normalised over the cells), so the
# constant drops out. The energies are compiled (native-energies.cpp)
# so that long runs over many seeds stay short.

targets <- compile_native("native-energies.cpp")

log_shares <- function(log_mass) log_mass - log(sum(exp(log_mass)))

# Largest error of the estimated log-shares over the cells of one run.
log_share_error <- function(res, vecpi, exact_log_mass) {
  estimate <- log_shares(drop(res$theta) + log(vecpi))
  max(abs(estimate - log_shares(exact_log_mass)))
}

run_compiled <- function(entry, fptr, nv, partition, domain, niter, vecpi,
                         t0, xi, stepsize, init, data = NULL) {
  m <- length(vecpi)
  args <- list(fptr, nv, partition, domain, 1, niter, vecpi, t0, xi, stepsize,
               cbind(rep(-Inf, m), rep(Inf, m)), init)
  if (!is.null(data)) args <- c(args, list(data))
  do.call(.Call, c(list(entry), args, PACKAGE = "Varnholt"))
}

# Exact log mass of each cell of min(|x|^2 / 2, cap) on the box [-half,
# half]^d, which contains the ball |x|^2 <= 2 cap, with cap the top of the
# partition. Below the cap the mass of {a <= |x|^2 / 2 <= b} is
# (2 pi)^(d/2) (pchisq(2b, d) - pchisq(2a, d)); the rest of the box has
# energy cap exactly and so lies in the top cell, with weight exp(-cap).
capped_gaussian_log_mass <- function(d, partition, half) {
  cap <- partition[length(partition)]
  mass <- (2 * pi)^(d / 2) * diff(pchisq(2 * partition, d))
  ball <- pi^(d / 2) / gamma(d / 2 + 1) * (2 * cap)^(d / 2)
  box <- (2 * half)^d
  mass[length(mass)] <- mass[length(mass)] + exp(-cap) * (box - ball)
  log(mass)
}

test_that("the capped Gaussian's cell masses are recovered in 1, 2 and 5 dimensions", {
  # Tolerance on the log-share of every cell, over seeds 1 to 8 at 500,000
  # iterations: the observed worst errors were 0.075 (d = 1), 0.090 (d = 2)
  # and 0.126 (d = 5); each bound is about twice that. For comparison, the
  # d = 2 run read without its desired shares errs by 1.6.
  tolerance <- c(`1` = 0.15, `2` = 0.15, `5` = 0.25)
  settings <- list(
    list(d = 1, cap = 4, half = 3, cells = 8, vecpi = rep(1 / 8, 8)),
    # Unequal desired shares: the estimate must take them out again.
    list(d = 2, cap = 4, half = 3, cells = 8, vecpi = (1:8) / sum(1:8)),
    list(d = 5, cap = 5, half = 3.2, cells = 10, vecpi = rep(1 / 10, 10))
  )
  fptr <- targets$reference_energy("capped_gaussian")
  for (s in settings) {
    expect_gt(s$half, sqrt(2 * s$cap))
    partition <- seq(0, s$cap, length.out = s$cells + 1)
    exact <- capped_gaussian_log_mass(s$d, partition, s$half)
    domain <- cbind(rep(-s$half, s$d), rep(s$half, s$d))
    errors <- vapply(1:8, function(seed) {
      set.seed(seed)
      res <- run_compiled("_Varnholt_exec_samcfast_type1", fptr, s$d, partition,
                          domain, 500000L, s$vecpi, t0 = 200, xi = 1,
                          stepsize = rep(2 * s$half / 10, s$d),
                          init = rep(0, s$d), data = s$cap)
      log_share_error(res, s$vecpi, exact)
    }, numeric(1))
    expect_lt(max(errors), tolerance[[as.character(s$d)]])
  }
})

test_that("the four minima's cell masses are recovered over 20 seeds", {
  # The README's run: cells of width 1 on [0, 12], the box [-5, 5]^2, equal
  # desired shares, t0 = 200, xi = 1, step sizes a tenth of the range, start
  # in the well at (-3, -3), 100,000 iterations. Tolerance on the log-share
  # of every cell over seeds 1 to 20, against the midpoint rule on a 600 x
  # 600 grid: the observed worst error was 0.371 (seed 2; the median 0.12);
  # 0.5 is the accuracy the README's run is meant to reach.
  tolerance <- 0.5
  partition <- seq(0, 12, by = 1)
  exact <- exact_log_masses(partition)
  vecpi <- rep(1 / 12, 12)
  fptr <- targets$reference_energy("four_minima")
  errors <- vapply(1:20, function(seed) {
    set.seed(seed)
    res <- run_compiled("_Varnholt_exec_samcfast_type0", fptr, 2L, partition,
                        cbind(c(-5, -5), c(5, 5)), 100000L, vecpi, t0 = 200,
                        xi = 1, stepsize = c(1, 1), init = c(-3, -3))
    log_share_error(res, vecpi, exact)
  }, numeric(1))
  expect_lt(max(errors), tolerance)
})
