small_sites <- function() {
  set.seed(40)
  data.frame(east = runif(30, 0, 10), north = runif(30, 0, 10),
             x = rnorm(30), g = factor(rep(c("a", "b", "c"), 10)),
             y = rnorm(30))
}

test_that("rsa() names the argument that is wrong", {
  d <- small_sites()
  d_na <- d
  d_na$x[3] <- NA
  cases <- list(
    list(list(formula = ~ x), "`formula` must be a two-sided model formula (response ~ covariates), not an object of class formula."),
    list(list(formula = "y ~ x"), "`formula` must be a two-sided model formula (response ~ covariates), not \"y ~ x\"."),
    list(list(data = as.matrix(d[1:3])), "`data` must be a data frame, not a 30 x 3 double matrix."),
    list(list(formula = y ~ z), "`formula` could not be evaluated in `data`:"),
    list(list(data = d_na), "`formula` could not be evaluated in `data`: missing values in object"),
    list(list(formula = g ~ x), "`formula` must have a numeric response."),
    list(list(formula = y ~ x + k, data = transform(d, k = 2)), "`formula` has a covariate that does not vary, `k`: it cannot be told apart from the intercept."),
    list(list(formula = x ~ 1, data = transform(d, x = 2)), "`formula` has a response that does not vary."),
    list(list(coords = ~ east), "`coords` given as a formula must be one-sided and name two columns of `data` (~ x + y)."),
    list(list(coords = ~ east + height), "`coords` names `height`, which is not a column of `data`."),
    list(list(coords = cbind(1:30, 1:30, 1:30)), "`coords` must be a one-sided formula naming two columns of `data`, or a numeric matrix with two columns, not a 30 x 3 integer matrix."),
    list(list(coords = cbind(1:10, 1:10)), "`coords` must have one row per row of `data` (30), not 10."),
    list(list(coords = cbind(c(NA, 2:30), 1:30)), "`coords` must hold finite numbers only."),
    list(list(subsize = 31), "`subsize` must not exceed the number of observations (30), not 31."),
    list(list(subsize = 0), "`subsize` must be a single whole number of at least 1, not 0."),
    list(list(niter = 0), "`niter` must be a single whole number of at least 1, not 0."),
    list(list(t0 = -1), "`t0` must be a single whole number of at least 0, not -1."),
    list(list(standardize = NA), "`standardize` must be TRUE or FALSE, not NA."),
    list(list(data = d[1, ]), "`data` must hold at least two observations, not 1.")
  )
  base <- list(formula = y ~ x, data = d, coords = ~ east + north, niter = 5)
  for (case in cases) {
    args <- base
    args[names(case[[1]])] <- case[[1]]
    expect_error(do.call(rsa, args), case[[2]], fixed = TRUE)
  }
})

test_that("the coefficients are named after the model's terms, with an intercept", {
  d <- small_sites()
  set.seed(41)
  fit <- rsa(y ~ x + g, data = d, coords = ~ east + north, niter = 20)
  expect_s3_class(fit, "rsa")
  expect_named(coef(fit), c("(Intercept)", "x", "gb", "gc"))
  set.seed(41)
  no_intercept <- rsa(y ~ 0 + x + g, data = d, coords = ~ east + north,
                      niter = 20)
  expect_identical(coef(no_intercept), coef(fit))
  expect_named(phi(fit), "phi")
  expect_named(sigmasq(fit), "sigmasq")
  expect_named(tausq(fit), "tausq")
  expect_named(coef(rsa(y ~ 1, d, ~ east + north, niter = 5)), "(Intercept)")
})

test_that("locations may be a matrix as well as a formula", {
  d <- small_sites()
  set.seed(42)
  from_formula <- rsa(y ~ x, d, ~ east + north, niter = 30)
  set.seed(42)
  from_matrix <- rsa(y ~ x, d, cbind(d$east, d$north), niter = 30)
  expect_identical(coef(from_matrix), coef(from_formula))
  expect_identical(phi(from_matrix), phi(from_formula))
})

test_that("standardised estimates are mapped back to the units of the data", {
  # With t0 = 0 every gain is 0: the estimates are the starting values,
  # drawn uniformly from the estimator's box on the standardised scale, in
  # the order intercept, slope, log phi, log sigmasq, log tausq.
  d <- small_sites()
  d$y <- 100 + 20 * d$y
  d$x <- 5 + 3 * d$x
  set.seed(43)
  u <- runif(5)
  set.seed(43)
  fit <- rsa(y ~ x, d, ~ east + north, t0 = 0, niter = 3)
  start <- c(-2 + 4 * u[1:2], 4 * u[3], -2 + 4 * u[4:5])
  unit <- sqrt(diff(range(d$east))^2 + diff(range(d$north))^2) / 20
  slope <- sd(d$y) * start[2] / sd(d$x)
  expect_equal(coef(fit), c(`(Intercept)` = mean(d$y) + sd(d$y) * start[1] -
                              slope * mean(d$x), x = slope))
  expect_equal(phi(fit), c(phi = exp(start[3]) * unit))
  expect_equal(sigmasq(fit), c(sigmasq = exp(start[4]) * var(d$y)))
  expect_equal(tausq(fit), c(tausq = exp(start[5]) * var(d$y)))

  set.seed(43)
  raw <- rsa(y ~ x, d, ~ east + north, t0 = 0, niter = 3, standardize = FALSE)
  expect_equal(unname(c(coef(raw), log(c(phi(raw), sigmasq(raw), tausq(raw))))),
               start)
})

test_that("logLik() is the Gaussian log-likelihood of all the data", {
  d <- small_sites()
  set.seed(44)
  fit <- rsa(y ~ x, d, ~ east + north, niter = 50)
  covariance <- sigmasq(fit) * exp(-as.matrix(dist(d[c("east", "north")])) / phi(fit)) +
    diag(tausq(fit), 30)
  r <- d$y - coef(fit)[1] - coef(fit)[2] * d$x
  by_hand <- -0.5 * (30 * log(2 * pi) + determinant(covariance)$modulus +
                       sum(r * solve(covariance, r)))
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_equal(as.numeric(ll), as.numeric(by_hand))
  expect_identical(attr(ll, "df"), 5)
  expect_identical(attr(ll, "nobs"), 30L)
})

test_that("on data of a large scale the standardised fit comes near the maximum likelihood", {
  skip_if_not_installed("nlme")
  sites <- simulate_sites(160, seed = 1)
  ml <- nlme::gls(y ~ x, data = sites, method = "ML",
                  correlation = nlme::corExp(form = ~ east + north,
                                             nugget = TRUE))
  set.seed(45)
  fit <- rsa(y ~ x, sites, ~ east + north)
  set.seed(45)
  raw <- rsa(y ~ x, sites, ~ east + north, subsize = 40, standardize = FALSE)
  gap <- as.numeric(logLik(ml)) - as.numeric(logLik(fit))
  raw_gap <- as.numeric(logLik(ml)) - as.numeric(logLik(raw))
  # The standardised fit is within 5 log-likelihood units of the maximum;
  # the raw call ends hundreds of units below it.
  expect_lt(gap, 5)
  expect_gt(raw_gap, 100)
  expect_lt(abs(coef(fit)[["(Intercept)"]] - coef(ml)[["(Intercept)"]]), 1)
  expect_lt(abs(coef(fit)[["x"]] - coef(ml)[["x"]]), 0.5)
})

test_that("print() shows the model, the coefficients and the covariance", {
  d <- small_sites()
  set.seed(46)
  expect_snapshot(print(rsa(y ~ x, d, ~ east + north, niter = 200)))
})
