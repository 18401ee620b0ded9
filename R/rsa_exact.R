# Exact maximum likelihood for fits of up to exact_fit_limit
# observations. From the maximum of Vecchia's approximation, the exact
# Gaussian log-likelihood, with the coefficients profiled out (their GLS
# estimate), is maximised over the logarithms of the free covariance
# parameters: a quasi-Newton iteration whose metric starts as the
# approximation's Fisher information, which is close to the exact one, and
# is refined by BFGS updates from the exact gradients. The covariance
# functions and parameters are GpGp's, as in the approximation
# (R/rsa_covariance.R), on the same standardised data.
#
# Each gradient costs a Cholesky factor and an inverse of order n; the
# Fisher information for the standard errors, computed once at the maximum,
# one product of order n per shape parameter (range, smoothness).

# Up to exact_loglik_limit observations logLik() is exact; above it, the
# Vecchia approximation. Up to exact_fit_limit the fit maximises the exact
# likelihood; between the two it is the Vecchia maximum, whose exact
# log-likelihood costs one Cholesky factor. The exact maximisation costs
# a few gradients and an information of order n^3 each: one to two times
# the Vecchia fit's time at 500 observations, six to ten at 1000, 20 to 60
# at 2000 (bench/rsa_exact.R), for a gain of a few thousandths to a few
# tenths of a log-likelihood unit over the Vecchia maximum.
exact_loglik_limit <- 2000L
exact_fit_limit <- 500L

# The Vecchia stage's tolerance on the predicted gain of a step when the
# exact maximisation follows and finishes the work.
vecchia_tol_before_exact <- 1e-2

# The data of the exact likelihood: response, design, the sites as the
# covariance sees them (3-d unit vectors on the sphere) and GpGp's
# covariance function and its derivatives.
exact_setup <- function(y, x, coords, covariance) {
  covfun <- gpgp_covfun(covariance$kind)
  list(y = y, x = x, sites = site_geometry(covariance, coords),
       covfun = getExportedValue("GpGp", covfun),
       derivatives = getExportedValue("GpGp", paste0("d_", covfun)))
}

# The profiled exact log-likelihood at GpGp's parameters `parms`, with the
# GLS coefficients and what the gradient needs; NULL where the covariance
# matrix is not positive definite.
exact_state <- function(setup, parms) {
  if (!all(is.finite(parms)) || any(parms < 0)) return(NULL)
  factor <- tryCatch(chol(setup$covfun(parms, setup$sites)),
                     error = function(e) NULL)
  if (is.null(factor)) return(NULL)
  xw <- backsolve(factor, setup$x, transpose = TRUE)
  yw <- backsolve(factor, setup$y, transpose = TRUE)
  decomposition <- qr(xw)
  z <- qr.resid(decomposition, yw)
  loglik <- -sum(log(diag(factor))) - sum(z^2) / 2 -
    length(z) * log(2 * pi) / 2
  if (!is.finite(loglik)) return(NULL)
  list(parms = parms, loglik = loglik, factor = factor, whitened = z,
       betahat = qr.coef(decomposition, yw), betainfo = crossprod(xw))
}

# The gradient in GpGp's parameters: with u = Sigma^-1 r, the derivative in
# parameter k is -tr(Sigma^-1 dSigma_k) / 2 + u' dSigma_k u / 2 (the
# coefficients are at their maximum, so their own change does not count).
exact_score <- function(setup, state) {
  state$inverse <- chol2inv(state$factor)
  state$dsigma <- setup$derivatives(state$parms, setup$sites)
  u <- backsolve(state$factor, state$whitened)
  state$grad <- vapply(seq_len(dim(state$dsigma)[3]), function(k) {
    d <- state$dsigma[, , k]
    (sum(u * (d %*% u)) - sum(state$inverse * d)) / 2
  }, numeric(1))
  state
}

# The Fisher information in GpGp's parameters, tr(W_k W_l) / 2 with
# W_k = Sigma^-1 dSigma_k. GpGp's first parameter is the variance, which
# scales all of Sigma, and its last the nugget's ratio to it, which enters
# as variance times the identity: their W are known without a product.
exact_information <- function(state) {
  q <- length(state$parms)
  variance <- state$parms[1]
  w <- lapply(seq_len(q), function(k) {
    if (k == 1) return(diag(nrow(state$inverse)) / variance)
    if (k == q) return(variance * state$inverse)
    state$inverse %*% state$dsigma[, , k]
  })
  info <- matrix(0, q, q)
  for (k in seq_len(q)) {
    for (l in k:q) {
      info[k, l] <- info[l, k] <- sum(w[[k]] * t(w[[l]])) / 2
    }
  }
  info
}

# The metric's BFGS update from a step and the fall of the gradient along
# it; skipped where the fall does not show curvature (y's <= 0).
secant_update <- function(metric, step, fall) {
  curvature <- sum(fall * step)
  if (!(curvature > 0)) return(metric)
  pushed <- drop(metric %*% step)
  metric + outer(fall, fall) / curvature -
    outer(pushed, pushed) / sum(step * pushed)
}

# Quasi-Newton ascent from log-parameters theta with the given metric
# (the information of theta); stops when the step's predicted gain,
# step . gradient, falls below tol.
exact_scoring <- function(setup, theta, metric, covariance, max_iter,
                          tol = 1e-7) {
  kind <- covariance$kind
  fixed <- covariance$fixed
  free <- names(theta)
  at <- function(theta) {
    exact_state(setup, to_gpgp(kind, parameters_at(theta, fixed, kind)))
  }
  scored <- function(state, theta) {
    state <- exact_score(setup, state)
    j <- theta_jacobian(kind, parameters_at(theta, fixed, kind), free)
    state$theta_grad <- drop(crossprod(j, state$grad))
    state
  }
  current <- at(theta)
  if (is.null(current)) return(NULL)
  current <- scored(current, theta)
  for (iter in 0:max_iter) {
    grad <- current$theta_grad
    step <- scoring_step(metric, grad)
    if (sum(step * grad) < tol) {
      return(list(theta = theta, state = current, iterations = iter,
                  converged = TRUE))
    }
    if (iter == max_iter) break
    candidate <- NULL
    for (halving in 0:20) {
      candidate <- at(theta + step)
      if (!is.null(candidate) && candidate$loglik >= current$loglik) break
      candidate <- NULL
      step <- step / 2
    }
    if (is.null(candidate)) break
    candidate <- scored(candidate, theta + step)
    metric <- secant_update(metric, step, grad - candidate$theta_grad)
    theta <- theta + step
    current <- candidate
  }
  list(theta = theta, state = current, iterations = iter, converged = FALSE)
}

# The exact maximum from the Vecchia fit `vecchia` (of vecchia_fit(), in
# the same units): estimates, covariances from the exact information, and
# how the maximisation ended. NULL when the exact likelihood cannot be
# evaluated at the Vecchia maximum (a covariance matrix singular in
# floating point).
exact_fit <- function(y, x, coords, vecchia, max_iter, covariance) {
  setup <- exact_setup(y, x, coords, covariance)
  kind <- covariance$kind
  p <- vecchia$covariance$parameters
  free <- setdiff(names(p), names(covariance$fixed))
  scoring <- exact_scoring(setup, log(p[free]), vecchia$information,
                           covariance, max_iter)
  if (is.null(scoring)) return(NULL)
  p <- parameters_at(scoring$theta, covariance$fixed, kind)
  state <- scoring$state
  j <- theta_jacobian(kind, p, free)
  info <- crossprod(j, exact_information(state) %*% j)
  value <- c(state[c("betahat", "betainfo")], list(theta = list(info = info)))
  polish <- vecchia$polish
  polish[c("converged", "exact_iterations", "likelihood", "loglik")] <-
    list(scoring$converged, scoring$iterations, "exact", state$loglik)
  c(vecchia_inference(value, p, covariance), list(polish = polish))
}
