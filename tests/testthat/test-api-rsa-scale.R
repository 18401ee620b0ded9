# The ordering and neighbours of the Vecchia likelihood, the covariance
# families, the sphere and fixed parameters of rsa().

maxmin_order <- Varnholt:::maxmin_order
ordered_neighbours <- Varnholt:::ordered_neighbours

# Maxmin order by brute force: from the site nearest the centroid, each next
# site the one farthest from those before it, ties to the lower row.
brute_maxmin <- function(x) {
  far <- colSums((t(x) - colMeans(x))^2)
  order <- which.min(far)
  gap <- colSums((t(x) - x[order, ])^2)
  gap[order] <- -1
  for (k in seq_len(nrow(x) - 1)) {
    nxt <- which.max(gap)
    order <- c(order, nxt)
    gap <- pmin(gap, colSums((t(x) - x[nxt, ])^2))
    gap[order] <- -1
  }
  order
}

brute_neighbours <- function(x, m) {
  d <- as.matrix(dist(x))
  t(vapply(seq_len(nrow(x)), function(i) {
    earlier <- seq_len(i - 1)
    near <- earlier[order(d[i, earlier], earlier)][seq_len(min(m, i - 1))]
    c(i, near, rep(NA_integer_, m - length(near)))
  }, integer(m + 1)))
}

# Part of GpGp's argo2016 floats: the central Pacific band, across the
# antimeridian, thinned to `n` floats.
argo_band <- function(n = NULL) {
  argo <- get(utils::data("argo2016", package = "GpGp", envir = environment()))
  band <- argo[argo$lon >= 180 & argo$lon < 210, ]
  if (!is.null(n)) band <- band[round(seq(1, nrow(band), length.out = n)), ]
  band
}

test_that("the ordering is the exact maxmin ordering, and the neighbours the exact earlier ones", {
  set.seed(1)
  grid <- as.matrix(expand.grid(1:12, 1:12))
  cases <- list(
    "1-d" = matrix(runif(200)),
    "2-d" = matrix(runif(800), ncol = 2),
    "3-d" = matrix(runif(900), ncol = 3),
    "grid, ties" = grid,
    "duplicated sites" = rbind(grid, grid[c(5, 40, 40), ]),
    "clustered" = rbind(matrix(rnorm(300, sd = 1e-3), ncol = 2),
                        matrix(runif(300, 5, 6), ncol = 2))
  )
  for (name in names(cases)) {
    x <- cases[[name]]
    storage.mode(x) <- "double"
    expect_identical(maxmin_order(x), brute_maxmin(x), label = name)
    sites <- x[maxmin_order(x), , drop = FALSE]
    for (m in c(1, 10)) {
      expect_identical(ordered_neighbours(sites, m), brute_neighbours(sites, m),
                       label = paste(name, "m =", m))
    }
  }
  expect_identical(maxmin_order(matrix(3, 1, 2)), 1L)
  expect_identical(ordered_neighbours(matrix(3, 1, 2), 1), matrix(c(1L, NA), 1))
})

test_that("the ordering routines refuse what they cannot order", {
  coords_message <- "`coords` must be a double matrix with at least one row and one to three columns"
  cases <- list(
    list(quote(maxmin_order(matrix(1L, 3, 2))), coords_message),
    list(quote(maxmin_order(matrix(1, 3, 4))), coords_message),
    list(quote(maxmin_order(matrix(1, 0, 2))), coords_message),
    list(quote(maxmin_order(1:3 + 0.5)), coords_message),
    list(quote(maxmin_order(matrix(c(1, NaN), 1))), "`coords` must hold finite values only"),
    list(quote(ordered_neighbours(matrix(1, 3, 2), 0)), "`m` must be a single count from 1 to the number of rows of `coords`"),
    list(quote(ordered_neighbours(matrix(1, 3, 2), 4)), "`m` must be a single count from 1 to the number of rows of `coords`"),
    list(quote(ordered_neighbours(matrix(1, 3, 2), NA)), "`m` must be a single count from 1 to the number of rows of `coords`")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE,
                 label = deparse1(case[[1]]))
  }
})

test_that("the log-likelihood does not depend on the seed", {
  # 3982 floats: the Vecchia approximation is on a fixed ordering, and the
  # maximisation ends at its maximum from every RSA start.
  band <- argo_band()
  loglik <- vapply(c(1, 20, 300), function(seed) {
    set.seed(seed)
    as.numeric(logLik(rsa(temp100 ~ lat + I(lat^2), band, ~ lon + lat,
                          lonlat = TRUE)))
  }, numeric(1))
  expect_identical(attr(logLik(rsa(temp100 ~ lat, band, ~ lon + lat,
                                   lonlat = TRUE, niter = 50)), "method"),
                   "Vecchia")
  expect_lt(diff(range(loglik)), 0.1)
})

test_that("the covariance functions are GpGp's, on the plane and on the sphere", {
  set.seed(2)
  sites <- cbind(runif(30, 170, 200), runif(30, -40, 40))
  cases <- list(
    list(kind = "exponential", lonlat = FALSE, gpgp = "exponential_isotropic",
         p = c(phi = 3, sigmasq = 2, tausq = 0.5)),
    list(kind = "matern", lonlat = FALSE, gpgp = "matern_isotropic",
         p = c(phi = 3, sigmasq = 2, tausq = 0.5, smoothness = 1.7)),
    list(kind = "exponential", lonlat = TRUE, gpgp = "exponential_sphere",
         p = c(phi = 0.2, sigmasq = 2, tausq = 0.5)),
    list(kind = "matern", lonlat = TRUE, gpgp = "matern_sphere",
         p = c(phi = 0.2, sigmasq = 2, tausq = 0.5, smoothness = 0.8))
  )
  for (case in cases) {
    model <- list(kind = case$kind, lonlat = case$lonlat, fixed = numeric(0),
                  parameters = case$p)
    reference <- getExportedValue("GpGp", case$gpgp)(
      Varnholt:::to_gpgp(case$kind, case$p), sites
    )
    expect_equal(Varnholt:::covariance_matrix(model, sites), reference,
                 tolerance = 1e-10, label = case$gpgp)
  }
})

test_that("Matern with smoothness fixed at 0.5 is the exponential; estimated, it fits at least as well", {
  d <- simulate_sites(300, seed = 11)
  fit_with <- function(...) {
    set.seed(12)
    rsa(y ~ x, d, ~ east + north, ...)
  }
  exponential <- fit_with()
  half <- fit_with(covariance = "matern", fixed = c(smoothness = 0.5))
  free <- fit_with(covariance = "matern")
  expect_equal(half$polish$loglik, exponential$polish$loglik, tolerance = 1e-6)
  expect_equal(c(phi(half), sigmasq(half), tausq(half)),
               c(phi(exponential), sigmasq(exponential), tausq(exponential)),
               tolerance = 1e-3)
  expect_identical(half$covariance$parameters[["smoothness"]], 0.5)
  expect_identical(attr(logLik(half), "df"), attr(logLik(exponential), "df"))
  # The Matern family holds the exponential: its maximum is no lower.
  expect_true(free$polish$converged)
  expect_gt(free$polish$loglik, exponential$polish$loglik - 1e-4)
  expect_identical(attr(logLik(free), "df"), attr(logLik(exponential), "df") + 1)
  expect_identical(names(summary(free)$covariance[, 1]),
                   c("phi", "sigmasq", "tausq", "smoothness"))
  expect_output(print(free), "matern(d / phi, smoothness)", fixed = TRUE)
})

test_that("fixed parameters keep their values and leave the others to the maximisation", {
  d <- simulate_sites(200, seed = 13)
  set.seed(14)
  free <- rsa(y ~ x, d, ~ east + north)
  cases <- list(
    list(fixed = c(tausq = 0.3)),
    list(fixed = c(tausq = 0)),
    list(fixed = c(phi = 500, sigmasq = 3)),
    list(fixed = c(smoothness = 1.5), covariance = "matern")
  )
  for (case in cases) {
    set.seed(14)
    fit <- rsa(y ~ x, d, ~ east + north, fixed = case$fixed,
               covariance = if (is.null(case$covariance)) "exponential" else case$covariance)
    label <- deparse1(case$fixed)
    parameters <- fit$covariance$parameters
    expect_equal(parameters[names(case$fixed)], case$fixed, tolerance = 1e-12,
                 label = label)
    expect_identical(c(phi = fit$phi, sigmasq = fit$sigmasq,
                       tausq = fit$tausq), parameters[1:3], label = label)
    expect_true(fit$polish$converged, label = label)
    expect_true(all(fit$covariance_vcov[names(case$fixed), ] == 0), label = label)
    expect_true(all(diag(fit$covariance_vcov)[setdiff(names(parameters),
                                                       names(case$fixed))] > 0),
                label = label)
    expect_identical(attr(logLik(fit), "df"),
                     attr(logLik(free), "df") - length(case$fixed) +
                       (length(parameters) - 3), label = label)
    # A constrained maximum is no higher than the free one.
    if (is.null(case$covariance)) {
      expect_lt(fit$polish$loglik, free$polish$loglik + 1e-4, label = label)
    }
  }
})

test_that("on the sphere the fit is GpGp's exponential_sphere fit, whatever the longitude convention", {
  # GpGp's fit_model() finds its neighbours with fields, which it suggests.
  skip_if_not_installed("fields")
  band <- argo_band(600)
  set.seed(3)
  fit <- rsa(temp100 ~ lat, band, ~ lon + lat, lonlat = TRUE)
  # fit_model() prints how it reads the columns, even when silent.
  utils::capture.output(gpgp <- GpGp::fit_model(
    band$temp100, as.matrix(band[c("lon", "lat")]), cbind(1, band$lat),
    "exponential_sphere", silent = TRUE
  ))
  p <- gpgp$covparms
  at_gpgp <- fit$covariance
  at_gpgp$parameters <- c(phi = p[2], sigmasq = p[1], tausq = p[1] * p[3])
  exact_gpgp <- Varnholt:::exact_loglik(fit$y, fit$x, fit$coords,
                                        gpgp$betahat, at_gpgp)
  # logLik() is exact at 600 sites: both estimates on the exact likelihood.
  expect_identical(attr(logLik(fit), "method"), "exact")
  expect_lt(abs(as.numeric(logLik(fit)) - exact_gpgp), 0.5)

  # The same floats with longitudes in [-180, 180): they straddle the
  # antimeridian, which a plane would cut in two.
  west <- transform(band, lon = ifelse(lon > 180, lon - 360, lon))
  set.seed(3)
  shifted <- rsa(temp100 ~ lat, west, ~ lon + lat, lonlat = TRUE)
  expect_equal(as.numeric(logLik(shifted)), as.numeric(logLik(fit)),
               tolerance = 1e-6)
  expect_equal(coef(shifted), coef(fit), tolerance = 1e-6)
})

test_that("predict() krige with the fitted covariance: Matern on the sphere", {
  band <- argo_band(300)
  set.seed(4)
  fit <- rsa(temp100 ~ lat, band, ~ lon + lat, lonlat = TRUE,
             covariance = "matern")
  p <- fit$covariance$parameters
  new <- data.frame(lon = c(181, 195, 209.5), lat = c(-30, 0, 45))
  all_sites <- rbind(as.matrix(band[c("lon", "lat")]), as.matrix(new))
  joint <- GpGp::matern_sphere(Varnholt:::to_gpgp("matern", p), all_sites)
  observed <- seq_len(nrow(band))
  cross <- joint[observed, -observed]
  weights <- solve(joint[observed, observed], cross)
  x0 <- cbind(1, new$lat)
  beta <- coef(fit)
  expected <- drop(x0 %*% beta + crossprod(weights, fit$y - fit$x %*% beta))
  u <- t(x0) - crossprod(fit$x, weights)
  variance <- p[["sigmasq"]] - colSums(cross * weights) +
    colSums(u * (vcov(fit) %*% u))
  got <- predict(fit, new, coords = ~ lon + lat, se.fit = TRUE,
                 neighbours = nrow(band))
  expect_equal(got$fit, expected, tolerance = 1e-8)
  expect_equal(got$se.fit, sqrt(variance), tolerance = 1e-8)
  expect_error(predict(fit, transform(new, lat = c(0, 95, 0)),
                       coords = ~ lon + lat),
               "`coords` must hold latitudes in [-90, 90] degrees (its second column) when `lonlat = TRUE`.",
               fixed = TRUE)
})

test_that("locations that look like degrees on a plane give a warning", {
  band <- argo_band(200)
  warned <- function(...) {
    set.seed(5)
    tryCatch({
      rsa(temp100 ~ lat, niter = 20, polish = FALSE, ...)
      FALSE
    }, varnholt_argument_warning = function(w) TRUE)
  }
  cases <- list(
    list(args = list(data = band, coords = ~ lon + lat), warns = TRUE),
    list(args = list(data = band, coords = ~ lon + lat, lonlat = FALSE),
         warns = FALSE),
    list(args = list(data = band, coords = ~ lon + lat, lonlat = TRUE),
         warns = FALSE),
    # Longitudes past 360, as in the whole of argo2016.
    list(args = list(data = transform(band, lon = lon + 170),
                     coords = ~ lon + lat), warns = TRUE),
    # Planar coordinates that leave the range of degrees.
    list(args = list(data = transform(band, lon = lon * 10),
                     coords = ~ lon + lat), warns = FALSE),
    # Degrees over a few kilometres: a plane is close enough.
    list(args = list(data = transform(band, lon = 180 + lon / 100,
                                      lat = lat / 100),
                     coords = ~ lon + lat), warns = FALSE)
  )
  for (case in cases) {
    expect_identical(do.call(warned, case$args), case$warns,
                     label = deparse1(names(case$args)))
  }
})

test_that("rsa() refuses covariance models it cannot fit", {
  d <- simulate_sites(40, seed = 6)
  cases <- list(
    list(list(covariance = "gaussian"), "`covariance` must be \"exponential\" or \"matern\", not \"gaussian\"."),
    list(list(covariance = c("exponential", "matern")), "`covariance` must be \"exponential\" or \"matern\", not a character vector of length 2."),
    list(list(lonlat = NA), "`lonlat` must be TRUE or FALSE, not NA."),
    list(list(lonlat = TRUE), "`coords` must hold latitudes in [-90, 90] degrees (its second column) when `lonlat = TRUE`."),
    list(list(fixed = 0.1), "`fixed` must be a named numeric vector with names among `phi`, `sigmasq`, `tausq`, not 0.1."),
    list(list(fixed = c(nugget = 0.1)), "`fixed` must be a named numeric vector with names among `phi`, `sigmasq`, `tausq`, not 0.1."),
    list(list(fixed = c(smoothness = 1)), "`fixed` must be a named numeric vector with names among `phi`, `sigmasq`, `tausq`, not 1."),
    list(list(fixed = c(tausq = 1, tausq = 2)), "`fixed` must be a named numeric vector with names among `phi`, `sigmasq`, `tausq`"),
    list(list(fixed = list(tausq = 1)), "`fixed` must be a named numeric vector"),
    list(list(fixed = c(tausq = -1)), "`fixed` gives `tausq` the value -1; it must be a finite number of at least 0."),
    list(list(fixed = c(phi = 0)), "`fixed` gives `phi` the value 0; it must be a finite number above 0."),
    list(list(fixed = c(sigmasq = NA_real_)), "`fixed` gives `sigmasq` the value NA; it must be a finite number above 0."),
    list(list(fixed = c(phi = 1, sigmasq = 1, tausq = 1)), "`fixed` fixes every covariance parameter; leave at least one to estimate."),
    list(list(covariance = "matern", polish = FALSE), "`polish = FALSE` fits the exponential covariance without fixed parameters only"),
    list(list(fixed = c(tausq = 1), polish = FALSE), "`polish = FALSE` fits the exponential covariance without fixed parameters only")
  )
  for (case in cases) {
    args <- c(list(y ~ x, d, ~ east + north, niter = 5), case[[1]])
    expect_error(do.call(rsa, args), case[[2]], fixed = TRUE,
                 class = "varnholt_argument_error", label = case[[2]])
  }
})

test_that("is_geographic() reads a coordinate reference system", {
  skip_if_not_installed("sf")
  cases <- list(list(4326, TRUE), list("EPSG:4326", TRUE),
                list(32632, FALSE), list(sf::st_crs(3857), FALSE),
                list(NULL, NA), list(sf::NA_crs_, NA))
  for (case in cases) {
    expect_identical(is_geographic(case[[1]]), case[[2]],
                     label = deparse1(case[[1]]))
  }
  expect_error(is_geographic("no such system"), "`crs` is not a coordinate reference system that sf can read",
               class = "varnholt_argument_error")
})

# The covariance model with the inference methods: the likelihood stage on
# standardised data, predict() and simulate().

# The joint covariance matrix of the observations of `fit` and of `sites`
# (nugget on the diagonal), from GpGp's covariance functions.
gpgp_joint <- function(fit, sites) {
  model <- fit$covariance
  name <- paste0(model$kind, if (model$lonlat) "_sphere" else "_isotropic")
  parms <- Varnholt:::to_gpgp(model$kind, model$parameters)
  get(name, envir = asNamespace("GpGp"))(parms, rbind(fit$coords, sites))
}

# Planar sites in units of about 1, on a field whose Matern fit has a
# regular information.
unit_plane <- function() {
  d <- simulate_sites(150, seed = 31)
  transform(d, east = east / 1000, north = north / 1000)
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
