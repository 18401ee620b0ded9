#' Kriging predictions from an RSA fit
#'
#' Predicts the spatial mean plus field, \eqn{x_0^\top\beta + w(s_0)}{x0'
#' beta + w(s0)}, at new sites by universal kriging from the `neighbours`
#' observations nearest to each site (all of them when there are no more),
#' with the fit's covariance parameters and coefficients. With all the
#' observations as neighbours this is exact kriging; a neighbourhood keeps
#' the cost at one small Cholesky factor per site, whatever the number of
#' observations. The prediction is of the noise-free surface: at an
#' observed site it equals the observation only when the nugget is zero.
#' An `offset()` of the model's formula is evaluated in `newdata` and added.
#'
#' The standard error `se.fit` is that of the kriging error of the surface:
#' the variance \eqn{\sigma^2 - c^\top \Sigma^{-1} c}{sigmasq - c' Sigma^-1
#' c} left by the neighbours, plus the part due to the estimated
#' coefficients, \eqn{u^\top V u}{u' V u} with \eqn{u = x_0 - X^\top
#' \Sigma^{-1} c}{u = x0 - X' Sigma^-1 c} and \eqn{V}{V} = `vcov(object)`.
#' `interval = "confidence"` gives the interval for the surface,
#' \eqn{\hat y \pm z_{(1+level)/2}\, se}{fit +- qnorm((1 + level) / 2) *
#' se.fit}; `interval = "prediction"` the interval for a new observation at
#' the site, whose variance adds the nugget: \eqn{se^2 + \tau^2}{se.fit^2 +
#' tausq}. The quantiles are those of the normal distribution, and the
#' uncertainty of the covariance parameters is not included (plug-in
#' kriging).
#'
#' @param object An object of class `"rsa"`, as returned by [rsa()].
#' @param newdata A data frame with the covariates of the model at the new
#'   sites (and their coordinates, when `coords` names columns). Missing:
#'   the observed sites, with their own covariates.
#' @param coords The new sites, in any of the forms [rsa()] accepts, with one
#'   row per row of `newdata`. Missing: the points of an sf or sp
#'   `newdata`, or the columns of `newdata` named as the fit's coordinates
#'   (when the fit took them from columns of its data).
#' @param se.fit Whether to return standard errors as well.
#' @param interval `"none"` (the default), `"confidence"` for intervals for
#'   the surface, or `"prediction"` for intervals for a new observation.
#' @param level The coverage of the intervals.
#' @param neighbours The number of nearest observations that each
#'   prediction uses; 50 by default.
#' @param ... Not used; an argument that `predict()` does not know is
#'   refused.
#' @return With `se.fit = FALSE`, a numeric vector of predictions, or with
#'   an interval a matrix with the columns `fit`, `lwr` and `upr`; with
#'   `se.fit = TRUE`, a list with that as `fit`, `se.fit` (of the surface)
#'   and `residual.scale`, the square root of the nugget.
#' @examples
#' set.seed(4)
#' n <- 150
#' sites <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
#' field <- t(chol(exp(-as.matrix(dist(sites[, 1:2])) / 0.3))) %*% rnorm(n)
#' sites$y <- 1 + 2 * sites$x + drop(field) + rnorm(n, sd = 0.2)
#' fit <- rsa(y ~ x, data = sites, coords = ~ east + north)
#' grid <- expand.grid(east = c(0.25, 0.75), north = c(0.25, 0.75), x = 0)
#' predict(fit, grid, coords = ~ east + north, se.fit = TRUE)
#' predict(fit, grid, coords = ~ east + north, interval = "prediction")
#' @export
predict.rsa <- function(object, newdata, coords, se.fit = FALSE,
                        interval = c("none", "confidence", "prediction"),
                        level = 0.95, neighbours = 50, ...) {
  check_no_dots(...)
  se.fit <- check_flag(se.fit, "se.fit")
  interval <- check_choice(interval, c("none", "confidence", "prediction"),
                           "interval")
  level <- check_level(level)
  neighbours <- check_count(neighbours, "neighbours", lower = 1)
  new <- rsa_new_sites(object, newdata, coords)
  krige <- rsa_krige(object, new, neighbours)
  fit <- krige$fit
  if (interval != "none") {
    spread <- sqrt(krige$variance +
                     if (interval == "prediction") object$tausq else 0)
    z <- stats::qnorm((1 + level) / 2)
    fit <- cbind(fit = fit, lwr = fit - z * spread, upr = fit + z * spread)
  }
  if (!se.fit) return(fit)
  list(fit = fit, se.fit = sqrt(krige$variance),
       residual.scale = sqrt(object$tausq))
}

# Design, offset and locations of the sites to predict at: the observed
# ones when `newdata` is missing.
rsa_new_sites <- function(object, newdata, coords) {
  if (missing(newdata) || is.null(newdata)) {
    return(list(x = object$x, offset = object$offset, coords = object$coords))
  }
  if (missing(coords) || is.null(coords)) {
    coords <- rsa_default_sites(object, newdata)
  }
  if (inherits(newdata, "SpatialPointsDataFrame")) newdata <- newdata@data
  if (!is.data.frame(newdata)) {
    abort("`newdata` must be a data frame, not ", describe(newdata), ".")
  }
  sites <- rsa_sites(coords, newdata)
  rsa_check_same_crs(object$crs, sites$crs)
  if (inherits(newdata, "sf")) newdata <- sf::st_drop_geometry(newdata)
  design <- rsa_new_design(object, newdata)
  for (j in 1:2) {
    check_finite_column(sites$coords[, j], rownames(newdata),
                        paste0("`coords` column `", colnames(sites$coords)[j],
                               "`"))
  }
  if (object$covariance$lonlat) check_lonlat(sites$coords, "coords")
  list(x = design$x, offset = design$offset, coords = sites$coords)
}

# The sites of `newdata` when `coords` is left out: its points, or the
# columns the fit took its coordinates from.
rsa_default_sites <- function(object, newdata) {
  if (inherits(newdata, c("sf", "SpatialPointsDataFrame"))) return(newdata)
  names <- object$coord_names
  if (!is.null(names) && all(names %in% names(newdata))) return(names)
  abort("`coords` must give the sites of `newdata`.")
}

rsa_check_same_crs <- function(fitted, new) {
  if (!is.null(fitted) && !is.null(new) && !identical(fitted == new, TRUE)) {
    varnholt_abort("{.arg coords} has another coordinate reference system than the data of the fit; transform it first.")
  }
}

check_no_dots <- function(...) {
  if (...length() == 0) return(invisible())
  names <- names(list(...))
  if (is.null(names)) names <- rep("", ...length())
  named <- names[names != ""]
  if (length(named) > 0) {
    varnholt_abort("{.arg {named}} {?is not an argument/are not arguments} of this method.")
  }
  varnholt_abort("This method takes no further unnamed arguments.")
}

check_choice <- function(x, choices, arg) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1 || !(x %in% choices)) {
    varnholt_abort("{.arg {arg}} must be one of {.val {choices}}, not {describe(x)}.")
  }
  x
}

check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1 || !is.finite(level) ||
      level <= 0 || level >= 1) {
    varnholt_abort("{.arg level} must be a number between 0 and 1, not {describe(level)}.")
  }
  level
}

rsa_new_design <- function(object, newdata) {
  terms <- stats::delete.response(object$terms)
  frame <- tryCatch(
    stats::model.frame(terms, newdata, na.action = stats::na.pass,
                       xlev = object$xlevels),
    error = function(e) {
      abort("`newdata` does not hold the model's covariates: ",
            conditionMessage(e))
    }
  )
  for (name in names(frame)) {
    if (is.numeric(frame[[name]])) {
      check_finite_column(frame[[name]], rownames(newdata),
                          paste0("`newdata` column `", name, "`"))
    }
  }
  x <- stats::model.matrix(terms, frame, contrasts.arg = object$contrasts)
  if (nrow(x) != nrow(newdata)) {
    abort("`newdata` has missing values in the model's covariates.")
  }
  offset <- stats::model.offset(frame)
  list(x = x, offset = if (is.null(offset)) numeric(nrow(x)) else offset)
}

# The covariance matrix of the observations `rows`, with the nugget.
rsa_observation_covariance <- function(object, rows) {
  covariance_matrix(fitted_covariance(object),
                    object$coords[rows, , drop = FALSE])
}

# The k observations nearest to every row of `sites`, in the distance of
# the fit's covariance (chords on the sphere).
rsa_nearest <- function(object, sites, k) {
  FNN::get.knnx(site_geometry(object$covariance, object$coords),
                site_geometry(object$covariance, sites), k = k)$nn.index
}

# A site whose variance given the sites before it is below 1e-10 of its own
# (a site repeated without a nugget) makes the matrix singular even when
# rounding lets the factorisation through: it is refused as well.
rsa_cholesky <- function(covariance) {
  factor <- tryCatch(chol(covariance), error = function(e) NULL)
  pivots <- if (is.null(factor)) NA else diag(factor)^2 / diag(covariance)
  if (anyNA(pivots) || min(pivots) < 1e-10) {
    varnholt_abort("The covariance matrix of the observations is not positive definite at the estimates; kriging cannot use it.",
                   kind = "numerical")
  }
  factor
}

# Kriging predictions and variances of the surface at the sites of `new`.
rsa_krige <- function(object, new, neighbours) {
  k <- min(neighbours, object$nobs)
  nearest <- rsa_nearest(object, new$coords, k)
  krige <- with_error_kind(vapply(seq_len(nrow(new$coords)), function(i) {
    krige_site(object, new$x[i, ], new$coords[i, ], nearest[i, ])
  }, numeric(2)), "numerical")
  list(fit = krige[1, ] + new$offset, variance = pmax(krige[2, ], 0))
}

# Prediction (without the offset) and kriging variance at one site from the
# observations in `near`.
krige_site <- function(object, x0, site, near) {
  local <- object$coords[near, , drop = FALSE]
  model <- fitted_covariance(object)
  cross <- drop(covariance_between(model, local, rbind(site)))
  factor <- rsa_cholesky(covariance_matrix(model, local))
  weights <- backsolve(factor, backsolve(factor, cross, transpose = TRUE))
  x_local <- object$x[near, , drop = FALSE]
  fit <- sum(x0 * object$coefficients) +
    sum(weights * object$residuals[near])
  u <- x0 - drop(crossprod(x_local, weights))
  variance <- object$sigmasq - sum(cross * weights) +
    drop(crossprod(u, object$vcov %*% u))
  c(fit, variance)
}
