#' Spatial regression by resampling stochastic approximation
#'
#' Fits the Gaussian spatial regression model
#' \deqn{y_i = x_i^\top \beta + w(s_i) + e_i,}{y_i = x_i' beta + w(s_i) + e_i,}
#' where \eqn{w} is a zero-mean Gaussian field with covariance
#' \eqn{\sigma^2 \exp(-d / \phi)}{sigmasq * exp(-d / phi)} between two
#' locations at distance \eqn{d}, and \eqn{e_i} is independent noise of
#' variance \eqn{\tau^2}{tausq} (the nugget). Each iteration draws `subsize`
#' observations at random and moves the parameters along the score of their
#' Gaussian log-likelihood; steps that are too long, or that leave the
#' current bounds of the parameters, restart the estimation from random
#' starting values with wider bounds.
#'
#' The estimator draws its starting values from a fixed box (each
#' coefficient in \[-2, 2\], \eqn{\log\phi}{log(phi)} in \[0, 4\],
#' \eqn{\log\sigma^2}{log(sigmasq)} and \eqn{\log\tau^2}{log(tausq)} in
#' \[-2, 2\]) and uses fixed gains, so it suits data on the scale of that
#' box. With `standardize = TRUE` (the default) `rsa()` therefore centres
#' the response and every covariate and divides them by their standard
#' deviations, and divides both coordinates by one twentieth of the diagonal
#' of the locations' bounding box (which keeps distances in proportion), and
#' maps the estimates back to the units of the data. With
#' `standardize = FALSE` the data go to the estimator as they are; data far
#' from the scale of the box can then make it restart without end (it stops
#' with an error after 10000 restarts in a row) or end far from the
#' maximum of the likelihood.
#'
#' The gains are 0.01 for the step and 100 for the largest step length
#' during the first `t0` iterations, then fall as `t0 / t` and
#' `(t0 / t)^0.55`. The estimates are the parameters after the last
#' iteration. The default `subsize`, `niter` and `t0` work on a few hundred
#' standardised observations; each iteration inverts a `subsize` by
#' `subsize` covariance matrix.
#'
#' @param formula A model formula, `response ~ covariates`. The model always
#'   has an intercept.
#' @param data A data frame holding the variables of `formula` and, when
#'   `coords` is a formula, the coordinates.
#' @param coords The locations: a one-sided formula naming the two
#'   coordinate columns of `data` (`~ x + y`), or a numeric matrix with two
#'   columns and one row per row of `data`.
#' @param subsize The number of observations drawn in every iteration;
#'   `min(nrow(data), 100)` by default.
#' @param niter The number of iterations.
#' @param t0 The number of iterations with constant gains.
#' @param standardize Whether to standardise the data before the estimation
#'   (see Details).
#' @return An object of class `"rsa"`: a list with `coefficients` (named
#'   after the model's terms), `phi` (the range), `sigmasq` (the partial
#'   sill), `tausq` (the nugget), the settings of the fit, and the model's
#'   response, design matrix and locations.
#' @seealso [rsa-methods] for `print()`, `coef()`, `phi()`, `sigmasq()`,
#'   `tausq()` and `logLik()`.
#' @examples
#' set.seed(1)
#' n <- 150
#' sites <- data.frame(east = runif(n, 0, 2000), north = runif(n, 0, 2000),
#'                     x = rnorm(n))
#' field <- t(chol(4 * exp(-as.matrix(dist(sites[, 1:2])) / 300))) %*% rnorm(n)
#' sites$y <- 50 + 3 * sites$x + drop(field) + rnorm(n)
#' fit <- rsa(y ~ x, data = sites, coords = ~ east + north)
#' fit
#' coef(fit)
#' c(phi = phi(fit), sigmasq = sigmasq(fit), tausq = tausq(fit))
#' @export
rsa <- function(formula, data, coords, subsize = NULL, niter = 1000,
                t0 = 100, standardize = TRUE) {
  if (!inherits(formula, "formula") || length(formula) != 3) {
    abort("`formula` must be a two-sided model formula (response ~ ",
          "covariates), not ", describe(formula), ".")
  }
  if (!is.data.frame(data)) {
    abort("`data` must be a data frame, not ", describe(data), ".")
  }
  model <- rsa_model(formula, data)
  locations <- rsa_coords(coords, data)
  n <- length(model$y)
  if (n < 2) {
    abort("`data` must hold at least two observations, not ", n, ".")
  }
  subsize <- if (is.null(subsize)) {
    min(n, 100L)
  } else {
    check_count(subsize, "subsize", lower = 1)
  }
  if (subsize > n) {
    abort("`subsize` must not exceed the number of observations (", n,
          "), not ", subsize, ".")
  }
  niter <- check_count(niter, "niter", lower = 1)
  t0 <- check_count(t0, "t0", lower = 0)
  if (!is.logical(standardize) || length(standardize) != 1 ||
      is.na(standardize)) {
    abort("`standardize` must be TRUE or FALSE, not ", describe(standardize),
          ".")
  }

  covariates <- model$x[, -1, drop = FALSE]
  scaling <- rsa_scaling(model$y, covariates, locations, standardize)
  native <- rsa_call(scaling$apply(model$y, covariates, locations), n,
                     subsize, t0, niter)
  estimates <- scaling$back(native)
  names(estimates$coefficients) <- colnames(model$x)

  structure(
    c(estimates,
      list(call = match.call(), nobs = n, subsize = subsize, niter = niter,
           t0 = t0, standardize = standardize, terms = model$terms,
           y = model$y, x = model$x, coords = locations)),
    class = "rsa"
  )
}

rsa_model <- function(formula, data) {
  terms <- stats::terms(formula, data = data)
  attr(terms, "intercept") <- 1L
  frame <- tryCatch(
    stats::model.frame(terms, data = data, na.action = stats::na.fail),
    error = function(e) {
      abort("`formula` could not be evaluated in `data`: ",
            conditionMessage(e))
    }
  )
  y <- stats::model.response(frame)
  if (!is.numeric(y) || !is.null(dim(y))) {
    abort("`formula` must have a numeric response.")
  }
  x <- stats::model.matrix(terms, frame)
  attr(x, "assign") <- NULL
  attr(x, "contrasts") <- NULL
  constant <- which(apply(x[, -1, drop = FALSE], 2, stats::var) == 0)
  if (length(constant) > 0) {
    abort("`formula` has a covariate that does not vary, `",
          colnames(x)[-1][constant[1]], "`: it cannot be told apart from the ",
          "intercept.")
  }
  list(y = as.double(y), x = x, terms = terms)
}

rsa_coords <- function(coords, data) {
  if (inherits(coords, "formula")) {
    if (length(coords) != 2 || length(all.vars(coords)) != 2) {
      abort("`coords` given as a formula must be one-sided and name two ",
            "columns of `data` (~ x + y).")
    }
    vars <- all.vars(coords)
    missing <- setdiff(vars, names(data))
    if (length(missing) > 0) {
      abort("`coords` names `", missing[1], "`, which is not a column of ",
            "`data`.")
    }
    coords <- as.matrix(data[vars])
  }
  if (!is.numeric(coords) || !is.matrix(coords) || ncol(coords) != 2) {
    abort("`coords` must be a one-sided formula naming two columns of ",
          "`data`, or a numeric matrix with two columns, not ",
          describe(coords), ".")
  }
  if (nrow(coords) != nrow(data)) {
    abort("`coords` must have one row per row of `data` (", nrow(data),
          "), not ", nrow(coords), ".")
  }
  if (!all(is.finite(coords))) {
    abort("`coords` must hold finite numbers only.")
  }
  storage.mode(coords) <- "double"
  coords
}

# How the data go to the estimator and the estimates come back: identity,
# or centring and scaling of response and covariates with one scale for
# both coordinates.
rsa_scaling <- function(y, covariates, locations, standardize) {
  k <- ncol(covariates)
  if (!standardize) {
    centre <- c(0, rep(0, k))
    spread <- c(1, rep(1, k))
    unit <- 1
  } else {
    centre <- c(mean(y), colMeans(covariates))
    spread <- c(stats::sd(y), apply(covariates, 2, stats::sd))
    if (spread[1] == 0) {
      abort("`formula` has a response that does not vary.")
    }
    unit <- sqrt(sum(apply(locations, 2, function(v) diff(range(v)))^2)) / 20
    if (unit == 0) unit <- 1
  }
  list(
    apply = function(y, covariates, locations) {
      cbind(locations / unit, (y - centre[1]) / spread[1],
            sweep(sweep(covariates, 2, centre[-1]), 2, spread[-1], "/"))
    },
    back = function(native) {
      b <- drop(native$pbeta)
      slopes <- spread[1] * b[-1] / spread[-1]
      list(
        coefficients = c(centre[1] + spread[1] * b[1] -
                           sum(slopes * centre[-1]), slopes),
        phi = native$pPhi * unit,
        sigmasq = native$pSigmasq * spread[1]^2,
        tausq = native$pTausq * spread[1]^2
      )
    }
  )
}

rsa_call <- function(matrix, n, subsize, t0, niter) {
  .Call("_Varnholt_RSAarma", as.double(matrix), ncol(matrix), n, subsize,
        t0, niter, 0L, PACKAGE = "Varnholt")
}

#' Methods for RSA fits
#'
#' `coef()` returns the regression coefficients, named after the model's
#' terms; `phi()`, `sigmasq()` and `tausq()` return the range, the partial
#' sill and the nugget of the exponential covariance
#' \eqn{\sigma^2 \exp(-d/\phi) + \tau^2 1\{d = 0\}}{sigmasq * exp(-d / phi)
#' + tausq * (d == 0)}. `logLik()` returns the Gaussian log-likelihood of
#' all the observations at the estimates (this builds the full covariance
#' matrix, of order `nobs`).
#'
#' @param x,object An object of class `"rsa"`, as returned by [rsa()].
#' @param ... Not used.
#' @return `coef()`: a named numeric vector. `phi()`, `sigmasq()`,
#'   `tausq()`: a number. `logLik()`: an object of class `"logLik"`.
#'   `print()`: `x`, invisibly.
#' @examples
#' set.seed(2)
#' n <- 100
#' sites <- data.frame(east = runif(n, 0, 10), north = runif(n, 0, 10))
#' field <- t(chol(exp(-as.matrix(dist(sites)) / 2))) %*% rnorm(n)
#' sites$y <- 1 + drop(field) + rnorm(n, sd = 0.5)
#' fit <- rsa(y ~ 1, data = sites, coords = ~ east + north)
#' coef(fit)
#' phi(fit)
#' sigmasq(fit)
#' tausq(fit)
#' logLik(fit)
#' @name rsa-methods
NULL

#' @rdname rsa-methods
#' @export
print.rsa <- function(x, ...) {
  cat(sprintf(
    "RSA fit of %s: %d observations, subsets of %d, %d iterations%s\n",
    deparse1(stats::formula(x$terms)), x$nobs, x$subsize, x$niter,
    if (x$standardize) " (standardised)" else ""
  ))
  cat("\nCoefficients:\n")
  print(signif(x$coefficients, 5))
  cat("\nCovariance sigmasq * exp(-d / phi) + tausq * (d == 0):\n")
  print(signif(c(phi = x$phi, sigmasq = x$sigmasq, tausq = x$tausq), 5))
  invisible(x)
}

#' @rdname rsa-methods
#' @export
coef.rsa <- function(object, ...) {
  object$coefficients
}

#' @rdname rsa-methods
#' @export
phi <- function(object, ...) UseMethod("phi")

#' @rdname rsa-methods
#' @export
phi.rsa <- function(object, ...) c(phi = object$phi)

#' @rdname rsa-methods
#' @export
sigmasq <- function(object, ...) UseMethod("sigmasq")

#' @rdname rsa-methods
#' @export
sigmasq.rsa <- function(object, ...) c(sigmasq = object$sigmasq)

#' @rdname rsa-methods
#' @export
tausq <- function(object, ...) UseMethod("tausq")

#' @rdname rsa-methods
#' @export
tausq.rsa <- function(object, ...) c(tausq = object$tausq)

#' @rdname rsa-methods
#' @export
logLik.rsa <- function(object, ...) {
  value <- spatial_loglik(object$y, object$x, object$coords,
                          object$coefficients, object$phi, object$sigmasq,
                          object$tausq)
  structure(value, df = length(object$coefficients) + 3, nobs = object$nobs,
            class = "logLik")
}

spatial_loglik <- function(y, x, coords, beta, phi, sigmasq, tausq) {
  d <- as.matrix(stats::dist(coords))
  covariance <- sigmasq * exp(-d / phi)
  diag(covariance) <- sigmasq + tausq
  factor <- tryCatch(chol(covariance), error = function(e) NULL)
  if (is.null(factor)) return(-Inf)
  z <- backsolve(factor, y - drop(x %*% beta), transpose = TRUE)
  -sum(log(diag(factor))) - sum(z^2) / 2 - length(y) * log(2 * pi) / 2
}
