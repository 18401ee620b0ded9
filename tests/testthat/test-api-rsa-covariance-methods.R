# The covariance model with the inference methods: the likelihood stage on
# standardised data, predict() and simulate(), plot() and far sites.

# The joint covariance matrix of the observations of `fit` and of `sites`
# (nugget on the diagonal), from GpGp's covariance functions.
gpgp_joint <- function(fit, sites) {
  model <- fit$covariance
  name <- paste0(model$kind, if (model$lonlat) "_sphere" else "_isotropic")
  parms <- Varnholt:::to_gpgp(model$kind, model$parameters)
  get(name, envir = asNamespace("GpGp"))(parms, rbind(fit$coords, sites))
}

test_that("covariance models reach the same fit with data in large units, and fixed values stay in the data's units", {
  plane <- unit_plane()
  band <- argo_band(200)
  band$z <- band$lat
  big_plane <- transform(plane, east = east * 1e3, north = north * 1e3,
                         x = x * 1e6, y = y * 1e3)
  big_band <- transform(band, z = z * 1e6, temp100 = temp100 * 1e3)
  # Each case: the data in unit scale and in large units, the model, the
  # unit of the coordinates of the large data (1 for degrees), and the
  # nugget held fixed in unit scale.
  cases <- list(
    list(name = "Matern, plane", unit = plane, big = big_plane,
         formula = y ~ x, coords = ~ east + north, covariance = "matern",
         lonlat = FALSE, distance = 1e3, tausq = NULL),
    list(name = "exponential, sphere", unit = band, big = big_band,
         formula = temp100 ~ z, coords = ~ lon + lat,
         covariance = "exponential", lonlat = TRUE, distance = 1,
         tausq = NULL),
    list(name = "Matern, sphere, fixed nugget", unit = band, big = big_band,
         formula = temp100 ~ z, coords = ~ lon + lat, covariance = "matern",
         lonlat = TRUE, distance = 1, tausq = 0.5),
    list(name = "exponential, plane, fixed nugget", unit = plane,
         big = big_plane, formula = y ~ x, coords = ~ east + north,
         covariance = "exponential", lonlat = FALSE, distance = 1e3,
         tausq = 1)
  )
  # Response times 1e3, covariate times 1e6: slope times 1e-3, variances
  # times 1e6. Both fits maximise the same standardised likelihood, but
  # GpGp sums it over threads in no fixed order and the scoring stops
  # within its tolerance: the estimates agree within 1e-4 (relative; a
  # wrong unit is a factor of 1e3), the log-likelihoods within 1e-6.
  for (case in cases) {
    fit_in <- function(data, tausq) {
      set.seed(22)
      rsa(case$formula, data, case$coords, covariance = case$covariance,
          lonlat = case$lonlat,
          fixed = if (!is.null(tausq)) c(tausq = tausq))
    }
    unit <- fit_in(case$unit, case$tausq)
    big <- fit_in(case$big, if (!is.null(case$tausq)) case$tausq * 1e6)
    label <- case$name
    expect_true(unit$polish$converged, label = label)
    expect_true(big$polish$converged, label = label)
    expect_equal(coef(big), coef(unit) * c(1e3, 1e-3), tolerance = 1e-4,
                 label = label)
    scale <- c(phi = case$distance, sigmasq = 1e6, tausq = 1e6,
               smoothness = 1)
    p <- unit$covariance$parameters
    expect_equal(big$covariance$parameters, p * scale[names(p)],
                 tolerance = 1e-4, label = label)
    expect_equal(c(phi(big), sigmasq(big), tausq(big)),
                 big$covariance$parameters[1:3], label = label)
    expect_equal(as.numeric(logLik(big)),
                 as.numeric(logLik(unit)) - nobs(unit) * log(1e3),
                 tolerance = 1e-6, label = label)
    expect_equal(sqrt(diag(vcov(big))), sqrt(diag(vcov(unit))) *
                   c(1e3, 1e-3), tolerance = 1e-4, label = label)
    if (!is.null(case$tausq)) {
      # The nugget is the value given, in the data's units, exactly.
      expect_identical(tausq(big), c(tausq = case$tausq * 1e6), label = label)
      expect_identical(tausq(unit), c(tausq = case$tausq), label = label)
      expect_identical(big$covariance$fixed, c(tausq = case$tausq * 1e6),
                       label = label)
      expect_identical(unname(big$covariance_vcov["tausq", "tausq"]), 0,
                       label = label)
    }
  }
})

test_that("prediction intervals are exact kriging with the fitted covariance, plus its nugget", {
  plane <- unit_plane()
  band <- argo_band(200)
  set.seed(23)
  fits <- list(
    "Matern, plane" = rsa(y ~ x, plane, ~ east + north, covariance = "matern"),
    "exponential, sphere" = rsa(temp100 ~ lat, band, ~ lon + lat,
                                lonlat = TRUE)
  )
  news <- list(
    "Matern, plane" = data.frame(east = c(0.1, 1, 1.9), north = c(1, 0.5, 2),
                                 x = c(-1, 0, 2)),
    "exponential, sphere" = data.frame(lon = c(181, 195, 209.5),
                                       lat = c(-30, 0, 45))
  )
  for (name in names(fits)) {
    fit <- fits[[name]]
    new <- news[[name]]
    coords <- if (name == "Matern, plane") ~ east + north else ~ lon + lat
    sites <- as.matrix(new[all.vars(coords)])
    x0 <- model.matrix(delete.response(terms(fit)), new)
    joint <- gpgp_joint(fit, sites)
    observed <- seq_len(nobs(fit))
    cross <- joint[observed, -observed]
    weights <- solve(joint[observed, observed], cross)
    beta <- coef(fit)
    expected <- unname(drop(x0 %*% beta +
                              crossprod(weights, fit$y - fit$x %*% beta)))
    u <- t(x0) - crossprod(fit$x, weights)
    se <- unname(sqrt(sigmasq(fit) - colSums(cross * weights) +
                        colSums(u * (vcov(fit) %*% u))))
    got <- predict(fit, new, coords = coords, se.fit = TRUE,
                   interval = "prediction", level = 0.9,
                   neighbours = nobs(fit))
    half <- qnorm(0.95) * sqrt(se^2 + tausq(fit))
    expect_equal(unname(got$fit[, "fit"]), expected, tolerance = 1e-8,
                 label = name)
    expect_equal(got$se.fit, se, tolerance = 1e-8, label = name)
    expect_equal(unname(got$fit[, "lwr"]), expected - half, tolerance = 1e-8,
                 label = name)
    expect_equal(unname(got$fit[, "upr"]), expected + half, tolerance = 1e-8,
                 label = name)
  }
})

test_that("simulate() draws from the fitted Matern covariance", {
  # Whitened by the exact covariance from GpGp, the draws are independent
  # standard normals: over 40 sites and 2000 draws, the mean square is 1
  # within 0.03 (six of its standard errors) and the mean 0 within 0.02.
  d <- simulate_sites(40, seed = 24)
  for (seed in 1:2) {
    set.seed(seed)
    fit <- rsa(y ~ x, d, ~ east + north, covariance = "matern",
               fixed = c(smoothness = 1.5))
    draws <- as.matrix(simulate(fit, nsim = 2000, seed = seed))
    sigma <- gpgp_joint(fit, matrix(numeric(0), 0, 2))
    z <- backsolve(chol(sigma), draws - fitted(fit), transpose = TRUE)
    expect_lt(abs(mean(z^2) - 1), 0.03, label = paste("seed", seed))
    expect_lt(abs(mean(z)), 0.02, label = paste("seed", seed))
  }
  # Conditional draws at new sites on the sphere: the kriging prediction as
  # their mean and its variance plus the nugget, within five standard
  # errors of 4000 draws (the variances within 12%).
  band <- argo_band(150)
  set.seed(25)
  fit <- rsa(temp100 ~ lat, band, ~ lon + lat, lonlat = TRUE,
             covariance = "matern")
  new <- data.frame(lon = c(185, 200), lat = c(-10, 20))
  kriged <- predict(fit, new, coords = ~ lon + lat, se.fit = TRUE,
                    neighbours = 50)
  draws <- as.matrix(simulate(fit, nsim = 4000, seed = 26, newdata = new,
                              coords = ~ lon + lat))
  spread <- sqrt(kriged$se.fit^2 + tausq(fit))
  expect_lt(max(abs(rowMeans(draws) - kriged$fit) / (spread / sqrt(4000))), 5)
  expect_lt(max(abs(apply(draws, 1, var) / spread^2 - 1)), 0.12)
})

test_that("plot() of a fit on the sphere bins the chords between the sites", {
  band <- argo_band(120)
  set.seed(27)
  fit <- rsa(temp100 ~ lat, band, ~ lon + lat, lonlat = TRUE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  variogram <- plot(fit, which = 1, bins = 3)
  lon <- band$lon * pi / 180
  lat <- band$lat * pi / 180
  unit <- cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
  chord <- as.vector(dist(unit))
  breaks <- seq(0, max(chord) / 2, length.out = 4)
  class <- findInterval(chord, breaks, left.open = TRUE)
  expect_equal(variogram$dist,
               as.vector(tapply(chord, class, mean)[as.character(1:3)]))
  expect_equal(variogram$pairs, as.vector(table(factor(class, 1:3))))
})

test_that("sites far beyond the scale of a double's square fit or are refused, never crash", {
  # Sites near 1e155 have squared distances beyond the largest double: the
  # standardisation must not overflow, and a likelihood that cannot be
  # evaluated is refused before GpGp's threads see it.
  set.seed(3)
  d <- data.frame(east = runif(40), north = runif(40), x = rnorm(40))
  d$y <- d$x + rnorm(40)
  far <- d
  far[c("east", "north")] <- far[c("east", "north")] * 1e155
  result <- tryCatch(rsa(y ~ x, far, ~ east + north, niter = 20),
                     varnholt_error = function(e) e)
  if (inherits(result, "varnholt_error")) {
    expect_s3_class(result, "varnholt_numerical_error")
  } else {
    expect_equal(coef(result), coef(rsa(y ~ x, d, ~ east + north, niter = 20)),
                 tolerance = 1e-3)
  }
  expect_identical(Varnholt:::stable_sd(c(1, 3) * 1e300), sqrt(2) * 1e300)
})
