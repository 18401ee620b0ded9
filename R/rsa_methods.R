#' Methods for RSA fits
#'
#' `coef()` returns the regression coefficients, named after the model's
#' terms; `phi()`, `sigmasq()` and `tausq()` return the range, the partial
#' sill and the nugget of the covariance, by default the exponential
#' \eqn{\sigma^2 \exp(-d/\phi) + \tau^2 1\{d = 0\}}{sigmasq * exp(-d / phi)
#' + tausq * (d == 0)} (see [rsa()] for the Matern family and the sphere;
#' `fit$covariance$parameters` holds all the parameters, with the
#' smoothness). `vcov()` is the covariance matrix of the
#' coefficients, the inverse of \eqn{X^\top \Sigma^{-1} X}{X' Sigma^-1 X}
#' with \eqn{\Sigma}{Sigma} the covariance of the likelihood maximised at
#' the estimates: exact up to 500 observations, Vecchia's approximation
#' above. `sigma()` is the standard deviation of one observation about
#' the mean, \eqn{\sqrt{\sigma^2 + \tau^2}}{sqrt(sigmasq + tausq)} (the
#' `sigma` of [nlme::gls()] with a nugget).
#'
#' `confint()` gives Wald intervals: for the coefficients from `vcov()`, and
#' for `phi`, `sigmasq`, `tausq` (and the Matern `smoothness`) on their log
#' scale, from the Fisher information of the covariance parameters, mapped
#' back by the exponential (so they are never negative and not symmetric
#' about the estimate). A parameter held `fixed` has the interval of its
#' value alone.
#' Profile intervals are not offered. An interval is `NA` where the
#' information is singular (see [summary.rsa()]).
#'
#' `formula()` is the model formula given to [rsa()], `model.matrix()` the
#' design matrix of the observations used, with the columns of `coef()`.
#'
#' `logLik()` is the Gaussian log-likelihood of all the observations at the
#' estimates, computed when the model is fitted: exactly (from a Cholesky
#' factor of the full covariance matrix) up to 2000 observations (at the
#' exact maximum up to 500, at the Vecchia maximum above), and as
#' Vecchia's approximation with the fit's `neighbours` above that; its
#' attribute `"method"` says which. It counts the coefficients and the
#' covariance parameters that were estimated (not those held `fixed`) as its
#' degrees of freedom, so `AIC()` and `BIC()`
#' follow. `fitted()` is \eqn{X\hat\beta}{X beta}, the estimated mean, and
#' `residuals()` the response minus it; with `na.action = na.exclude` both
#' are padded with `NA` for the rows that were dropped.
#'
#' @param x,object An object of class `"rsa"`, as returned by [rsa()].
#' @param parm The parameters to give intervals for: names or numbers
#'   among the coefficients followed by `phi`, `sigmasq`, `tausq` (and
#'   `smoothness`); all by default.
#' @param level The coverage of the intervals.
#' @param ... Not used.
#' @return `coef()`: a named numeric vector. `phi()`, `sigmasq()`,
#'   `tausq()`: a number. `vcov()`: a matrix. `logLik()`: an object of class
#'   `"logLik"`. `nobs()`: the number of observations used. `fitted()`,
#'   `residuals()`: numeric vectors. `sigma()`: a number. `confint()`: a
#'   matrix with one row per parameter and the lower and upper limits as
#'   columns. `formula()`: a formula. `model.matrix()`: a matrix.
#'   `print()`: `x`, invisibly.
#' @examples
#' set.seed(2)
#' n <- 100
#' sites <- data.frame(east = runif(n, 0, 10), north = runif(n, 0, 10))
#' field <- t(chol(exp(-as.matrix(dist(sites)) / 2))) %*% rnorm(n)
#' sites$y <- 1 + drop(field) + rnorm(n, sd = 0.5)
#' fit <- rsa(y ~ 1, data = sites, coords = ~ east + north)
#' coef(fit)
#' c(phi(fit), sigmasq(fit), tausq(fit))
#' vcov(fit)
#' confint(fit)
#' sigma(fit)
#' formula(fit)
#' logLik(fit)
#' AIC(fit)
#' head(residuals(fit))
#' @name rsa-methods
NULL

#' @rdname rsa-methods
#' @export
print.rsa <- function(x, ...) {
  cat(sprintf("Spatial regression %s: %d observations\n",
              deparse1(stats::formula(x)), x$nobs))
  cat(rsa_fit_line(x), "\n", sep = "")
  cat("\nCoefficients:\n")
  print(signif(x$coefficients, 5))
  cat("\nCovariance ", covariance_label(x$covariance), ":\n", sep = "")
  print(signif(covariance_estimates(x), 5))
  rsa_print_dropped(x)
  invisible(x)
}

rsa_fit_line <- function(x) {
  paste0(rsa_stage_line(x), if (rsa_singular(x)) {
    "; Fisher information singular (standard errors NA)"
  })
}

rsa_stage_line <- function(x) {
  start <- sprintf("RSA: subsets of %d, %d iterations%s", x$subsize,
                   x$niter, if (x$standardize) " (standardised)" else "")
  if (is.null(x$polish)) {
    return(paste0(start, "; not polished (biased for small subsets)"))
  }
  if (identical(x$polish$likelihood, "exact")) {
    return(sprintf("%s; exact likelihood %s %d quasi-Newton iterations, from the maximum of its Vecchia approximation (%d neighbours, %d Fisher scoring iterations)",
                   start, if (x$polish$converged) {
                     "maximised in"
                   } else {
                     "maximisation NOT converged after"
                   }, x$polish$exact_iterations, x$polish$neighbours,
                   x$polish$iterations))
  }
  if (!x$polish$converged) {
    return(sprintf("%s; Vecchia likelihood (%d neighbours): maximisation NOT converged after %d Fisher scoring iterations",
                   start, x$polish$neighbours, x$polish$iterations))
  }
  sprintf("%s; Vecchia likelihood (%d neighbours) maximised in %d Fisher scoring iterations",
          start, x$polish$neighbours, x$polish$iterations)
}

rsa_singular <- function(x) {
  anyNA(standard_errors(x$vcov)) ||
    anyNA(standard_errors(x$covariance_vcov))
}

rsa_print_dropped <- function(x) {
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
}

#' @rdname rsa-methods
#' @export
coef.rsa <- function(object, ...) {
  object$coefficients
}

#' @rdname rsa-methods
#' @export
vcov.rsa <- function(object, ...) {
  object$vcov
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
  structure(as.numeric(object$loglik),
            df = length(object$coefficients) + covariance_df(object$covariance),
            nobs = object$nobs,
            method = attr(object$loglik, "method"), class = "logLik")
}

#' @rdname rsa-methods
#' @export
nobs.rsa <- function(object, ...) object$nobs

#' @rdname rsa-methods
#' @export
fitted.rsa <- function(object, ...) {
  stats::napredict(object$na.action, object$fitted.values)
}

#' @rdname rsa-methods
#' @export
residuals.rsa <- function(object, ...) {
  stats::naresid(object$na.action, object$residuals)
}

#' @rdname rsa-methods
#' @importFrom stats sigma
#' @export
sigma.rsa <- function(object, ...) sqrt(object$sigmasq + object$tausq)

#' @rdname rsa-methods
#' @importFrom stats formula
#' @export
formula.rsa <- function(x, ...) x$formula

#' @rdname rsa-methods
#' @importFrom stats model.matrix
#' @export
model.matrix.rsa <- function(object, ...) object$x

#' @rdname rsa-methods
#' @export
confint.rsa <- function(object, parm, level = 0.95, ...) {
  level <- check_level(level)
  estimate <- c(object$coefficients, covariance_estimates(object))
  k <- length(object$coefficients)
  covariance <- estimate[-seq_len(k)]
  se <- c(standard_errors(object$vcov),
          standard_errors(object$covariance_vcov) / covariance)
  z <- stats::qnorm((1 + level) / 2)
  log_scale <- seq_along(estimate) > k
  centre <- estimate
  centre[log_scale] <- log(estimate[log_scale])
  limits <- cbind(centre - z * se, centre + z * se)
  limits[log_scale, ] <- exp(limits[log_scale, ])
  dimnames(limits) <- list(names(estimate),
                           paste(format(100 * c(1 - level, 1 + level) / 2,
                                        trim = TRUE, scientific = FALSE,
                                        digits = 3), "%"))
  if (missing(parm)) return(limits)
  rows <- if (is.character(parm)) match(parm, names(estimate)) else parm
  if (anyNA(rows) || any(rows < 1 | rows > length(estimate))) {
    varnholt_abort("{.arg parm} must name or number parameters among {.val {names(estimate)}}.")
  }
  limits[rows, , drop = FALSE]
}

#' Summary of an RSA fit
#'
#' The coefficients with their standard errors, z values and two-sided p
#' values (from the normal distribution), and the covariance parameters
#' with their standard errors. All of them come from the Fisher information
#' of the likelihood the fit maximised (exact up to 500 observations,
#' Vecchia's approximation above) at the estimates; the
#' standard errors of the covariance parameters (with the smoothness of the
#' Matern family) follow from the information of their logarithms by the
#' delta method, and are zero for a parameter held `fixed`. For a fit
#' that is not polished they describe the likelihood at the RSA estimate,
#' which is not its maximum.
#'
#' A standard error is `NA` when the Fisher information is singular at the
#' estimates, which happens when a parameter is at the edge of its range
#' (most often a nugget or a range near zero) or when the data cannot tell
#' two parameters apart; `rsa()` then warns, and `print()` of the summary
#' says so under the table. The coefficients are estimated by maximum
#' likelihood; REML is not offered, since GpGp's Vecchia likelihood, which
#' the fit maximises above 500 observations, has no restricted form.
#'
#' @param object An object of class `"rsa"`, as returned by [rsa()].
#' @param x An object of class `"summary.rsa"`.
#' @param ... Not used.
#' @return `summary()`: an object of class `"summary.rsa"`, a list with the
#'   matrices `coefficients` (Estimate, Std. Error, z value, Pr(>|z|)) and
#'   `covariance` (Estimate, Std. Error), `loglik`, `aic`, and what
#'   `print()` reports about the fit. `print()`: `x`, invisibly.
#' @examples
#' set.seed(3)
#' n <- 120
#' sites <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
#' field <- t(chol(exp(-as.matrix(dist(sites[, 1:2])) / 0.2))) %*% rnorm(n)
#' sites$y <- 2 - sites$x + drop(field) + rnorm(n, sd = 0.3)
#' summary(rsa(y ~ x, data = sites, coords = ~ east + north))
#' @export
summary.rsa <- function(object, ...) {
  estimate <- object$coefficients
  se <- standard_errors(object$vcov)
  z <- estimate / se
  coefficients <- cbind(Estimate = estimate, `Std. Error` = se,
                        `z value` = z, `Pr(>|z|)` = 2 * stats::pnorm(-abs(z)))
  covariance <- cbind(
    Estimate = covariance_estimates(object),
    `Std. Error` = standard_errors(object$covariance_vcov)
  )
  structure(
    list(call = object$call, coefficients = coefficients,
         covariance = covariance, loglik = stats::logLik(object),
         aic = stats::AIC(object), nobs = object$nobs,
         fit_line = rsa_fit_line(object), na.action = object$na.action,
         singular = rsa_singular(object),
         covariance_label = covariance_label(object$covariance)),
    class = "summary.rsa"
  )
}

#' @rdname summary.rsa
#' @export
print.summary.rsa <- function(x, ...) {
  cat("Call:\n", deparse1(x$call), "\n\n", x$fit_line, "\n\n", sep = "")
  cat("Coefficients:\n")
  stats::printCoefmat(x$coefficients, signif.legend = FALSE)
  cat("\nCovariance ", x$covariance_label, ":\n", sep = "")
  print(signif(x$covariance, 4))
  if (isTRUE(x$singular)) {
    cat("(Standard errors are NA where the Fisher information is singular at the",
        "estimates:\n a parameter at the edge of its range, such as a nugget",
        "or a range near zero,\n or one the data do not identify.)\n")
  }
  cat(sprintf("\n%d observations; log-likelihood %.3f (%s), df %d, AIC %.2f\n",
              x$nobs, as.numeric(x$loglik), attr(x$loglik, "method"),
              attr(x$loglik, "df"), x$aic))
  rsa_print_dropped(x)
  invisible(x)
}

# The square roots of the variances on the diagonal; NA where a variance is
# missing or negative (a singular information).
standard_errors <- function(covariance) {
  variance <- diag(covariance)
  ok <- !is.na(variance) & variance >= 0
  ifelse(ok, sqrt(abs(variance)), NA_real_)
}
