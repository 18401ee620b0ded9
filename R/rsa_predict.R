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
#'
#' The standard error is that of the kriging error: the variance
#' \eqn{\sigma^2 - c^\top \Sigma^{-1} c}{sigmasq - c' Sigma^-1 c} left by the
#' neighbours, plus the part due to the estimated coefficients,
#' \eqn{u^\top V u}{u' V u} with \eqn{u = x_0 - X^\top \Sigma^{-1} c}{u = x0
#' - X' Sigma^-1 c} and \eqn{V}{V} = `vcov(object)`. The uncertainty of the
#' covariance parameters is not included. To predict a new observation at
#' the site rather than the surface, add `tausq(object)` to the variance.
#'
#' @param object An object of class `"rsa"`, as returned by [rsa()].
#' @param newdata A data frame with the covariates of the model at the new
#'   sites (and their coordinates, when `coords` is a formula). Missing: the
#'   observed sites, with their own covariates.
#' @param coords The new sites, in any of the forms [rsa()] accepts, with one
#'   row per row of `newdata`.
#' @param se.fit Whether to return standard errors as well.
#' @param neighbours The number of nearest observations that each
#'   prediction uses; 50 by default.
#' @param ... Not used.
#' @return With `se.fit = FALSE`, a numeric vector of predictions; with
#'   `se.fit = TRUE`, a list with `fit` and `se.fit`.
#' @examples
#' set.seed(4)
#' n <- 150
#' sites <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
#' field <- t(chol(exp(-as.matrix(dist(sites[, 1:2])) / 0.3))) %*% rnorm(n)
#' sites$y <- 1 + 2 * sites$x + drop(field) + rnorm(n, sd = 0.2)
#' fit <- rsa(y ~ x, data = sites, coords = ~ east + north)
#' grid <- expand.grid(east = c(0.25, 0.75), north = c(0.25, 0.75), x = 0)
#' predict(fit, grid, coords = ~ east + north, se.fit = TRUE)
#' @export
predict.rsa <- function(object, newdata, coords, se.fit = FALSE,
                        neighbours = 50, ...) {
  se.fit <- check_flag(se.fit, "se.fit")
  neighbours <- check_count(neighbours, "neighbours", lower = 1)
  if (missing(newdata)) {
    x_new <- object$x
    sites <- object$coords
  } else {
    if (!is.data.frame(newdata)) {
      abort("`newdata` must be a data frame, not ", describe(newdata), ".")
    }
    if (missing(coords)) {
      abort("`coords` must give the sites of `newdata`.")
    }
    x_new <- rsa_new_design(object, newdata)
    sites <- rsa_coords(coords, newdata)
    for (j in 1:2) {
      check_finite_column(sites[, j], rownames(newdata),
                          paste0("`coords` column `", colnames(sites)[j], "`"))
    }
  }
  k <- min(neighbours, object$nobs)
  nearest <- FNN::get.knnx(object$coords, sites, k = k)$nn.index
  krige <- with_error_kind(vapply(seq_len(nrow(sites)), function(i) {
    krige_site(object, x_new[i, ], sites[i, ], nearest[i, ])
  }, numeric(2)), "numerical")
  if (!se.fit) return(krige[1, ])
  list(fit = krige[1, ], se.fit = sqrt(pmax(krige[2, ], 0)))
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
  x
}

# Prediction and kriging variance at one site from the observations in
# `near`.
krige_site <- function(object, x0, site, near) {
  local <- object$coords[near, , drop = FALSE]
  distances <- sqrt((local[, 1] - site[1])^2 + (local[, 2] - site[2])^2)
  cross <- object$sigmasq * exp(-distances / object$phi)
  covariance <- object$sigmasq * exp(-as.matrix(stats::dist(local)) /
                                       object$phi)
  diag(covariance) <- object$sigmasq + object$tausq
  factor <- chol(covariance)
  weights <- backsolve(factor, backsolve(factor, cross, transpose = TRUE))
  beta <- object$coefficients
  x_local <- object$x[near, , drop = FALSE]
  fit <- sum(x0 * beta) +
    sum(weights * (object$y[near] - drop(x_local %*% beta)))
  u <- x0 - drop(crossprod(x_local, weights))
  variance <- object$sigmasq - sum(cross * weights) +
    drop(crossprod(u, object$vcov %*% u))
  c(fit, variance)
}
