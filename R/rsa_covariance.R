# The covariance model of an RSA fit: its family (exponential or Matern),
# its geometry (the plane, or the sphere through 3-d unit vectors, where the
# distance is the chord), the parameters held fixed, and the covariances
# that the likelihood, logLik() and predict() compute from it.
#
# The parameters are those of the fit: phi (range), sigmasq (partial sill),
# tausq (nugget) and, for the Matern family, smoothness. GpGp orders them
# (sigmasq, phi, [smoothness,] tausq / sigmasq).

covariance_parameter_names <- function(kind) {
  c("phi", "sigmasq", "tausq", if (kind == "matern") "smoothness")
}

# Checks covariance, lonlat and fixed against the locations (in the units
# of the data) and returns the model without its estimates. `crs` is the
# coordinate reference system of the locations, or NULL.
rsa_covariance_spec <- function(covariance, lonlat, fixed, coords, crs,
                                polish) {
  if (!is.character(covariance) || length(covariance) != 1 ||
      !covariance %in% c("exponential", "matern")) {
    abort("`covariance` must be \"exponential\" or \"matern\", not ",
          describe(covariance), ".")
  }
  lonlat <- resolve_lonlat(lonlat, crs, coords)
  fixed <- check_fixed(fixed, covariance)
  if (!polish && (covariance != "exponential" || length(fixed) > 0)) {
    abort("`polish = FALSE` fits the exponential covariance without fixed ",
          "parameters only (the RSA estimator's model); set `polish = TRUE` ",
          "for `covariance = \"matern\"` or `fixed`.")
  }
  list(kind = covariance, lonlat = lonlat, fixed = fixed)
}

# The default model: the exponential in the plane, nothing fixed.
plane_exponential <- function() {
  list(kind = "exponential", lonlat = FALSE, fixed = numeric(0))
}

check_fixed <- function(fixed, kind) {
  if (is.null(fixed) || length(fixed) == 0) return(numeric(0))
  allowed <- covariance_parameter_names(kind)
  if (!is.numeric(fixed) || is.null(names(fixed)) ||
      any(!names(fixed) %in% allowed) || anyDuplicated(names(fixed))) {
    abort("`fixed` must be a named numeric vector with names among ",
          paste0("`", allowed, "`", collapse = ", "), ", not ",
          describe(fixed), ".")
  }
  lower <- ifelse(names(fixed) == "tausq", 0, .Machine$double.xmin)
  bad <- which(!is.finite(fixed) | fixed < lower)
  if (length(bad) > 0) {
    name <- names(fixed)[bad[1]]
    abort("`fixed` gives `", name, "` the value ", format(fixed[bad[1]]),
          "; it must be a finite number ",
          if (name == "tausq") "of at least 0" else "above 0", ".")
  }
  if (length(fixed) == length(allowed)) {
    abort("`fixed` fixes every covariance parameter; leave at least one ",
          "to estimate.")
  }
  fixed[intersect(allowed, names(fixed))] + 0
}

#' Whether a coordinate reference system is geographic
#'
#' `TRUE` for a coordinate reference system of longitudes and latitudes,
#' `FALSE` for a projected one, `NA` when `crs` is `NULL` or missing. `crs`
#' may be anything [sf::st_crs()] takes: an `sf` `crs` object, an `sp`
#' `CRS` object, an EPSG code or a WKT or PROJ string.
#'
#' @param crs A coordinate reference system, or `NULL`.
#' @return `TRUE`, `FALSE` or `NA`.
#' @examplesIf requireNamespace("sf", quietly = TRUE)
#' is_geographic(4326)
#' is_geographic("EPSG:32632")
#' @export
is_geographic <- function(crs) {
  if (is.null(crs)) return(NA)
  if (!requireNamespace("sf", quietly = TRUE)) {
    abort("a coordinate reference system needs the sf package to be read; ",
          "install it, or give `lonlat` yourself.")
  }
  crs <- tryCatch(sf::st_crs(crs), error = function(e) {
    abort("`crs` is not a coordinate reference system that sf can read: ",
          conditionMessage(e))
  })
  if (is.na(crs)) return(NA)
  isTRUE(sf::st_is_longlat(crs))
}

# lonlat from the argument, else from the coordinate reference system,
# else FALSE, with a warning when the locations look like degrees.
resolve_lonlat <- function(lonlat, crs, coords) {
  geographic <- is_geographic(crs)
  if (is.null(lonlat)) {
    if (!is.na(geographic)) {
      lonlat <- geographic
    } else {
      if (looks_like_lonlat(coords)) warn_planar_lonlat()
      return(FALSE)
    }
  }
  lonlat <- check_flag(lonlat, "lonlat")
  if (lonlat && isFALSE(geographic)) {
    abort("`lonlat = TRUE`, but the locations' coordinate reference system ",
          "is projected, not longitude and latitude.")
  }
  if (lonlat) check_lonlat(coords, "coords")
  lonlat
}

# Longitudes up to 540 degrees: data sets of the Pacific (GpGp's argo2016)
# run them past 360 to keep the ocean in one piece.
looks_like_lonlat <- function(coords) {
  ranges <- apply(coords, 2, range)
  all(ranges[, 1] >= -180 & ranges[, 1] <= 540) &&
    all(ranges[, 2] >= -90 & ranges[, 2] <= 90) &&
    max(ranges[2, ] - ranges[1, ]) > 10
}

warn_planar_lonlat <- function() {
  varnholt_warn(c(
    "The locations look like longitudes and latitudes in degrees, but are taken as points of a plane.",
    i = "Set {.code lonlat = TRUE} for distances on the sphere, or {.code lonlat = FALSE} if they are planar coordinates."
  ), kind = "argument")
}

# Longitudes are periodic: any finite value is one.
check_lonlat <- function(coords, arg) {
  if (any(abs(coords[, 2]) > 90)) {
    abort("`", arg, "` must hold latitudes in [-90, 90] degrees (its ",
          "second column) when `lonlat = TRUE`.")
  }
}

# The locations as the likelihood sees them: as they are in the plane,
# 3-d unit vectors on the sphere (whose distances are chords, in units of
# the sphere's radius).
site_geometry <- function(covariance, coords) {
  if (!covariance$lonlat) return(coords)
  lon <- coords[, 1] * pi / 180
  lat <- coords[, 2] * pi / 180
  cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
}

# Plane coordinates for the RSA estimator, which works in the plane: on the
# sphere, the Lambert azimuthal projection about the locations' mean
# direction, which keeps the chord to that direction and distorts little
# near it. The RSA estimate is only the start of the maximisation.
planar_sites <- function(covariance, coords) {
  if (!covariance$lonlat) return(coords)
  u <- site_geometry(covariance, coords)
  centre <- colMeans(u)
  if (sqrt(sum(centre^2)) < 1e-8) centre <- u[1, ]
  centre <- centre / sqrt(sum(centre^2))
  helper <- if (abs(centre[3]) < 0.9) c(0, 0, 1) else c(1, 0, 0)
  e1 <- helper - sum(helper * centre) * centre
  e1 <- e1 / sqrt(sum(e1^2))
  e2 <- c(centre[2] * e1[3] - centre[3] * e1[2],
          centre[3] * e1[1] - centre[1] * e1[3],
          centre[1] * e1[2] - centre[2] * e1[1])
  tangent <- cbind(drop(u %*% e1), drop(u %*% e2))
  chord <- sqrt(pmax(2 - 2 * drop(u %*% centre), 0))
  length <- sqrt(rowSums(tangent^2))
  tangent * ifelse(length > 0, chord / length, 0)
}

# GpGp's covariance for the likelihood on site_geometry(): on the sphere
# its isotropic covariances of the 3-d unit vectors are its *_sphere ones.
gpgp_covfun <- function(kind) {
  if (kind == "matern") "matern_isotropic" else "exponential_isotropic"
}

to_gpgp <- function(kind, p) {
  c(p[["sigmasq"]], p[["phi"]],
    if (kind == "matern") p[["smoothness"]], p[["tausq"]] / p[["sigmasq"]])
}

# d gpgp / d parameter, rows in GpGp's order, columns named as the fit's.
gpgp_jacobian <- function(kind, p) {
  names <- covariance_parameter_names(kind)
  rows <- if (kind == "matern") {
    c("sigmasq", "phi", "smoothness", "ratio")
  } else {
    c("sigmasq", "phi", "ratio")
  }
  j <- matrix(0, length(rows), length(names), dimnames = list(rows, names))
  j["sigmasq", "sigmasq"] <- 1
  j["phi", "phi"] <- 1
  if (kind == "matern") j["smoothness", "smoothness"] <- 1
  j["ratio", "sigmasq"] <- -p[["tausq"]] / p[["sigmasq"]]^2
  j["ratio", "tausq"] <- 1 / p[["sigmasq"]]
  j
}

# Covariances of the field (without the nugget) between the rows of a and
# of b, in the units of the data.
covariance_between <- function(covariance, a, b = a) {
  b <- site_geometry(covariance, b)
  a <- site_geometry(covariance, a)
  d2 <- 0
  for (k in seq_len(ncol(a))) d2 <- d2 + outer(a[, k], b[, k], "-")^2
  p <- covariance$parameters
  p[["sigmasq"]] * correlation_at(sqrt(d2), covariance$kind, p)
}

# The covariance matrix of observations at the rows of `coords`.
covariance_matrix <- function(covariance, coords) {
  s <- covariance_between(covariance, coords)
  diag(s) <- diag(s) + covariance$parameters[["tausq"]]
  s
}

correlation_at <- function(d, kind, p) {
  u <- d / p[["phi"]]
  nu <- if (kind == "matern") p[["smoothness"]] else 0.5
  if (nu == 0.5) return(exp(-u))
  r <- array(1, dim(u))
  far <- u > 0
  r[far] <- 2^(1 - nu) / gamma(nu) * u[far]^nu *
    besselK(u[far], nu, expon.scaled = TRUE) * exp(-u[far])
  r
}

# The exact Gaussian log-likelihood of y at coefficients beta. The
# covariance matrix is GpGp's, built in one pass (the sites as
# site_geometry() gives them): at a few thousand observations the matrix
# and its factor are all the memory it takes.
exact_loglik <- function(y, x, coords, beta, covariance) {
  p <- covariance$parameters
  sigma <- if (p[["sigmasq"]] > 0) {
    covfun <- getExportedValue("GpGp", gpgp_covfun(covariance$kind))
    covfun(to_gpgp(covariance$kind, p), site_geometry(covariance, coords))
  } else {
    covariance_matrix(covariance, coords)
  }
  factor <- tryCatch(chol(sigma), error = function(e) NULL)
  rm(sigma)
  if (is.null(factor)) return(-Inf)
  z <- backsolve(factor, y - drop(x %*% beta), transpose = TRUE)
  -sum(log(diag(factor))) - sum(z^2) / 2 - length(y) * log(2 * pi) / 2
}

# The label of the covariance for print() and summary().
covariance_label <- function(covariance) {
  family <- if (covariance$kind == "matern") {
    "sigmasq * matern(d / phi, smoothness)"
  } else {
    "sigmasq * exp(-d / phi)"
  }
  paste0(family, " + tausq * (d == 0)",
         if (covariance$lonlat) ", d the chord on the unit sphere")
}

# The covariance model of a fit (or of the likelihood stage's result) at its
# estimates; phi, sigmasq and tausq are read from the fit itself, so that a
# fit with one of them changed, or mapped to other units, predicts with the
# changed value.
fitted_covariance <- function(object) {
  covariance <- object$covariance
  covariance$parameters[c("phi", "sigmasq", "tausq")] <-
    c(object$phi, object$sigmasq, object$tausq)
  covariance
}

covariance_estimates <- function(object) fitted_covariance(object)$parameters

# The number of covariance parameters estimated (logLik()'s degrees of
# freedom count them).
covariance_df <- function(covariance) {
  as.double(length(covariance$parameters) - length(covariance$fixed))
}
