# Population SAMC as a user meets it: the default threads, the methods of
# a run, populations as chains, and the accuracy of the log masses
# (fixtures in helper-population.R).

test_that("the default threads honour the option and the check's core limit", {
  withr::local_options(Varnholt.threads = 3)
  expect_equal(samc_threads(8), 3)
  expect_equal(samc_threads(2), 2)
  withr::local_options(Varnholt.threads = NULL)
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "TRUE")
  expect_lte(samc_threads(8), 2)
})

test_that("a population's run works with the methods of a run", {
  set.seed(48)
  fit <- run_reference("type0", "double", population = 4, thin = 2)
  expect_output(print(fit), "a population of 4 chains sharing one weight vector")
  expect_output(print(summary(fit)), "a population of 4 chains")
  w <- weights(fit)
  expect_length(w, nrow(fit$samples))
  expect_equal(sum(w), 1)
  est <- samc_expectation(fit, function(x) x[, 1])
  expect_true(is.finite(est$estimate) && est$se > 0)
  expect_s3_class(samc_convergence(fit), "samc_convergence")
  skip_if_not_installed("posterior")
  draws <- posterior::as_draws_df(fit, warmup = 0)
  expect_identical(posterior::nchains(draws), 4L)
  expect_identical(posterior::niterations(draws), 150L)
  # Each chain's draws are its own states, in order.
  expect_identical(draws$x1[draws$.chain == 2], unname(fit$samples[fit$chain == 2, 1]))
  # The warm-up leaves out the same iterations of every chain.
  late <- posterior::as_draws_df(fit, warmup = 100)
  expect_identical(posterior::niterations(late), 100L)
  expect_identical(late$x1[late$.chain == 3],
                   unname(fit$samples[fit$chain == 3, 1][51:150]))
  skip_if_not_installed("coda")
  mcmc <- coda::as.mcmc(fit)
  expect_true(coda::is.mcmc.list(mcmc))
  expect_length(mcmc, 4)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fit))
})

test_that("several populations run as independent chains", {
  set.seed(49)
  fits <- run_reference("type0", "double", population = 3, chains = 2)
  expect_s3_class(fits, "samc_chains")
  expect_equal(vapply(fits$chains, function(f) f$population, numeric(1)),
               c(`chain 1` = 3, `chain 2` = 3))
  expect_false(identical(fits$chains[[1]]$samples, fits$chains[[2]]$samples))
  more <- update(fits, niter = 30)
  expect_equal(more$chains[[2]]$niter, 330)
  expect_identical(more$chains[[2]]$chain, rep(1:3, 330))
  skip_if_not_installed("posterior")
  expect_identical(posterior::nchains(posterior::as_draws_df(fits)), 6L)
})

# The capped Gaussian min(|x|^2 / 2, 40) in d = 10 on [-4, 4]^10, cut at the
# energies 0, 1, ..., 8, 40. The cells below 8 are shells of the ball of
# radius 4, which the box contains: their masses are (2 pi)^5 times chi^2_10
# probabilities. The top cell holds the rest of the box; its mass is the
# box's Gaussian mass (2 pi)^5 (2 Phi(4) - 1)^10 less the ball's, give or
# take the corners beyond |x|^2 = 80, whose mass exp(-40) * 8^10 < 1e-8 is
# far below the tolerance.
gaussian_partition <- c(0:8, 40)
gaussian_log_mass <- function() {
  inner <- gaussian_partition[-10]
  shells <- (2 * pi)^5 * diff(pchisq(2 * inner, 10))
  box <- (sqrt(2 * pi) * (2 * pnorm(4) - 1))^10
  log(c(shells, box - (2 * pi)^5 * pchisq(16, 10)))
}

gaussian_error <- function(fit) {
  shares <- function(v) v - log(sum(exp(v)))
  max(abs(shares(fit$theta + log(fit$desired)) - shares(gaussian_log_mass())))
}

gaussian_run <- function(seed, niter, ...) {
  set.seed(seed)
  energy <- Varnholt:::new_samc_energy(
    targets$double_energy("capped_gaussian"), "vector",
    value = function(x, cap) min(sum(x^2) / 2, cap), returns = "double")
  samc(energy, cbind(rep(-4, 10), rep(4, 10)),
       gaussian_partition, niter = niter, t0 = 50, stepsize = 0.4, data = 40,
       init = rep(0, 10), thin = 10, ...)
}

test_that("a population of 8 recovers the cell masses of a capped Gaussian in 10 dimensions", {
  # Tolerance 0.5 on the log-share of every cell, over seeds 1 to 6, with
  # 50,000 iterations of 8 chains: the observed worst error over seeds 1 to
  # 20 was 0.14 (the median 0.07).
  errors <- vapply(1:6, function(seed) {
    gaussian_error(gaussian_run(seed, 50000, population = 8, threads = threads))
  }, numeric(1))
  expect_lt(max(errors), 0.5)
})

test_that("a population of 8 is as accurate as one chain 8 times as long", {
  # The same moves in all: 20,000 iterations of 8 chains, 160,000 of one,
  # both estimated from the log-weights averaged over the second half of
  # the run (the log masses summary() reports). The population's step is
  # the mean of 8 visit indicators under the gain of its own iteration,
  # the chain's one indicator under the gain of its: the two estimators
  # have the same asymptotic variance, so over 30 seeds the population's
  # mean error must not exceed the chain's by more than a factor 1.35.
  # Observed over 300 seeds: median errors 0.091 and 0.091, the worst 0.30
  # and 8.2 (a chain that had not settled); the ratio of the means over
  # sets of 30 of them lies below 1.32 in 99% and below 1.43 in 99.9% of
  # the sets, 0.90 over the seeds here. One thread: the run is the same on
  # any number, and this energy is too cheap to gain from more.
  log_mass_error <- function(fit) {
    max(abs(summary(fit)$cells$log_mass -
              (gaussian_log_mass() - log(sum(exp(gaussian_log_mass()))))))
  }
  errors <- vapply(1:30, function(seed) {
    c(population = log_mass_error(gaussian_run(seed, 20000, population = 8,
                                               threads = 1)),
      chain = log_mass_error(gaussian_run(seed, 160000)))
  }, numeric(2))
  means <- rowMeans(errors)
  expect_lte(means[["population"]], 1.35 * means[["chain"]])
})
