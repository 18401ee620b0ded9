# A fit on 150 simulated sites and exact universal kriging from all of its
# observations, at its estimates: the reference for predict().
predict_fixture <- function() {
  sites <- simulate_sites(150, seed = 7)
  sites$g <- factor(rep(c("a", "b"), 75))
  set.seed(7)
  fit <- rsa(y ~ x + g, sites, ~ east + north)
  set.seed(8)
  new <- data.frame(east = runif(40, 0, 2000), north = runif(40, 0, 2000),
                    x = rnorm(40), g = factor(rep(c("b", "a"), 20)))
  list(sites = sites, fit = fit, new = new)
}

exact_kriging <- function(fit, x0, sites) {
  covariance <- function(a, b) {
    d <- sqrt(outer(a[, 1], b[, 1], "-")^2 + outer(a[, 2], b[, 2], "-")^2)
    fit$sigmasq * exp(-d / fit$phi)
  }
  sigma <- covariance(fit$coords, fit$coords) + diag(fit$tausq, fit$nobs)
  cross <- covariance(fit$coords, sites)
  weights <- solve(sigma, cross)
  beta <- coef(fit)
  u <- t(x0) - crossprod(fit$x, weights)
  list(fit = unname(drop(x0 %*% beta +
                          crossprod(weights, fit$y - fit$x %*% beta))),
       se.fit = unname(sqrt(fit$sigmasq - colSums(cross * weights) +
                              colSums(u * (vcov(fit) %*% u)))))
}

test_that("predict() with all observations as neighbours is exact kriging", {
  f <- predict_fixture()
  x0 <- model.matrix(~ x + g, f$new)
  exact <- exact_kriging(f$fit, x0, as.matrix(f$new[c("east", "north")]))
  all <- predict(f$fit, f$new, coords = ~ east + north, se.fit = TRUE,
                 neighbours = 150)
  expect_equal(all[c("fit", "se.fit")], exact, tolerance = 1e-8)
  expect_identical(all$residual.scale, sqrt(f$fit$tausq))
  # 50 neighbours of 150: predictions within 1% of the data's standard
  # deviation of the exact ones, standard errors within 2%.
  near <- predict(f$fit, f$new, coords = ~ east + north, se.fit = TRUE)
  expect_lt(max(abs(near$fit - exact$fit)), 0.01 * sd(f$sites$y))
  expect_equal(near$se.fit, exact$se.fit, tolerance = 0.02)
  expect_identical(predict(f$fit, f$new, coords = ~ east + north), near$fit)
})

test_that("with a zero nugget the prediction at an observed site is the observation", {
  f <- predict_fixture()
  fit <- f$fit
  fit$tausq <- 0
  at_sites <- predict(fit, f$sites, coords = ~ east + north, se.fit = TRUE)
  expect_equal(at_sites$fit, f$sites$y, tolerance = 1e-8)
  expect_lt(max(at_sites$se.fit), 1e-5)
  # Without newdata predict() uses the observed sites and covariates.
  expect_equal(predict(fit), at_sites$fit)
})

test_that("the standard error is positive and grows away from the data", {
  f <- predict_fixture()
  # From the centre of the 2000 x 2000 square outwards along a diagonal.
  step <- c(0, 500, 1500, 3000, 6000)
  ray <- data.frame(east = 1000 + step, north = 1000 + step, x = 0,
                    g = factor("a", levels = c("a", "b")))
  se <- predict(f$fit, ray, coords = ~ east + north, se.fit = TRUE)$se.fit
  expect_true(all(se > 0))
  expect_true(all(diff(se[-1]) > 0))
  # Far from every site the field is unknown: its whole sill remains.
  expect_gt(se[5]^2, 0.99 * sigmasq(f$fit))
})

test_that("new data go through the model's terms, levels and contrasts", {
  f <- predict_fixture()
  # One level only in newdata: the design still has the fit's columns.
  one_level <- f$new[f$new$g == "b", ]
  one_level$g <- factor(one_level$g)
  expect_equal(predict(f$fit, one_level, coords = ~ east + north),
               predict(f$fit, f$new, coords = ~ east + north)[f$new$g == "b"],
               ignore_attr = TRUE)
  coords <- as.matrix(f$new[c("east", "north")])
  expect_identical(predict(f$fit, f$new, coords = coords),
                   predict(f$fit, f$new, coords = ~ east + north))
  # Left out, the sites are the columns the fit took its own from.
  expect_identical(predict(f$fit, f$new),
                   predict(f$fit, f$new, coords = ~ east + north))
  by_matrix <- rsa(y ~ x + g, f$sites, as.matrix(f$sites[c("east", "north")]),
                   niter = 5, polish = FALSE)
  expect_error(predict(by_matrix, f$new), "`coords` must give the sites of `newdata`.",
               fixed = TRUE)
})

test_that("predict() refuses new data it cannot use", {
  f <- predict_fixture()
  with_value <- function(column, row, value) {
    f$new[[column]][row] <- value
    f$new
  }
  cases <- list(
    list(list(newdata = as.matrix(f$new[1:3])), "`newdata` must be a data frame, not a 40 x 3 double matrix."),
    list(list(coords = NULL, newdata = f$new[c("x", "g")]), "`coords` must give the sites of `newdata`."),
    list(list(newdata = f$new[c("east", "north", "g")]), "`newdata` does not hold the model's covariates:"),
    list(list(newdata = with_value("x", 2, Inf)), "`newdata` column `x` has a non-finite value (Inf) in row 2."),
    list(list(newdata = with_value("x", 2, NA)), "`newdata` column `x` has a non-finite value (NA) in row 2."),
    list(list(newdata = with_value("east", 3, NaN)), "`coords` column `east` has a non-finite value (NaN) in row 3."),
    list(list(se.fit = NA), "`se.fit` must be TRUE or FALSE, not NA."),
    list(list(neighbours = 0), "`neighbours` must be a single whole number of at least 1, not 0."),
    list(list(interval = "tolerance"), "`interval` must be one of \"none\", \"confidence\", and \"prediction\", not \"tolerance\"."),
    list(list(level = 1), "`level` must be a number between 0 and 1, not 1."),
    list(list(level = c(0.9, 0.95)), "`level` must be a number between 0 and 1, not a double vector of length 2."),
    list(list(neighbors = 10), "`neighbors` is not an argument of this method."),
    list(list(type = "response", weights = 1), "`type` and `weights` are not arguments of this method.")
  )
  base <- list(object = f$fit, newdata = f$new, coords = ~ east + north)
  for (case in cases) {
    args <- base
    args[names(case[[1]])] <- case[[1]]
    if ("coords" %in% names(case[[1]])) args$coords <- NULL
    expect_error(do.call(predict, args), case[[2]], fixed = TRUE,
                 label = case[[2]])
  }
})

test_that("repeated sites are replicates: the fit and predict() take them as they are", {
  # Every site observed twice, with independent noise about the field.
  d <- simulate_sites(60, seed = 5)
  twice <- d[rep(1:60, 2), ]
  set.seed(5)
  twice$y <- twice$y + rnorm(120)
  set.seed(6)
  fit <- expect_no_warning(rsa(y ~ x, twice, ~ east + north))
  expect_true(fit$polish$converged)
  expect_gt(tausq(fit), 0.1)
  expect_true(is.finite(logLik(fit)))
  sites <- as.matrix(twice[1:5, c("east", "north")])
  exact <- exact_kriging(fit, model.matrix(~ x, twice[1:5, ]), sites)
  at_sites <- predict(fit, twice[1:5, ], coords = sites, se.fit = TRUE,
                      neighbours = 120)
  expect_equal(at_sites[c("fit", "se.fit")], exact, tolerance = 1e-8)
})

test_that("intervals are for the surface or, with the nugget, for a new observation", {
  f <- predict_fixture()
  se <- predict(f$fit, f$new, coords = ~ east + north, se.fit = TRUE)
  cases <- list(
    list(interval = "confidence", level = 0.95, spread = se$se.fit),
    list(interval = "prediction", level = 0.95,
         spread = sqrt(se$se.fit^2 + tausq(f$fit))),
    list(interval = "prediction", level = 0.5,
         spread = sqrt(se$se.fit^2 + tausq(f$fit)))
  )
  for (case in cases) {
    band <- predict(f$fit, f$new, coords = ~ east + north,
                    interval = case$interval, level = case$level)
    z <- qnorm((1 + case$level) / 2)
    expect_identical(colnames(band), c("fit", "lwr", "upr"))
    expect_equal(band[, "fit"], se$fit, label = case$interval)
    expect_equal(unname(band[, "upr"] - band[, "fit"]), z * case$spread,
                 label = case$interval)
    expect_equal(unname(band[, "fit"] - band[, "lwr"]), z * case$spread,
                 label = case$interval)
    with_se <- predict(f$fit, f$new, coords = ~ east + north, se.fit = TRUE,
                       interval = case$interval, level = case$level)
    expect_identical(with_se$fit, band)
    expect_identical(with_se$se.fit, se$se.fit)
  }
})

test_that("prediction intervals at held-out sites cover as often as they claim", {
  skip_on_cran()
  # 100 data sets of 300 sites on the unit square (a range of 0.2, a sill
  # of 1, a nugget of 0.25), each fitted on 270 sites and predicted at the
  # other 30: 3000 intervals of 95%. The fit's covariance parameters are
  # estimates, so the claim holds only approximately; 0.93-0.97 is about 4
  # binomial standard errors either side of 0.95.
  covered <- vapply(1:100, function(seed) {
    set.seed(seed)
    n <- 300
    d <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
    field <- t(chol(exp(-as.matrix(dist(d[1:2])) / 0.2))) %*% rnorm(n)
    d$y <- 1 + d$x + drop(field) + rnorm(n, sd = 0.5)
    fit <- rsa(y ~ x, d[1:270, ], ~ east + north)
    band <- predict(fit, d[271:300, ], ~ east + north,
                    interval = "prediction")
    mean(d$y[271:300] >= band[, "lwr"] & d$y[271:300] <= band[, "upr"])
  }, numeric(1))
  # Measured: 0.953 (the interval for the surface alone covers 0.828).
  expect_gt(mean(covered), 0.93)
  expect_lt(mean(covered), 0.97)
})
