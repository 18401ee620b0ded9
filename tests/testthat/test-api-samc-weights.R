test_that("the exact moments of the capped Gaussian agree with quadrature", {
  # The fixture the weighted estimates are measured against.
  for (d in 1:2) {
    density <- function(x) exp(-pmin(x^2 / 2, 4))
    if (d == 1) {
      expected <- integrate(function(x) x^2 * density(x), -3, 3)$value /
        integrate(density, -3, 3)$value
    } else {
      grid <- seq(-3, 3, length.out = 1201)
      mid <- (grid[-1] + grid[-1201]) / 2
      r2 <- outer(mid^2, mid^2, `+`)
      expected <- sum(r2 * exp(-pmin(r2 / 2, 4))) / sum(exp(-pmin(r2 / 2, 4)))
    }
    expect_equal(capped_gaussian_moment(d, 4, 3), expected, tolerance = 1e-4)
  }
})

test_that("weights are exp(theta) of each kept state's cell, normalised", {
  fit <- capped_run(1, niter = 3000)
  w <- weights(fit)
  expect_length(w, nrow(fit$samples))
  expect_equal(sum(w), 1)
  expect_equal(weights(fit, log = TRUE), log(w))
  # Two states in the same cell weigh the same; across cells the ratio is
  # exp(theta_i - theta_j) (states after the warm-up).
  late <- w > 0
  i <- which(late & fit$cell == 1)[1]
  j <- which(late & fit$cell == 4)[1]
  expect_equal(w[j] / w[i], exp(fit$theta[4] - fit$theta[1]))
  expect_error(weights(fit, log = NA), "`log`")
})

test_that("the weighted mean of |x|^2 hits the exact value, the plain mean does not", {
  # One seed of the 40 of bench/samc_expectation.R. The tolerance is 3
  # reported standard errors (it lies 0.4 of them away): the plain mean of
  # the flattened states lies about 13 of them away.
  exact <- capped_gaussian_moment(2, 4, 3)
  fit <- capped_run(11, niter = 30000)
  e <- samc_expectation(fit, function(x) rowSums(x^2))
  expect_lt(abs(e$estimate - exact), 3 * e$se)
  expect_gt(abs(mean(rowSums(fit$samples^2)) - exact), 10 * e$se)
})

test_that("the standard error does not grow with the error of the final log-weights", {
  # The error of the final log-weights is what the interval must cover; a
  # standard error that holds it is large exactly when the estimate is far
  # off, and its interval then covers every run. Moving the final
  # log-weights moves the estimate by some standard errors but must leave
  # the standard error as it is (to 5%), whichever way the move goes.
  moves <- list(list(seed = 5, cell = 1, by = 0.8),
                list(seed = 6, cell = 1, by = 0.8),
                list(seed = 7, cell = 1, by = -0.8))
  for (m in moves) {
    fit <- capped_run(m$seed, niter = 20000)
    e <- samc_expectation(fit, function(x) rowSums(x^2))
    off <- fit
    off$theta[m$cell] <- off$theta[m$cell] + m$by
    moved <- samc_expectation(off, function(x) rowSums(x^2))
    expect_gt(abs(moved$estimate - e$estimate), 1.5 * e$se)
    expect_equal(moved$se, e$se, tolerance = 0.05, info = paste("seed", m$seed))
  }
})

test_that("plus or minus 1.96 standard errors cover E[x^2] in about 95% of runs", {
  # The capped Gaussian min(x^2 / 2, 4) on [-3, 3] (the example of
  # ?expectation) over 40 seeds. With the usual 95% coverage at least 34 of
  # 40 intervals hold the exact value (fewer has a chance below 1%); the
  # batch means alone, without the noise of the log-weights, cover about a
  # quarter. The mean standard error must match the root mean squared error
  # to within a third, about three times the sampling error of the latter
  # over 40 runs.
  exact <- capped_gaussian_moment(1, 4, 3)
  runs <- t(vapply(1:40, function(seed) {
    set.seed(seed)
    fit <- samc(capped_gaussian, domain = rbind(c(-3, 3)), partition = 0:4,
                niter = 20000)
    e <- samc_expectation(fit, function(x) x[, 1]^2)
    c(error = e$estimate - exact, se = e$se)
  }, numeric(2)))
  expect_gte(sum(abs(runs[, "error"]) <= 1.96 * runs[, "se"]), 34)
  ratio <- mean(runs[, "se"]) / sqrt(mean(runs[, "error"]^2))
  expect_gt(ratio, 0.75)
  expect_lt(ratio, 4 / 3)
})

test_that("samc_expectation() reads f vectorised or state by state alike", {
  fit <- capped_run(2, niter = 2000)
  forms <- list(
    matrix = list(f = function(x) rowSums(x^2), vectorised = NA),
    forced_matrix = list(f = function(x) rowSums(x^2), vectorised = TRUE),
    state = list(f = function(x) sum(x^2), vectorised = NA),
    named = list(f = function(x) x[["x1"]]^2 + x[["x2"]]^2, vectorised = FALSE)
  )
  results <- lapply(forms, function(form) {
    samc_expectation(fit, form$f, vectorised = form$vectorised)
  })
  for (r in results[-1]) {
    expect_equal(r$estimate, results$matrix$estimate)
    expect_equal(r$se, results$matrix$se)
  }
  # Several values per state, named by f; extra arguments reach f.
  both <- samc_expectation(fit, function(x, p) c(a = x[[1]]^p, b = x[[2]]^p),
                      p = 2, vectorised = FALSE)
  expect_identical(rownames(both), c("a", "b"))
  expect_equal(sum(both$estimate), results$matrix$estimate)
})

test_that("samc_expectation() names its faulty arguments", {
  fit <- capped_run(3, niter = 500)
  cases <- list(
    list(f = 1, args = list(), message = "`f` must be a function"),
    list(f = function(x) "a", args = list(vectorised = FALSE),
         message = "`f` must return numbers"),
    list(f = function(x) if (x[1] > 0) 1 else c(1, 2),
         args = list(vectorised = FALSE), message = "same number of values"),
    list(f = function(x) x, args = list(vectorised = "yes"),
         message = "`vectorised`"),
    list(f = function(x) sum(x), args = list(vectorised = TRUE),
         message = "one row per state"),
    list(f = function(x) rowSums(x), args = list(batches = 1),
         message = "`batches`"),
    list(f = function(x) rowSums(x), args = list(batches = 10^6),
         message = "`batches` must not exceed")
  )
  for (case in cases) {
    expect_error(do.call(samc_expectation, c(list(fit, case$f), case$args)),
                 case$message, fixed = TRUE)
  }
})

test_that("summary() reports the effective sample size of the weights", {
  fit <- capped_run(4, niter = 3000)
  s <- summary(fit)
  w <- weights(fit)
  expect_equal(s$ess, 1 / sum(w^2))
  expect_lt(s$ess, s$kept)
  expect_match(paste(capture.output(print(s)), collapse = "\n"),
               "effective sample size of the importance weights: [0-9]+ of 3000")
})
