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
})

test_that("predict() refuses new data it cannot use", {
  f <- predict_fixture()
  with_value <- function(column, row, value) {
    f$new[[column]][row] <- value
    f$new
  }
  cases <- list(
    list(list(newdata = as.matrix(f$new[1:3])), "`newdata` must be a data frame, not a 40 x 3 double matrix."),
    list(list(coords = NULL), "`coords` must give the sites of `newdata`."),
    list(list(newdata = f$new[c("east", "north", "g")]), "`newdata` does not hold the model's covariates:"),
    list(list(newdata = with_value("x", 2, Inf)), "`newdata` column `x` has a non-finite value (Inf) in row 2."),
    list(list(newdata = with_value("x", 2, NA)), "`newdata` column `x` has a non-finite value (NA) in row 2."),
    list(list(newdata = with_value("east", 3, NaN)), "`coords` column `east` has a non-finite value (NaN) in row 3."),
    list(list(se.fit = NA), "`se.fit` must be TRUE or FALSE, not NA."),
    list(list(neighbours = 0), "`neighbours` must be a single whole number of at least 1, not 0.")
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
