test_that("rsa() refuses what it cannot fit, naming the argument or column", {
  d <- small_sites()
  with_value <- function(column, row, value) {
    d[[column]][row] <- value
    d
  }
  cases <- list(
    list(list(formula = ~ x), "`formula` must be a two-sided model formula (response ~ covariates), not an object of class formula."),
    list(list(formula = "y ~ x"), "`formula` must be a two-sided model formula (response ~ covariates), not \"y ~ x\"."),
    list(list(data = as.matrix(d[1:3])), "`data` must be a data frame, not a 30 x 3 double matrix."),
    list(list(formula = y ~ z), "`formula` could not be evaluated in `data`:"),
    list(list(formula = y ~ x - 1), "`formula` removes the intercept (`- 1` or `+ 0`), but the model always has one; drop that term."),
    list(list(formula = y ~ 0 + x), "`formula` removes the intercept"),
    list(list(na.action = na.fail, data = with_value("x", 3, NA)), "`formula` could not be evaluated in `data`: missing values in object"),
    list(list(formula = g ~ x), "`formula` must have a numeric response."),
    list(list(formula = y ~ x + k, data = transform(d, k = 2)), "`formula` has collinear covariates: `k` is a linear combination of the intercept and the other columns."),
    list(list(formula = y ~ x + x2 + g, data = transform(d, x2 = 2 * x - 1)), "`formula` has collinear covariates: `x2` is"),
    list(list(formula = x ~ 1, data = transform(d, x = 2)), "`formula` has a response that does not vary."),
    list(list(data = with_value("y", 4, Inf)), "`formula`'s response `y` has a non-finite value (Inf) in row 4."),
    list(list(formula = exp(y) ~ x, data = with_value("y", 5, Inf)), "`formula`'s response `exp(y)` has a non-finite value (Inf) in row 5."),
    list(list(data = with_value("x", 6, -Inf)), "`formula`'s covariate `x` has a non-finite value (-Inf) in row 6."),
    list(list(data = with_value("north", 7, Inf)), "`coords` column `north` has a non-finite value (Inf) in row 7."),
    list(list(coords = cbind(c(Inf, 2:30), 1:30)), "`coords` column `[, 1]` has a non-finite value (Inf) in row 1."),
    list(list(coords = ~ east), "`coords` given as a formula must be one-sided and name two columns of `data` (~ x + y)."),
    list(list(coords = ~ east + height), "`coords` names `height`, which is not a column of `data`."),
    list(list(coords = cbind(1:30, 1:30, 1:30)), "`coords` must be a one-sided formula naming two columns of `data`, a numeric matrix with two columns or a data frame of two numeric columns, not a 30 x 3 integer matrix."),
    list(list(coords = d[c("east", "g")]), "`coords` must be a one-sided formula naming two columns of `data`, a numeric matrix with two columns or a data frame of two numeric columns, not an object of class data.frame."),
    list(list(coords = cbind(1:10, 1:10)), "`coords` must have one row per row of `data` (30), not 10."),
    list(list(subsize = 31), "`subsize` must not exceed the number of observations (30), not 31."),
    list(list(subsize = 0), "`subsize` must be a single whole number of at least 1, not 0."),
    list(list(niter = 0), "`niter` must be a single whole number of at least 1, not 0."),
    list(list(t0 = -1), "`t0` must be a single whole number of at least 0, not -1."),
    list(list(standardize = NA), "`standardize` must be TRUE or FALSE, not NA."),
    list(list(polish = "yes"), "`polish` must be TRUE or FALSE, not \"yes\"."),
    list(list(neighbours = 0), "`neighbours` must be a single whole number of at least 1, not 0."),
    list(list(max_iter = 1.5), "`max_iter` must be a single whole number of at least 1, not 1.5."),
    list(list(data = d[1, ]), "`data` must hold at least two observations, not 1."),
    list(list(subset = quote(x > 100)), "`data` must hold at least two observations, not 0."),
    list(list(coords = ~ I(east * 1000) + north), "`coords` must name two columns of `data` as they are (`~ x + y`), not `~I(east * 1000) + north`."),
    list(list(coords = ~ log(east) + north), "`coords` must name two columns of `data` as they are (`~ x + y`), not `~log(east) + north`."),
    list(list(coords = ~ east * north), "`coords` must name two columns of `data` as they are (`~ x + y`), not `~east * north`."),
    list(list(coords = ~ east:north), "`coords` must name two columns of `data` as they are (`~ x + y`), not `~east:north`."),
    list(list(coords = "east"), "`coords` given as names must name two different columns of `data`, not \"east\"."),
    list(list(coords = c("east", "east")), "`coords` given as names must name two different columns of `data`, not a character vector of length 2."),
    list(list(coords = c("east", "height")), "`coords` names `height`, which is not a column of `data`."),
    list(list(data = with_value("north", 7, NaN)), "`coords` column `north` has a non-finite value (NaN) in row 7."),
    list(list(coords = cbind(c(1:4, NaN, 6:30), 1:30)), "`coords` column `[, 1]` has a non-finite value (NaN) in row 5."),
    list(list(data = d[1:4, ]), "`data` has 4 observations, too few for a model with 2 coefficients and 3 covariance parameters: it needs at least 5."),
    list(list(formula = y ~ x + g, subset = 1:6), "`data` has 6 observations, too few for a model with 4 coefficients and 3 covariance parameters: it needs at least 7."),
    list(list(coords = cbind(rep(1:2, 15), 0)), "`coords` has 2 distinct sites; the covariance of the field needs at least 3."),
    list(list(data = d[rep(1:15, 2), ]), "The observations at repeated sites agree, so the nugget is estimated as zero and the likelihood has no maximum."),
    # Replicates that disagree, but with no nugget to hold their variance.
    list(list(data = transform(d[rep(1:15, 2), ], y = rnorm(30)),
              fixed = c(tausq = 0)), "The nugget is fixed at zero, but several observations share a site, so their covariance matrix is singular.")
  )
  base <- list(formula = y ~ x, data = d, coords = ~ east + north, niter = 5)
  for (case in cases) {
    args <- base
    args[names(case[[1]])] <- case[[1]]
    expect_error(do.call(rsa, args), case[[2]], fixed = TRUE,
                 label = case[[2]])
  }
  # Arguments left out.
  absent <- list(
    list("data", "`data` is missing: give the data frame that holds the variables of `formula`."),
    list("coords", "`coords` is missing: give the locations of the observations.")
  )
  for (case in absent) {
    args <- base
    args[[case[[1]]]] <- NULL
    expect_error(do.call(rsa, args), case[[2]], fixed = TRUE,
                 label = case[[2]])
  }
  # The kinds of the refusals: of an argument, or of data the model cannot
  # fit numerically.
  expect_error(rsa(y ~ x, d, ~ log(east) + north),
               class = "varnholt_argument_error")
  expect_error(rsa(y ~ x, d[rep(1:15, 2), ], ~ east + north),
               class = "varnholt_numerical_error")
  # With the nugget known and above zero, agreeing replicates are data.
  known <- rsa(y ~ x, d[rep(1:15, 2), ], ~ east + north, niter = 5,
               fixed = c(tausq = 0.5))
  expect_identical(tausq(known), c(tausq = 0.5))
})

test_that("the model frame drops rows as lm() does, from the locations as well", {
  d <- small_sites()
  d$x[c(3, 8)] <- NA
  d$north[12] <- NA
  cases <- list(
    list(args = list(), kept = setdiff(1:30, c(3, 8, 12))),
    list(args = list(subset = quote(east > 3)),
         kept = setdiff(which(d$east > 3), c(3, 8, 12))),
    list(args = list(subset = 1:20), kept = setdiff(1:20, c(3, 8, 12)))
  )
  for (case in cases) {
    fit <- do.call(rsa, c(list(y ~ x + g, d, ~ east + north, polish = FALSE,
                               niter = 5), case$args))
    expect_identical(nobs(fit), length(case$kept))
    expect_identical(fit$y, d$y[case$kept])
    expect_identical(fit$coords, unname(as.matrix(d[case$kept, 1:2])))
    expect_equal(fit$x, model.matrix(y ~ x + g, d[case$kept, ]),
                 ignore_attr = TRUE)
  }
  fit <- rsa(y ~ x, d, ~ east + north, polish = FALSE, niter = 5)
  expect_output(print(fit), "(3 observations deleted due to missingness)",
                fixed = TRUE)
  expect_output(print(summary(fit)),
                "(3 observations deleted due to missingness)", fixed = TRUE)

  excluded <- rsa(y ~ x, d, ~ east + north, polish = FALSE, niter = 5,
                  na.action = na.exclude)
  expect_length(residuals(excluded), 30)
  expect_identical(unname(which(is.na(residuals(excluded)))), c(3L, 8L, 12L))
  expect_identical(unname(which(is.na(fitted(excluded)))), c(3L, 8L, 12L))
  expect_equal(unname(residuals(excluded) + fitted(excluded)),
               replace(d$y, c(3, 8, 12), NA))
})

test_that("factors enter through their contrasts and the coefficients are named after them", {
  # A field with a clear range, so that the likelihood has one maximum.
  d <- simulate_sites(80, seed = 2)
  d$g <- factor(rep(c("a", "b", "c"), length.out = 80))
  set.seed(41)
  fit <- rsa(y ~ x + g, data = d, coords = ~ east + north, niter = 20)
  expect_s3_class(fit, "rsa")
  expect_named(coef(fit), c("(Intercept)", "x", "gb", "gc"))
  sum_to_zero <- rsa(y ~ x + g, data = d, coords = ~ east + north,
                     niter = 20, contrasts = list(g = "contr.sum"))
  expect_named(coef(sum_to_zero), c("(Intercept)", "x", "g1", "g2"))
  expect_identical(sum_to_zero$contrasts, list(g = "contr.sum"))
  expect_identical(fit$xlevels, list(g = c("a", "b", "c")))
  # The same model, parameterised differently: the same likelihood.
  expect_lt(abs(as.numeric(logLik(sum_to_zero)) - as.numeric(logLik(fit))),
            1e-3)
  expect_named(coef(rsa(y ~ 1, d, ~ east + north, niter = 5)), "(Intercept)")
})

test_that("locations may be a formula, names, a matrix, a data frame or sf/sp points", {
  d <- small_sites()
  forms <- list(formula = list(data = d, coords = ~ east + north),
                names = list(data = d, coords = c("east", "north")),
                matrix = list(data = d, coords = cbind(d$east, d$north)),
                frame = list(data = d, coords = d[c("east", "north")]))
  if (requireNamespace("sf", quietly = TRUE)) {
    points <- sf::st_as_sf(d, coords = c("east", "north"), crs = 28992)
    forms$sf_data <- list(data = points)
    forms$sf_coords <- list(coords = points)
    forms$sf_both <- list(data = d, coords = sf::st_geometry(points))
  }
  if (requireNamespace("sp", quietly = TRUE)) {
    spatial <- d
    sp::coordinates(spatial) <- ~ east + north
    forms$sp_coords <- list(coords = spatial)
    forms$sp_data <- list(data = spatial)
  }
  fits <- lapply(forms, function(form) {
    set.seed(42)
    do.call(rsa, c(list(y ~ x, niter = 30), form))
  })
  # GpGp sums the likelihood over OpenMP threads in no fixed order.
  for (name in names(fits)[-1]) {
    expect_equal(coef(fits[[name]]), coef(fits[[1]]), tolerance = 1e-10,
                 label = name)
    expect_equal(phi(fits[[name]]), phi(fits[[1]]), tolerance = 1e-10,
                 label = name)
  }
  expect_null(fits$formula$crs)
  if (!is.null(fits$sp_data)) {
    expect_equal(predict(fits$sp_data, spatial[1:3, ]),
                 predict(fits$formula, d[1:3, ], ~ east + north),
                 tolerance = 1e-8)
  }
  if (!is.null(fits$sf_data)) {
    for (name in c("sf_data", "sf_coords", "sf_both")) {
      expect_true(fits[[name]]$crs == sf::st_crs(28992), label = name)
    }
    # New sites in another reference system are refused; sf points are
    # their own coordinates.
    new <- points[1:3, ]
    expect_equal(predict(fits$sf_data, new),
                 predict(fits$formula, d[1:3, ], ~ east + north),
                 tolerance = 1e-8)
    expect_error(predict(fits$sf_data, sf::st_transform(new, 4326)),
                 "`coords` has another coordinate reference system than the data of the fit; transform it first.",
                 fixed = TRUE)
    lines <- sf::st_sf(d[1:30, "y", drop = FALSE], geometry = sf::st_sfc(
      lapply(1:30, function(i) sf::st_linestring(rbind(c(i, 0), c(i, 1))))
    ))
    expect_error(rsa(y ~ 1, lines), "`coords` must hold points only, one per observation.",
                 fixed = TRUE)
  }
})

test_that("the RSA estimate is mapped back to the units of the data", {
  # With t0 = 0 every gain is 0: the RSA estimates are the starting values,
  # drawn uniformly from the estimator's box on the standardised scale, in
  # the order intercept, slope, log phi, log sigmasq, log tausq.
  d <- simulate_sites(40, seed = 3)
  d$y <- 100 + 20 * d$y
  d$x <- 5 + 3 * d$x
  set.seed(43)
  u <- runif(5)
  start <- c(-2 + 4 * u[1:2], 4 * u[3], -2 + 4 * u[4:5])
  unit <- sqrt(diff(range(d$east))^2 + diff(range(d$north))^2) / 20
  slope <- sd(d$y) * start[2] / sd(d$x)
  for (polish in c(FALSE, TRUE)) {
    set.seed(43)
    # The start is a random point of the box, where the information may be
    # singular.
    fit <- suppressWarnings(
      rsa(y ~ x, d, ~ east + north, t0 = 0, niter = 3, polish = polish),
      classes = "varnholt_numerical_warning"
    )
    expect_equal(fit$start$coefficients,
                 c(`(Intercept)` = mean(d$y) + sd(d$y) * start[1] -
                     slope * mean(d$x), x = slope))
    expect_equal(fit$start$phi, exp(start[3]) * unit)
    expect_equal(fit$start$sigmasq, exp(start[4]) * var(d$y))
    expect_equal(fit$start$tausq, exp(start[5]) * var(d$y))
  }
  expect_identical(c(phi(fit), sigmasq(fit)) == c(fit$start$phi,
                                                 fit$start$sigmasq),
                   c(phi = FALSE, sigmasq = FALSE))

  set.seed(43)
  plain <- suppressWarnings(
    rsa(y ~ x, d, ~ east + north, t0 = 0, niter = 3, polish = FALSE),
    classes = "varnholt_numerical_warning"
  )
  expect_identical(coef(plain), plain$start$coefficients)
  expect_identical(unname(phi(plain)), plain$start$phi)
  expect_null(plain$polish)
  set.seed(43)
  raw <- suppressWarnings(
    rsa(y ~ x, d, ~ east + north, t0 = 0, niter = 3, polish = FALSE,
        standardize = FALSE),
    classes = "varnholt_numerical_warning"
  )
  expect_equal(unname(c(coef(raw), log(c(phi(raw), sigmasq(raw), tausq(raw))))),
               start)
})

test_that("the default fit is at the maximum of the likelihood, from any RSA start", {
  skip_if_not_installed("nlme")
  skip_if_not_installed("sp")
  meuse <- meuse_data()
  simulated <- simulate_sites(160, seed = 1)
  # Tolerances: 1% for the estimates and the standard errors of the
  # coefficients (relative), 0.05 for the log-likelihood (absolute).
  cases <- list(
    list(data = meuse, formula = log(zinc) ~ sqrt(dist), coords = ~ x + y),
    list(data = simulated, formula = y ~ x, coords = ~ east + north)
  )
  for (case in cases) {
    ml <- gls_ml(case$formula, case$data, case$coords)
    for (seed in 1:3) {
      set.seed(seed)
      fit <- rsa(case$formula, case$data, case$coords)
      label <- paste(deparse1(case$formula), "seed", seed)
      expect_true(fit$polish$converged, label = label)
      expect_equal(coef(fit), ml$coefficients, tolerance = 0.01, label = label)
      expect_equal(c(phi(fit), sigmasq(fit), tausq(fit)), ml$covariance,
                   tolerance = 0.01, label = label)
      expect_lt(abs(as.numeric(logLik(fit)) - ml$loglik), 0.05)
      expect_equal(sqrt(diag(vcov(fit))), ml$se, tolerance = 0.01,
                   label = label)
    }
    # The plain RSA estimate with the same defaults is further from it.
    set.seed(1)
    plain <- rsa(case$formula, case$data, case$coords, polish = FALSE)
    expect_gt(ml$loglik - as.numeric(logLik(plain)), 0.05)
  }
})

test_that("logLik() is the exact Gaussian log-likelihood of all the data, with AIC and BIC", {
  d <- small_sites()
  set.seed(44)
  fit <- rsa(y ~ x, d, ~ east + north)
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
  expect_identical(attr(ll, "method"), "exact")
  expect_equal(AIC(fit), -2 * as.numeric(by_hand) + 2 * 5)
  expect_equal(BIC(fit), -2 * as.numeric(by_hand) + log(30) * 5)
  expect_equal(fitted(fit), drop(cbind(1, d$x) %*% coef(fit)),
               ignore_attr = TRUE)
  expect_equal(residuals(fit), d$y - fitted(fit))
})

test_that("summary() gives standard errors, z and p values; confint() intervals from them", {
  d <- small_sites()
  set.seed(45)
  fit <- rsa(y ~ x + g, d, ~ east + north)
  s <- summary(fit)
  table <- s$coefficients
  expect_identical(colnames(table), c("Estimate", "Std. Error", "z value",
                                      "Pr(>|z|)"))
  expect_identical(rownames(table), names(coef(fit)))
  expect_equal(table[, "Std. Error"], sqrt(diag(vcov(fit))))
  expect_equal(table[, "z value"], coef(fit) / sqrt(diag(vcov(fit))))
  expect_equal(table[, "Pr(>|z|)"], 2 * pnorm(-abs(table[, "z value"])))
  expect_true(isSymmetric(vcov(fit)))
  expect_true(all(eigen(vcov(fit))$values > 0))
  expect_identical(rownames(s$covariance), c("phi", "sigmasq", "tausq"))
  expect_true(all(s$covariance[, "Std. Error"] > 0))
  expect_equal(confint(fit)[names(coef(fit)), 2] - coef(fit),
               qnorm(0.975) * sqrt(diag(vcov(fit))))
  expect_output(print(s), "Std. Error")
})

test_that("a maximisation that does not converge says so", {
  skip_if_not_installed("sp")
  meuse <- meuse_data()
  set.seed(46)
  expect_warning(
    fit <- rsa(log(zinc) ~ sqrt(dist), meuse, ~ x + y, t0 = 0, max_iter = 1),
    "did not converge in 1 iterations", class = "varnholt_convergence_warning"
  )
  expect_false(fit$polish$converged)
  expect_identical(fit$polish$iterations, 1L)
  expect_output(print(fit), "NOT converged")
})

test_that("print() shows the model, the fit and the covariance", {
  d <- small_sites()
  set.seed(46)
  expect_snapshot(print(rsa(y ~ x, d, ~ east + north, niter = 200,
                            polish = FALSE)))
})
