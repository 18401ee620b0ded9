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
