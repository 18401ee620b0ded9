# The fit against the exact Gaussian likelihood: up to 2000 observations
# the exact maximum and information, and anova() between nested fits.

# The exact Gaussian log-likelihood of a fit's observations, profiled over
# the coefficients (GLS), at covariance parameters p in the units of the
# data, written out from the model: chords of unit vectors on the sphere,
# Matern by besselK(), the nugget on the diagonal only (replicates at one
# site share the field).
plain_covariance <- function(fit, p) {
  sites <- fit$coords
  if (fit$covariance$lonlat) {
    lon <- sites[, 1] * pi / 180
    lat <- sites[, 2] * pi / 180
    sites <- cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
  }
  u <- as.matrix(dist(sites)) / p[["phi"]]
  nu <- if (fit$covariance$kind == "matern") p[["smoothness"]] else 0.5
  r <- exp(-u)
  if (nu != 0.5) {
    r[] <- 1
    r[u > 0] <- 2^(1 - nu) / gamma(nu) * u[u > 0]^nu * besselK(u[u > 0], nu)
  }
  p[["sigmasq"]] * r + diag(p[["tausq"]], nrow(u))
}

plain_profile <- function(fit, p) {
  factor <- chol(plain_covariance(fit, p))
  xw <- backsolve(factor, fit$x, transpose = TRUE)
  yw <- backsolve(factor, fit$y - fit$offset, transpose = TRUE)
  beta <- qr.coef(qr(xw), yw)
  z <- yw - xw %*% beta
  list(beta = drop(beta), vcov = solve(crossprod(xw)),
       loglik = -sum(log(diag(factor))) - sum(z^2) / 2 -
         length(z) * log(2 * pi) / 2)
}

test_that("up to 2000 observations the fit is at the exact maximum, with the exact information, for every covariance model", {
  replicated <- simulate_sites(60, seed = 51)
  again <- replicated[1:8, ]
  again$y <- again$y + rnorm(8)
  replicated <- rbind(replicated, again)
  replicated$o <- replicated$east / 500
  band <- argo_band(150)
  cases <- list(
    list(name = "exponential, plane, replicates, offset", data = replicated,
         formula = y ~ x + offset(o), coords = ~ east + north),
    list(name = "Matern, plane", data = unit_plane(), formula = y ~ x,
         coords = ~ east + north, covariance = "matern"),
    list(name = "exponential, sphere, fixed nugget", data = band,
         formula = temp100 ~ lat, coords = ~ lon + lat, lonlat = TRUE,
         fixed = c(tausq = 0.5)),
    list(name = "Matern, sphere, fixed smoothness", data = band,
         formula = temp100 ~ lat, coords = ~ lon + lat, lonlat = TRUE,
         covariance = "matern", fixed = c(smoothness = 1.5))
  )
  # Tolerances, relative: 1e-3 for the estimates against a maximisation of
  # the plain likelihood (the Vecchia maximum misses the coefficients by
  # more), 1e-5 for the covariances, whose derivatives are taken by central
  # differences of relative step 1e-5 here.
  for (case in cases) {
    set.seed(22)
    fit <- rsa(case$formula, case$data, case$coords,
               covariance = if (is.null(case$covariance)) "exponential" else case$covariance,
               lonlat = isTRUE(case$lonlat), fixed = case$fixed)
    label <- case$name
    p <- fit$covariance$parameters
    free <- setdiff(names(p), names(case$fixed))
    at <- function(theta) replace(p, free, exp(theta))
    expect_identical(fit$polish$likelihood, "exact", label = label)
    expect_equal(as.numeric(logLik(fit)), plain_profile(fit, p)$loglik,
                 tolerance = 1e-8, label = label)
    best <- optim(log(p[free]), function(theta) plain_profile(fit, at(theta))$loglik,
                  method = "BFGS", control = list(fnscale = -1, reltol = 1e-14))
    expect_equal(p[free], exp(best$par), tolerance = 1e-3, label = label)
    expect_equal(coef(fit), plain_profile(fit, at(best$par))$beta,
                 tolerance = 1e-3, ignore_attr = TRUE, label = label)
    # Fisher information of the free parameters, tr(S^-1 S_k S^-1 S_l) / 2.
    inverse <- solve(plain_covariance(fit, p))
    w <- lapply(free, function(name) {
      h <- 1e-5 * p[[name]]
      up <- replace(p, name, p[[name]] + h)
      down <- replace(p, name, p[[name]] - h)
      inverse %*% (plain_covariance(fit, up) - plain_covariance(fit, down)) /
        (2 * h)
    })
    info <- outer(seq_along(free), seq_along(free), Vectorize(function(k, l) {
      sum(w[[k]] * t(w[[l]])) / 2
    }))
    expect_equal(unname(fit$covariance_vcov[free, free]), solve(info),
                 tolerance = 1e-5, label = label)
    expect_equal(unname(vcov(fit)), unname(plain_profile(fit, p)$vcov),
                 tolerance = 1e-6, label = label)
  }
})

test_that("anova() on nested fits of the argo floats gives the exact likelihood-ratio statistic", {
  skip_on_cran()
  # 2 (l1 - l0) at the exact maxima, by optim() on the plain exact
  # likelihood (reference/argo-likelihood-ratio.R); Vecchia's log-likelihood
  # values with 30 neighbours give 35.2.
  exact <- 32.034139
  band <- argo_band()
  set.seed(3)
  fit0 <- rsa(temp100 ~ lat, band, ~ lon + lat, lonlat = TRUE)
  fit1 <- rsa(temp100 ~ lat + I(lat^2), band, ~ lon + lat, lonlat = TRUE)
  table <- anova(fit0, fit1)
  expect_identical(attr(table, "likelihood"), "exact")
  expect_lt(abs(table$L.Ratio[2] - exact), 0.5)
})
