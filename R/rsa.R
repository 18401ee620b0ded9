#' Spatial regression by resampling stochastic approximation
#'
#' Fits the Gaussian spatial regression model
#' \deqn{y_i = x_i^\top \beta + w(s_i) + e_i,}{y_i = x_i' beta + w(s_i) + e_i,}
#' where \eqn{w} is a zero-mean Gaussian field with covariance
#' \eqn{\sigma^2 \exp(-d / \phi)}{sigmasq * exp(-d / phi)} between two
#' locations at distance \eqn{d}, and \eqn{e_i} is independent noise of
#' variance \eqn{\tau^2}{tausq} (the nugget), at the maximum of the
#' likelihood.
#'
#' The fit has two stages. First the resampling stochastic approximation
#' (RSA) estimator: each iteration draws `subsize` observations at random and
#' moves the parameters along the score of their Gaussian log-likelihood;
#' steps that are too long, or that leave the current bounds of the
#' parameters, restart it from random starting values with wider bounds. Its
#' cost does not grow with the number of observations, but it converges to
#' the root of the expected score of a subset, which for small subsets is not
#' the maximum of the full-data likelihood: on its own (`polish = FALSE`) it
#' is biased, by more the smaller `subsize` is.
#'
#' Then (`polish = TRUE`, the default) the RSA estimate is the start of a
#' maximisation of Vecchia's approximation of the full-data Gaussian
#' likelihood, as computed by the GpGp package: the sites are put in maxmin
#' order and every observation is conditioned on its `neighbours` nearest
#' predecessors. The coefficients are profiled out (their generalised least
#' squares estimate under the approximation) and the covariance parameters
#' are found by Fisher scoring on their log scale, for at most `max_iter`
#' iterations, until the gain a step promises falls below 1e-4. The
#' fit records the RSA estimate (`start`) and how the maximisation ended
#' (`polish`: iterations, whether it converged); it warns when it did not
#' converge. The Fisher information of the approximation gives the standard
#' errors of [summary.rsa()].
#'
#' The RSA estimator draws its starting values from a fixed box (each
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
#' `(t0 / t)^0.55`. The RSA estimates are the parameters after the last
#' iteration. Each iteration inverts a `subsize` by `subsize` covariance
#' matrix. As a start for the maximisation, 200 iterations on subsets of 40
#' are enough; on its own the estimator defaults to 1000 iterations on
#' subsets of 100.
#'
#' The model frame is built as [stats::lm()] builds it: `subset` and
#' `na.action` act on the rows of `data` and of `coords` alike, and factors
#' enter through their contrasts. The model always has an intercept: a
#' formula that removes it is refused, and so are collinear covariates and
#' non-finite values in the response, the covariates or the locations.
#'
#' @param formula A model formula, `response ~ covariates`. The model always
#'   has an intercept.
#' @param data A data frame holding the variables of `formula` and, when
#'   `coords` is a formula, the coordinates.
#' @param coords The locations: a one-sided formula naming the two
#'   coordinate columns of `data` (`~ x + y`), a numeric matrix with two
#'   columns or a data frame of two numeric columns, with one row per row of
#'   `data`.
#' @param subset An optional expression, evaluated in `data`, or an index
#'   vector that selects the rows to use, as in [stats::lm()].
#' @param na.action What to do with rows that hold missing values in the
#'   variables of `formula` or in `coords`: [stats::na.omit()] by default,
#'   which drops them (`print()` and `summary()` report how many).
#' @param contrasts An optional list of contrasts for factors, as in
#'   [stats::model.matrix()].
#' @param subsize The number of observations drawn in every RSA iteration;
#'   at most 40 by default when the fit is polished, 100 otherwise.
#' @param niter The number of RSA iterations; 200 by default when the fit is
#'   polished, 1000 otherwise.
#' @param t0 The number of RSA iterations with constant gains.
#' @param standardize Whether to standardise the data before the RSA
#'   estimation (see Details).
#' @param polish Whether to take the RSA estimate to the maximum of the
#'   Vecchia likelihood (see Details).
#' @param neighbours The number of neighbours of every observation in the
#'   Vecchia likelihood (also used by `logLik()` above 1000 observations and
#'   by the inference of a fit that is not polished).
#' @param max_iter The largest number of Fisher scoring iterations.
#' @return An object of class `"rsa"`: a list with `coefficients` (named
#'   after the model's terms), `phi` (the range), `sigmasq` (the partial
#'   sill), `tausq` (the nugget), `start` (the RSA estimate), `polish` (how
#'   the maximisation ended, or `NULL`), `vcov` and `covariance_vcov` (the
#'   covariances of the coefficients and of `phi`, `sigmasq`, `tausq`),
#'   `loglik`, `fitted.values`, `residuals`, the settings of the fit, and the
#'   model's terms, contrasts, response, design matrix and locations.
#' @references
#' Liang, F., Cheng, Y., Song, Q., Park, J. and Yang, P. (2013). A
#' resampling-based stochastic approximation method for analysis of large
#' geostatistical data. *Journal of the American Statistical Association*,
#' 108, 325--339.
#'
#' Vecchia, A. V. (1988). Estimation and model identification for
#' continuous spatial processes. *Journal of the Royal Statistical Society,
#' Series B*, 50, 297--312.
#'
#' Guinness, J. (2018). Permutation and grouping methods for sharpening
#' Gaussian process approximations. *Technometrics*, 60, 415--429.
#' @seealso [rsa-methods] for the methods of the fit, [summary.rsa()] and
#'   [predict.rsa()].
#' @examples
#' set.seed(1)
#' n <- 150
#' sites <- data.frame(east = runif(n, 0, 2000), north = runif(n, 0, 2000),
#'                     x = rnorm(n))
#' field <- t(chol(4 * exp(-as.matrix(dist(sites[, 1:2])) / 300))) %*% rnorm(n)
#' sites$y <- 50 + 3 * sites$x + drop(field) + rnorm(n)
#' fit <- rsa(y ~ x, data = sites, coords = ~ east + north)
#' fit
#' summary(fit)
#' # The RSA estimate alone, from which the maximisation started:
#' unlist(fit$start)
#' @export
rsa <- function(formula, data, coords, subset, na.action = stats::na.omit,
                contrasts = NULL, subsize = NULL, niter = NULL, t0 = 100,
                standardize = TRUE, polish = TRUE, neighbours = 30,
                max_iter = 40) {
  if (!inherits(formula, "formula") || length(formula) != 3) {
    abort("`formula` must be a two-sided model formula (response ~ ",
          "covariates), not ", describe(formula), ".")
  }
  if (!is.data.frame(data)) {
    abort("`data` must be a data frame, not ", describe(data), ".")
  }
  polish <- check_flag(polish, "polish")
  standardize <- check_flag(standardize, "standardize")
  rsa_check_intercept(formula, data)
  frame <- rsa_frame(match.call(), parent.frame(), rsa_coords(coords, data))
  model <- rsa_model(formula, frame, contrasts)
  n <- length(model$y)
  subsize <- rsa_subsize(subsize, n, polish)
  niter <- check_count(if (is.null(niter)) if (polish) 200 else 1000 else niter,
                       "niter", lower = 1)
  t0 <- check_count(t0, "t0", lower = 0)
  neighbours <- check_count(neighbours, "neighbours", lower = 1)
  max_iter <- check_count(max_iter, "max_iter", lower = 1)

  start <- rsa_estimate(model, subsize, t0, niter, standardize)
  fit <- with_error_kind(if (polish) {
    vecchia_fit(model$y, model$x, model$coords, start, neighbours, max_iter)
  } else {
    vecchia_at(model$y, model$x, model$coords, start, neighbours)
  }, "numerical")
  if (polish && !fit$polish$converged) {
    varnholt_warn(paste("the maximisation of the Vecchia likelihood did not",
                        "converge in {max_iter} iterations; the estimates",
                        "may not be at the maximum."))
  }
  rsa_object(model, start, fit, polish,
             list(call = match.call(), subsize = subsize, niter = niter,
                  t0 = t0, standardize = standardize, neighbours = neighbours))
}

rsa_subsize <- function(subsize, n, polish) {
  if (is.null(subsize)) return(min(n, if (polish) 40L else 100L))
  subsize <- check_count(subsize, "subsize", lower = 1)
  if (subsize > n) {
    abort("`subsize` must not exceed the number of observations (", n,
          "), not ", subsize, ".")
  }
  subsize
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    abort("`", arg, "` must be TRUE or FALSE, not ", describe(x), ".")
  }
  x
}

# The RSA estimate in the units of the data.
rsa_estimate <- function(model, subsize, t0, niter, standardize) {
  covariates <- model$x[, -1, drop = FALSE]
  scaling <- rsa_scaling(model$y, covariates, model$coords, standardize)
  native <- rsa_call(scaling$apply(model$y, covariates, model$coords),
                     length(model$y), subsize, t0, niter)
  estimates <- scaling$back(native)
  names(estimates$coefficients) <- colnames(model$x)
  estimates
}

rsa_object <- function(model, start, fit, polish, settings) {
  beta <- if (polish) fit$beta else start$coefficients
  names(beta) <- colnames(model$x)
  vcov <- fit$beta_vcov
  dimnames(vcov) <- list(names(beta), names(beta))
  fitted <- drop(model$x %*% beta)
  loglik <- rsa_loglik(model, beta, fit, polish)
  structure(
    c(list(coefficients = beta, phi = fit$phi, sigmasq = fit$sigmasq,
           tausq = fit$tausq, start = start,
           polish = if (polish) fit$polish, vcov = vcov,
           covariance_vcov = fit$covariance_vcov, loglik = loglik,
           fitted.values = fitted, residuals = model$y - fitted,
           nobs = length(model$y)),
      settings,
      model[c("terms", "contrasts", "xlevels", "na.action", "y", "x",
              "coords")]),
    class = "rsa"
  )
}

# The log-likelihood at the estimates: exact up to exact_loglik_limit
# observations, else the Vecchia approximation.
rsa_loglik <- function(model, beta, fit, polish) {
  n <- length(model$y)
  if (n <= exact_loglik_limit) {
    value <- spatial_loglik(model$y, model$x, model$coords, beta, fit$phi,
                            fit$sigmasq, fit$tausq)
    return(structure(value, method = "exact"))
  }
  value <- if (polish) fit$polish$loglik else fit$vecchia_loglik
  structure(value, method = "Vecchia")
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
      spread <- unname(spread)
      centre <- unname(centre)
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
  with_error_kind(
    .Call("_Varnholt_RSAarma", as.double(matrix), ncol(matrix), n, subsize,
          t0, niter, 0L, PACKAGE = "Varnholt"),
    rsa_error_kind)
}

# The estimator's own refusals of an argument ("RSAarma: niter must ...");
# an iteration that no step let pass, which did not settle; else a failure
# of the matrix library, numerical.
rsa_error_kind <- function(e) {
  message <- conditionMessage(e)
  if (grepl("^RSAarma: [a-z0-9]+ must", message)) return("argument")
  if (grepl("was truncated more than", message, fixed = TRUE)) {
    return("convergence")
  }
  "numerical"
}

