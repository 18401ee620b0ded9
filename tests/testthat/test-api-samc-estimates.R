# Estimates from a run: its warm-up, the cells it left empty, the checks of
# its log-weights, and the weighted summaries.

test_that("the warm-up the run determines follows a transient and gets no weight", {
  local_convergence_warnings()
  # A settled run whose log-weights are then spoilt: its continuation
  # starts far from flat, and settles again.
  settled <- capped_run(4, niter = 20000)
  spoilt <- settled
  spoilt$theta <- spoilt$theta + c(6, 0, 0, -6)
  set.seed(5)
  joined <- suppressWarnings(update(spoilt, niter = 40000, progress = FALSE))
  warmup <- Varnholt:::warmup_iterations(joined)
  expect_gt(warmup, 20000)
  expect_lt(warmup, joined$niter / 2 + 1)
  w <- weights(joined)
  early <- Varnholt:::kept_iterations(joined) <= warmup
  expect_true(all(w[early] == 0))
  expect_equal(sum(w), 1)
  expect_equal(weights(joined, warmup = 0)[early] > 0, rep(TRUE, sum(early)))
  expect_error(weights(joined, warmup = joined$niter),
               "`warmup` must be below the run's 60000 iterations, not 60000.",
               fixed = TRUE)
})

test_that("a run flat from its start keeps all its states", {
  fit <- capped_run(1, niter = 20000)
  expect_identical(Varnholt:::warmup_iterations(fit), 0)
  # Without a trace, the second half.
  fit$trace_visits <- NULL
  expect_identical(Varnholt:::warmup_iterations(fit), 10000)
})

test_that("expectations over seeds hold the exact moment within their standard errors", {
  # E|x|^2 under the capped Gaussian on [-3, 3]^2 is exact; 8 seeds, each
  # within 3.5 standard errors (a failure by chance has odds of about 4 in
  # 10,000 per seed).
  exact <- capped_gaussian_moment(2, 4, 3)
  for (seed in 1:8) {
    e <- samc_expectation(capped_run(seed), function(x) rowSums(x^2))
    expect_lt(abs(e$estimate - exact), 3.5 * e$se)
  }
})

test_that("cells without a kept state get no weight, and expectations still work", {
  local_convergence_warnings()
  # The energy stays below 4, so the cell [4, 5] is never visited; and a
  # thinned run leaves other cells with few or no kept states.
  cases <- list(
    list(partition = 0:5, thin = 1),
    list(partition = 0:4, thin = 4000)
  )
  for (case in cases) {
    fit <- suppressWarnings(capped_run(2, niter = 20000,
                                       partition = case$partition,
                                       thin = case$thin))
    w <- weights(fit)
    e <- suppressWarnings(samc_expectation(fit, function(x) rowSums(x^2)))
    expect_equal(e$estimate, sum(w * rowSums(fit$samples^2)))
    expect_true(is.finite(e$se))
  }
})

test_that("f may return a matrix, named, unnamed or with repeated names", {
  fit <- capped_run(3, niter = 5000)
  forms <- list(
    list(f = function(x) cbind(x, x^2), names = c("x1", "x2", "x1_1", "x2_1")),
    list(f = function(x) unname(cbind(x, x^2)), names = paste0("f", 1:4)),
    list(f = function(x) cbind(a = x[, 1], x[, 2]), names = c("a", "f2"))
  )
  for (form in forms) {
    e <- samc_expectation(fit, form$f)
    expect_identical(rownames(e), form$names)
  }
  both <- samc_expectation(fit, function(x) cbind(x, x^2))
  expect_equal(both$estimate[3], samc_expectation(fit, function(x) x[, 1]^2)$estimate)
})

test_that("weights on a handful of states are warned about", {
  fit <- suppressWarnings(capped_run(3, niter = 20000, thin = 1000))
  expect_warning(samc_expectation(fit, function(x) x[, 1]),
                 class = "varnholt_numerical_warning")
  expect_no_warning(samc_expectation(capped_run(3, niter = 5000),
                                     function(x) x[, 1]))
})

test_that("the check flags log-weights that still move, and shares that cannot be known", {
  local_convergence_warnings()
  fit <- capped_run(6, niter = 20000)
  expect_true(samc_convergence(fit)$converged)
  # The log-weight of the last cell climbs by 1 over the last quarter.
  late <- fit$trace_iteration > 15000
  climbing <- fit
  climbing$trace[late, 4] <- climbing$trace[late, 4] + 1
  check <- samc_convergence(climbing)
  expect_false(check$converged)
  expect_identical(check$unsettled, "[3, 4]")
  expect_match(convergence_message(check), "log-weights still moving", fixed = TRUE)
  # No kept state in the second half of a run without a trace: not judged
  # converged.
  thinned <- suppressWarnings(capped_run(6, niter = 20000, thin = 15000))
  thinned$trace_visits <- NULL
  expect_false(samc_convergence(thinned)$converged)
})

test_that("a thinned run continued unthinned is judged on all its iterations", {
  local_convergence_warnings()
  start <- suppressWarnings(capped_run(7, niter = 12000, thin = 2000))
  set.seed(8)
  joined <- update(start, niter = 8000, progress = FALSE)
  joined_thin1 <- suppressWarnings(samc(
    capped_gaussian, domain = start$domain, partition = start$partition,
    niter = 8000, start = start, thin = 1))
  for (fit in list(joined, joined_thin1)) {
    shares <- samc_convergence(fit)$cells$share
    expect_false(anyNA(shares))
    late <- fit$trace_iteration <= fit$niter / 2
    counts <- fit$frequency - fit$trace_visits[max(which(late)), ]
    expect_equal(shares, counts / sum(counts))
  }
  expect_identical(Varnholt:::kept_iterations(joined_thin1),
                   c(1:6 * 2000, 12000 + 1:8000))
})

test_that("summary() gives the weighted moments and quantiles of the state and energy", {
  fit <- capped_run(9, niter = 20000)
  target <- summary(fit)$target
  expect_identical(rownames(target), c("x1", "x2", "energy"))
  moments <- samc_expectation(fit, function(x) cbind(x, x^2))
  expect_equal(target$mean[1:2], moments$estimate[1:2])
  expect_equal(target$mcse[1:2], moments$se[1:2])
  expect_equal(target$sd[1:2]^2, moments$estimate[3:4] - moments$estimate[1:2]^2)
  # Quantiles: by symmetry the median of a coordinate is near 0, and the
  # 5% and 95% quantiles of a coordinate lie within the box.
  expect_lt(abs(target$q50[1]), 0.15)
  expect_true(all(target$q5 < target$q50 & target$q50 < target$q95))
})

test_that("resampled draws have equal weights and follow the target", {
  skip_if_not_installed("posterior")
  fit <- capped_run(10, niter = 20000)
  set.seed(11)
  draws <- posterior::as_draws_df(fit, resample = TRUE)
  expect_false(".log_weight" %in% names(draws))
  expect_identical(posterior::ndraws(draws), length(fit$cell))
  m <- samc_expectation(fit, function(x) x[, 1]^2)
  expect_lt(abs(mean(draws$x1^2) - m$estimate), 4 * m$se + 0.05)
  weighted <- posterior::as_draws_df(fit, warmup = 10000)
  expect_identical(posterior::ndraws(weighted), 10000L)
  expect_equal(sum(exp(weighted$.log_weight)), 1)
})
