# The settings a run finds itself: the warm-up of stepsize = "adapt", the
# pilot of samc_setup(), and samc() on a posterior given as it is.

test_that("stepsize = \"adapt\" tunes the step in the warm-up, then runs a plain SAMC run with it", {
  energy <- function(x) sum(x^2) / 2
  settings <- list(energy, partition = c(0:4, Inf), init = c(0, 0),
                   stepsize = "adapt", t0 = 300, progress = FALSE)
  set.seed(6)
  whole <- do.call(samc, c(settings, niter = 2000))
  set.seed(6)
  warm_up <- do.call(samc, c(settings, niter = 300))
  rest <- update(warm_up, niter = 1700, progress = FALSE)
  expect_true(is.matrix(whole$stepsize))
  expect_false(isTRUE(all.equal(whole$stepsize, diag(2))))
  expect_identical(rest$stepsize, whole$stepsize)
  expect_identical(rest$samples, whole$samples)
  expect_identical(rest$theta, whole$theta)
})

test_that("the tuned step reaches the acceptance it aims at and the target's scales", {
  # A Gaussian whose coordinates differ in scale by a factor of 100, on
  # R^2, as one cell: a Metropolis chain whose warm-up starts from steps of
  # 1. The target acceptance in two coordinates is 0.25 + 0.19 / 2.
  energy <- function(x) (x[[1]] / 10)^2 / 2 + (x[[2]] / 0.1)^2 / 2
  for (seed in 1:3) {
    set.seed(seed)
    fit <- samc(energy, partition = c(-Inf, Inf), niter = 8000,
                init = c(0, 0), stepsize = "adapt", t0 = 4000,
                progress = FALSE)
    late <- fit$samples[4001:8000, ]
    accepted <- mean(rowSums(diff(late) != 0) > 0)
    # The acceptance of 4000 iterations of a tuned chain: within 0.07 of
    # the target (its standard error is about 0.015).
    expect_lt(abs(accepted - 0.345), 0.07, label = paste("seed", seed))
    step_sd <- sqrt(rowSums(fit$stepsize^2))
    expect_gt(step_sd[1] / step_sd[2], 50)
    expect_lt(step_sd[1] / step_sd[2], 200)
  }
})

test_that("samc_setup() proposes settings under which a run visits every cell evenly", {
  targets <- list(
    list(label = "a Gaussian on R", energy = function(x) x^2 / 2, init = 3),
    list(label = "a shifted Gaussian on R^3",
         energy = function(x) sum((x - 1:3)^2 / c(1, 4, 0.25)) / 2 + 5,
         init = c(0, 0, 0)),
    list(label = "two minima in a box",
         energy = function(x) (x^2 - 4)^2 / 4, init = 2,
         domain = c(-3, 3))
  )
  for (target in targets) {
    set.seed(11)
    s <- samc_setup(target$energy, init = target$init,
                    domain = target$domain, quiet = TRUE)
    expect_s3_class(s, "samc_setup")
    k <- length(s$partition)
    expect_identical(s$partition[k], Inf)
    expect_true(all(is.finite(s$partition[-k])))
    expect_true(all(diff(s$partition) > 0))
    lowest <- attr(s, "pilot")$lowest
    expect_lt(s$partition[1], lowest)
    run <- with_warnings(do.call(samc, c(list(target$energy, niter = 40000,
                                              progress = FALSE), s)))
    expect_length(run$warnings, 0)
    expect_true(all(run$value$frequency > 0), label = target$label)
    expect_identical(run$value$partition, s$partition)
  }
})

test_that("samc_setup() keeps to max_cells and reports what it chose", {
  set.seed(3)
  s <- samc_setup(function(x) sum(x^2) / 2, init = rep(0, 6), max_cells = 4,
                  quiet = TRUE)
  expect_length(s$partition, 4 + 2)
  expect_message(print(s), "partition: 5 cells")
  expect_message(print(s), "correlated (a matrix)", fixed = TRUE)
  expect_message(samc_setup(function(x) x^2, init = 1, niter = 100),
                 "SAMC settings from a pilot of 100 iterations at tau = 1")
})

test_that("samc_setup() refuses what it cannot start from", {
  square <- function(x) sum(x^2)
  cases <- list(
    list(list(square), "`init` is required: the pilot starts from it."),
    list(list(square, init = c(0, 0), niter = 5),
         "`niter` must be a single whole number of at least 20, not 5."),
    list(list(square, init = c(0, 0), max_cells = 0),
         "`max_cells` must be a single whole number of at least 1, not 0."),
    list(list(function(x) Inf, init = 1),
         "`init` has energy Inf; the pilot must start from a state of finite energy."),
    list(list(square, init = c(0, 3), domain = rbind(c(-1, 1), c(-1, 1))),
         "`init` must lie in `domain`; coordinate 2 is 3, outside [-1, 1]."),
    list(list(square, init = 0, tau = -1),
         "`tau` must be a single finite number above 0, not -1.")
  )
  for (case in cases) {
    expect_error(do.call(samc_setup, case[[1]]), case[[2]], fixed = TRUE,
                 class = "varnholt_argument_error")
  }
})

test_that("samc() with no partition chooses it, and its run goes on with the same settings", {
  energy <- function(x) sum((x - c(2, -1))^2) / 2
  set.seed(8)
  expect_message(fit <- samc(energy, init = c(0, 0), niter = 5000,
                             progress = FALSE),
                 class = "varnholt_setup_message")
  k <- length(fit$partition)
  expect_identical(fit$partition[k], Inf)
  expect_true(is.matrix(fit$stepsize))
  expect_true(all(fit$domain[, 1] == -Inf & fit$domain[, 2] == Inf))
  set.seed(10)
  more <- update(fit, niter = 1000, progress = FALSE)
  expect_identical(more$partition, fit$partition)
  expect_identical(more$stepsize, fit$stepsize)
  expect_identical(more$niter, 6000L)
  set.seed(10)
  again <- samc(energy, niter = 1000, start = fit, progress = FALSE)
  expect_identical(again$samples, more$samples)
})

test_that("in a bounded box the pilot starts from its centre", {
  well <- function(x) (x^2 - 4)^2 / 4
  set.seed(12)
  run <- with_warnings(suppressMessages(
    samc(well, domain = c(-3, 3), niter = 20000, progress = FALSE)))
  expect_length(run$warnings, 0)
  expect_identical(run$value$partition[length(run$value$partition)], Inf)
  expect_identical(unname(run$value$domain[1, ]), c(-3, 3))
})

test_that("a partition given on an unbounded domain gets its step from the pilot", {
  set.seed(9)
  expect_message(fit <- samc(function(x) sum(x^2) / 2,
                             partition = c(0:4, Inf), niter = 2000,
                             init = c(1, 1), progress = FALSE),
                 "Chose a step", class = "varnholt_setup_message")
  expect_identical(fit$partition, c(0:4, Inf))
  expect_identical(fit$init, c(1, 1))
  expect_true(is.matrix(fit$stepsize))
})

# The logistic regression am ~ wt + hp on mtcars with a flat prior, as its
# negative log posterior. Its posterior means and standard deviations come
# from 1e7 iterations of mcmc::metrop() (tests/testthat/reference/
# mtcars-logistic.R makes them; their Monte Carlo errors are below 0.002
# posterior standard deviations).
logistic_energy <- local({
  X <- cbind(1, mtcars$wt, mtcars$hp)
  y <- mtcars$am
  function(b) {
    eta <- drop(X %*% b)
    -sum(y * eta - log1p(exp(-abs(eta))) - pmax(eta, 0))
  }
})
logistic_mean <- c(28.0587, -12.1620, 0.0570228)
logistic_sd <- c(11.1479, 4.73419, 0.0265592)

test_that("a logistic regression posterior runs with energy, init and niter alone", {
  skip_on_cran()
  for (seed in 1:5) {
    set.seed(seed)
    run <- with_warnings(suppressMessages(
      samc(logistic_energy, init = c(0, 0, 0), niter = 2e5, progress = FALSE)))
    expect_length(run$warnings, 0)
    means <- samc_expectation(run$value, function(x) x)$estimate
    # Off by 0.025 posterior standard deviations at most over these seeds.
    expect_lt(max(abs(means - logistic_mean) / logistic_sd), 0.1,
              label = paste("seed", seed))
  }
})

# min(|x|^2 / 2, 30) on [-a, a]^10 with a = sqrt(60), the ball of
# |x|^2 / 2 < 30 inside the box. Below the cap the mass of an energy cell
# is a chi-square probability; the cell that holds the cap also holds the
# plateau, exp(-30) times the volume of the box outside that ball.
capped_d <- 10
capped_cap <- 30
capped_half_width <- sqrt(2 * capped_cap)
capped_domain <- cbind(rep(-capped_half_width, capped_d),
                       rep(capped_half_width, capped_d))
capped_log_mass <- function(partition) {
  d <- capped_d
  a <- capped_half_width
  k <- length(partition)
  lower <- pmax(partition[-k], 0)
  upper <- pmin(partition[-1], capped_cap)
  mass <- (2 * pi)^(d / 2) * (pchisq(2 * upper, d) - pchisq(2 * lower, d))
  ball <- pi^(d / 2) / gamma(d / 2 + 1) * a^d
  mass[k - 1] <- mass[k - 1] + exp(-capped_cap) * ((2 * a)^d - ball)
  log(mass) - log(sum(mass))
}

# The worst error of the log masses of a run with an adapted step on the
# partition samc_setup() chose for the capped Gaussian, for one seed.
capped_adapted_error <- function(seed, energy, niter, data = NULL, ...) {
  set.seed(seed)
  s <- samc_setup(energy, init = rep(0, capped_d), domain = capped_domain,
                  data = data, quiet = TRUE)
  fit <- samc(energy, domain = capped_domain, partition = s$partition,
              init = rep(0, capped_d), stepsize = "adapt", t0 = 1000,
              niter = niter, data = data, progress = FALSE, ...)
  max(abs(summary(fit)$cells$log_mass - capped_log_mass(s$partition)))
}

test_that("a capped Gaussian in 10 coordinates gets its log masses right with an adapted step and the partition of samc_setup()", {
  skip_on_cran()
  energy <- function(x) min(sum(x^2) / 2, capped_cap)
  for (seed in 1:10) {
    # Off by 0.31 at most over these seeds (15 to 23 cells).
    expect_lt(capped_adapted_error(seed, energy, 1e6), 0.5,
              label = paste("seed", seed))
  }
})

test_that("a population of 8 gets the capped Gaussian's log masses right with one adapted step", {
  skip_on_cran()
  targets <- compile_native("native-energies.cpp")
  energy <- Varnholt:::new_samc_energy(
    targets$double_energy("capped_gaussian"), "vector",
    value = function(x, cap) min(sum(x^2) / 2, cap), returns = "double")
  for (seed in 1:10) {
    # The moves of the single-chain case: 125,000 iterations of 8 chains,
    # the step tuned from all of them in the first 1000. Off by 0.10 at
    # most over these seeds. One thread: the run is the same on any number
    # (test-samc-population.R), and this energy is too cheap to gain.
    expect_lt(capped_adapted_error(seed, energy, 125000, data = capped_cap,
                                   population = 8, threads = 1),
              0.5, label = paste("seed", seed))
  }
})
