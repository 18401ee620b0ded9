linear_trend <- log(zinc) ~ sqrt(dist) + x + y
quadratic_trend <- log(zinc) ~ sqrt(dist) + x + y + I(x^2) + I(y^2) + I(x * y)

test_that("the fit is at the exact maximum whatever the units of covariates and coordinates", {
  skip_if_not_installed("nlme")
  meuse <- meuse_data()
  ml <- list(linear = gls_ml(linear_trend, meuse, ~ x + y),
             quadratic = gls_ml(quadratic_trend, meuse, ~ x + y))
  scaled <- transform(meuse, dist = dist * 1e12)  # sqrt(dist) times 1e6
  kilometres <- transform(meuse, x = x / 1000, y = y / 1000)
  northing <- transform(meuse, y = y + 1e6)
  # Each case: the data, the exact fit it must reproduce, and the map from
  # that fit's coefficients to the ones of this parameterisation.
  cases <- list(
    list(name = "linear", data = meuse, ml = "linear", map = identity),
    list(name = "quadratic", data = meuse, ml = "quadratic", map = identity),
    list(name = "linear, covariate times 1e6", data = scaled, ml = "linear",
         map = function(b) b * c(1, 1e-6, 1, 1)),
    list(name = "quadratic, covariate times 1e6", data = scaled,
         ml = "quadratic", map = function(b) b * c(1, 1e-6, rep(1, 5))),
    list(name = "linear, kilometres", data = kilometres, ml = "linear",
         map = function(b) b * c(1, 1, 1000, 1000)),
    list(name = "linear, northing near 1e6", data = northing, ml = "linear",
         map = function(b) b - c(1e6 * b[4], 0, 0, 0))
  )
  # Tolerances: 1% (relative) for every coefficient, also the poorly
  # determined ones of the quadratic trend, for the covariance parameters
  # and for the standard errors of the slopes; 0.05 for the
  # log-likelihood (absolute). A seed of its own for every case.
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    exact <- ml[[case$ml]]
    formula <- if (case$ml == "linear") linear_trend else quadratic_trend
    set.seed(i)
    fit <- expect_no_warning(rsa(formula, case$data, ~ x + y))
    expected <- case$map(exact$coefficients)
    expect_lt(max(abs(coef(fit) / expected - 1)), 0.01, label = case$name)
    expect_lt(abs(as.numeric(logLik(fit)) - exact$loglik), 0.05,
              label = case$name)
    scale <- if (grepl("kilometres", case$name)) c(1e-3, 1, 1) else 1
    expect_lt(max(abs(c(phi(fit), sigmasq(fit), tausq(fit)) /
                        (exact$covariance * scale) - 1)), 0.01,
              label = case$name)
    # The slopes' standard errors (the intercept's moves with the northing).
    se <- sqrt(diag(vcov(fit)))[-1]
    expect_lt(max(abs(se / abs(case$map(exact$se))[-1] - 1)), 0.01,
              label = case$name)
    expect_true(fit$polish$converged, label = case$name)
  }
})

test_that("offset() enters as in lm(): the same fit as the response minus the offset", {
  d <- simulate_sites(100, seed = 11)
  offsets <- list(constant = rep(100, 100),
                  varying = d$east / 100 + rnorm(100))
  for (name in names(offsets)) {
    d$o <- offsets[[name]]
    set.seed(12)
    with_offset <- rsa(y ~ x + offset(o), d, ~ east + north)
    set.seed(12)
    shifted <- rsa(I(y - o) ~ x, d, ~ east + north)
    expect_equal(coef(with_offset), coef(shifted), tolerance = 1e-6,
                 label = name)
    expect_equal(as.numeric(logLik(with_offset)),
                 as.numeric(logLik(shifted)), tolerance = 1e-8, label = name)
    expect_equal(fitted(with_offset), fitted(shifted) + d$o,
                 ignore_attr = TRUE, label = name)
    expect_equal(residuals(with_offset), residuals(shifted),
                 ignore_attr = TRUE, label = name)
    # predict() evaluates the offset in newdata.
    new <- d[1:5, ]
    new$o <- new$o + 10
    expect_equal(predict(with_offset, new, coords = ~ east + north),
                 predict(shifted, new, coords = ~ east + north) + new$o,
                 label = name)
  }
  # Against lm()'s intercept on independent data: an offset of 100 moves
  # it by -100.
  set.seed(13)
  plain <- rsa(y ~ x, d, ~ east + north)
  d$o <- 100
  set.seed(13)
  moved <- rsa(y ~ x + offset(o), d, ~ east + north)
  expect_equal(coef(moved)[[1]], coef(plain)[[1]] - 100, tolerance = 1e-8)
})

test_that("anova() gives the exact likelihood-ratio statistic of nested fits", {
  skip_if_not_installed("nlme")
  meuse <- meuse_data()
  small <- log(zinc) ~ sqrt(dist)
  exact <- 2 * (gls_ml(linear_trend, meuse, ~ x + y)$loglik -
                  gls_ml(small, meuse, ~ x + y)$loglik)
  for (seed in 1:2) {
    set.seed(seed)
    fit0 <- rsa(small, meuse, ~ x + y)
    fit1 <- rsa(linear_trend, meuse, ~ x + y)
    table <- anova(fit1, fit0)
    expect_s3_class(table, c("rsa_anova", "anova", "data.frame"))
    # Sorted by the number of parameters, named after the arguments.
    expect_identical(rownames(table), c("fit0", "fit1"))
    expect_identical(table$df, c(5, 7))
    expect_lt(abs(table$L.Ratio[2] - exact), 0.5)
    expect_identical(table$L.Ratio[2],
                     2 * (as.numeric(logLik(fit1)) - as.numeric(logLik(fit0))))
    expect_equal(table$`p-value`[2],
                 pchisq(table$L.Ratio[2], 2, lower.tail = FALSE))
    expect_equal(table$AIC, c(AIC(fit0), AIC(fit1)))
  }
  expect_output(print(table), "Likelihood-ratio tests")
  expect_output(print(table), "1 vs 2")
  expect_output(print(table), "Exact log-likelihoods at the exact maxima.", fixed = TRUE)
})

test_that("anova() refuses fits it cannot compare", {
  # A field with a clear range, which the fits find in a few iterations.
  d <- simulate_sites(60, seed = 16)
  d$g <- factor(rep(c("a", "b", "c"), 20))
  set.seed(14)
  fit_x <- rsa(y ~ x, d, ~ east + north)
  fit_g <- rsa(y ~ g, d, ~ east + north)
  fit_xg <- rsa(y ~ x + g, d, ~ east + north)
  other <- rsa(y ~ x, d[-1, ], ~ east + north)
  moved <- rsa(y ~ x, d, ~ north + east)
  plain <- rsa(y ~ 1, d, ~ east + north, polish = FALSE)
  known_nugget <- rsa(y ~ 1, d, ~ east + north, fixed = c(tausq = 1))
  cases <- list(
    list(quote(anova(fit_x)), "`anova()` compares nested fits: give at least two."),
    list(quote(anova(fit_x, fit_g)), "The model of `fit_x` is not nested in that of `fit_g`."),
    list(quote(anova(fit_x, other)), "`other` is not fitted to the same observations (response, offset and sites) as the first fit."),
    list(quote(anova(fit_x, moved)), "`moved` is not fitted to the same observations"),
    list(quote(anova(fit_x, plain)), "`plain` is not polished: a likelihood-ratio test needs fits at the maximum of the likelihood."),
    list(quote(anova(fit_x, known_nugget)), "`known_nugget` has another covariance model (family, `lonlat` or `fixed`) than the first fit; `anova()` tests the coefficients of fits that share one."),
    list(quote(anova(fit_x, lm(y ~ x, d))), "`anova()` compares fits of `rsa()`; `lm(y ~ x, d)` is an object of class lm.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
  }
  # Three nested fits in any order: sorted, each tested against the one
  # before it.
  fit_1 <- rsa(y ~ 1, d, ~ east + north)
  table <- anova(fit_xg, fit_1, fit_x)
  expect_identical(rownames(table), c("fit_1", "fit_x", "fit_xg"))
  expect_identical(table$Test, c("", "1 vs 2", "2 vs 3"))
  expect_equal(table$L.Ratio[3],
               2 * (as.numeric(logLik(fit_xg)) - as.numeric(logLik(fit_x))))
})

test_that("confint() gives Wald intervals, for the covariance on the log scale", {
  d <- simulate_sites(120, seed = 15)
  set.seed(15)
  fit <- rsa(y ~ x, d, ~ east + north)
  ci <- confint(fit, level = 0.9)
  expect_identical(rownames(ci), c("(Intercept)", "x", "phi", "sigmasq",
                                   "tausq"))
  expect_identical(colnames(ci), c("5 %", "95 %"))
  z <- qnorm(0.95)
  se <- sqrt(diag(vcov(fit)))
  expect_equal(ci[1:2, ], cbind(coef(fit) - z * se, coef(fit) + z * se),
               ignore_attr = TRUE)
  estimate <- c(phi(fit), sigmasq(fit), tausq(fit))
  log_se <- sqrt(diag(fit$covariance_vcov)) / estimate
  expect_equal(ci[3:5, ], cbind(estimate * exp(-z * log_se),
                                estimate * exp(z * log_se)),
               ignore_attr = TRUE)
  expect_true(all(ci[3:5, 1] > 0))
  expect_identical(confint(fit, "tausq"), confint(fit)["tausq", , drop = FALSE])
  expect_identical(confint(fit, 2), confint(fit)[2, , drop = FALSE])
  expect_error(confint(fit, "nugget"), "`parm` must name or number parameters", fixed = TRUE)
  expect_error(confint(fit, level = 95), "`level` must be a number between 0 and 1, not 95.", fixed = TRUE)
})

test_that("sigma(), formula(), model.matrix(), tidy() and glance() report the fit", {
  d <- small_sites()
  set.seed(16)
  formula <- y ~ x + g
  fit <- rsa(formula, d, ~ east + north)
  expect_identical(formula(fit), formula)
  expect_equal(sigma(fit), sqrt(sigmasq(fit) + tausq(fit)), ignore_attr = TRUE)
  expect_identical(model.matrix(fit), fit$x)
  expect_identical(colnames(model.matrix(fit)), names(coef(fit)))

  tidied <- tidy(fit, conf.int = TRUE)
  expect_s3_class(tidied, "data.frame")
  expect_identical(tidied$term, c(names(coef(fit)), "phi", "sigmasq", "tausq"))
  expect_identical(tidied$effect, rep(c("fixed", "covariance"), c(4, 3)))
  s <- summary(fit)
  expect_equal(tidied$std.error, c(s$coefficients[, 2], s$covariance[, 2]),
               ignore_attr = TRUE)
  expect_equal(tidied$p.value[1:4], s$coefficients[, 4], ignore_attr = TRUE)
  expect_equal(tidied$conf.low, confint(fit)[, 1], ignore_attr = TRUE)
  expect_false("conf.low" %in% names(tidy(fit)))

  glanced <- glance(fit)
  expect_identical(nrow(glanced), 1L)
  expect_equal(glanced$logLik, as.numeric(logLik(fit)))
  expect_equal(glanced[c("AIC", "BIC", "sigma")],
               data.frame(AIC = AIC(fit), BIC = BIC(fit), sigma = sigma(fit)))
  expect_identical(glanced$loglik.method, "exact")
  expect_identical(glanced$df, 7)
  expect_identical(glanced$converged, TRUE)
  expect_error(tidy(fit, conf_int = TRUE),
               "`conf_int` is not an argument of this method.", fixed = TRUE)
})

test_that("plot() draws the residuals' semivariogram and returns it", {
  d <- simulate_sites(60, seed = 17)
  set.seed(17)
  fit <- rsa(y ~ x, d, ~ east + north)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  variogram <- plot(fit, bins = 4)
  expect_no_error(plot(fit, which = 2))
  # By hand: half the mean squared difference of the residuals of the pairs
  # in each quarter of half the largest distance.
  distance <- as.matrix(dist(d[c("east", "north")]))
  pairs <- which(upper.tri(distance), arr.ind = TRUE)
  h <- distance[pairs]
  g <- (residuals(fit)[pairs[, 1]] - residuals(fit)[pairs[, 2]])^2 / 2
  breaks <- seq(0, max(h) / 2, length.out = 5)
  class <- findInterval(h, breaks, left.open = TRUE)
  expected <- data.frame(dist = tapply(h, class, mean)[as.character(1:4)],
                         gamma = tapply(g, class, mean)[as.character(1:4)],
                         pairs = as.vector(table(factor(class, 1:4))))
  expect_equal(variogram, expected, ignore_attr = TRUE)
  expect_error(plot(fit, which = 3), "`which` must hold panel numbers among 1 and 2, not 3.", fixed = TRUE)
})

test_that("a singular information is warned about, and summary() explains its NA standard errors", {
  d <- simulate_sites(40, seed = 3)
  # With t0 = 0 and no standardisation the fit stays at a random start of
  # the estimator's box: a range of a few metres on a square of 2000, where
  # the likelihood is flat in the covariance parameters.
  set.seed(43)
  expect_warning(
    fit <- rsa(y ~ x, d, ~ east + north, t0 = 0, niter = 3, polish = FALSE,
               standardize = FALSE),
    class = "varnholt_numerical_warning"
  )
  s <- summary(fit)
  expect_true(anyNA(s$covariance[, "Std. Error"]))
  expect_output(print(s), "Standard errors are NA where the Fisher information is singular")
  expect_output(print(fit), "Fisher information singular (standard errors NA)", fixed = TRUE)
  expect_true(anyNA(confint(fit)[c("phi", "sigmasq", "tausq"), ]))
  # A regular fit prints no such note.
  set.seed(44)
  expect_no_match(capture.output(print(summary(rsa(y ~ x, d, ~ east + north)))),
                  "Standard errors are NA")
})

test_that("anova() uses the exact log-likelihoods up to 5000 observations and warns above", {
  skip_on_cran()
  simulated <- function(n, seed) {
    set.seed(seed)
    d <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
    d$y <- 0.1 * d$x +
      drop(GpGp::fast_Gp_sim(c(1, 0.1, 0.5), "exponential_isotropic",
                             as.matrix(d[c("east", "north")]), 30))
    d
  }
  # Between the exact fits and the exact log-likelihood's limit: the fits
  # are Vecchia maxima, and the table's log-likelihoods are logLik()'s.
  d <- simulated(1100, seed = 23)
  fit0 <- rsa(y ~ 1, d, ~ east + north)
  fit1 <- rsa(y ~ x, d, ~ east + north)
  expect_identical(fit1$polish$likelihood, "Vecchia")
  table <- anova(fit0, fit1)
  expect_identical(table$L.Ratio[2],
                   2 * (as.numeric(logLik(fit1)) - as.numeric(logLik(fit0))))
  expect_identical(table$AIC, c(AIC(fit0), AIC(fit1)))
  expect_identical(attr(table, "likelihood"), "exact")
  expect_output(print(table), "Exact log-likelihoods at the estimates (maxima of Vecchia's approximation).", fixed = TRUE)
  # Above 5000 observations: the approximation's, with a warning.
  d <- simulated(5001, seed = 24)
  fit0 <- rsa(y ~ 1, d, ~ east + north)
  fit1 <- rsa(y ~ x, d, ~ east + north)
  expect_warning(table <- anova(fit0, fit1),
                 "The log-likelihoods are Vecchia's approximation (more than 5000 observations), so the test is approximate.",
                 fixed = TRUE, class = "varnholt_numerical_warning")
  expect_identical(table$logLik,
                   c(as.numeric(logLik(fit0)), as.numeric(logLik(fit1))))
  expect_gt(table$L.Ratio[2], 10)
  expect_output(print(table), "Vecchia's approximation (30 neighbours): the test is approximate.", fixed = TRUE)
})

test_that("a covariate of large mean and small spread is fitted, not taken for the intercept", {
  d <- simulate_sites(80, seed = 25)
  year <- transform(d, x = 2000 + 1e-5 * x)
  set.seed(25)
  fit <- rsa(y ~ x, d, ~ east + north)
  set.seed(25)
  shifted <- expect_no_warning(rsa(y ~ x, year, ~ east + north))
  expect_equal(coef(shifted)[["x"]], coef(fit)[["x"]] * 1e5, tolerance = 1e-6)
  expect_equal(fitted(shifted), fitted(fit), tolerance = 1e-6)
  expect_equal(as.numeric(logLik(shifted)), as.numeric(logLik(fit)),
               tolerance = 1e-6)
})
