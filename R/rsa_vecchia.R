# The maximisation that finishes an RSA fit: Fisher scoring on GpGp's
# Vecchia approximation of the Gaussian log-likelihood, with the regression
# coefficients profiled out (their GLS estimate under the approximation).
# GpGp's "exponential_isotropic" covariance has the parameters
# (sigmasq, phi, tausq / sigmasq); the scoring works on their logarithms.

covfun <- "exponential_isotropic"

# Up to this many observations logLik() is exact (one Cholesky factor of
# order n); above it, it is the Vecchia approximation.
exact_loglik_limit <- 1000L

to_gpgp <- function(phi, sigmasq, tausq) c(sigmasq, phi, tausq / sigmasq)

from_gpgp <- function(parms) {
  c(phi = parms[2], sigmasq = parms[1], tausq = parms[1] * parms[3])
}

# The maxmin ordering of the sites and, in that order, each site's ordered
# nearest neighbours. GpGp's neighbour search calls fields::rdist() although
# GpGp only suggests fields; the package lists fields among its imports for
# it, and loads it only when a fit needs it: fields brings in some forty
# namespaces, whose objects every later garbage collection would walk.
vecchia_setup <- function(y, x, coords, neighbours) {
  order <- GpGp::order_maxmin(coords)
  sites <- coords[order, , drop = FALSE]
  m <- as.integer(min(neighbours, length(y) - 1))
  list(y = y[order], x = x[order, , drop = FALSE], coords = sites,
       nn = GpGp::find_ordered_nn(sites, m = m), neighbours = m)
}

vecchia_evaluate <- function(setup, parms, groups) {
  value <- tryCatch(
    GpGp::vecchia_grouped_profbeta_loglik_grad_info(
      parms, covfun, setup$y, setup$x, setup$coords, groups
    ),
    error = function(e) NULL
  )
  if (is.null(value) || !is.finite(value$loglik)) return(NULL)
  value
}

# The step that maximises the quadratic model of the log-likelihood, with
# the information's small eigenvalues floored: a nugget near zero leaves it
# nearly singular.
scoring_step <- function(info, grad) {
  e <- eigen(info, symmetric = TRUE)
  values <- pmax(e$values, max(e$values) * 1e-10)
  step <- drop(e$vectors %*% (crossprod(e$vectors, grad) / values))
  if (mean(step^2) > 1) step <- step / sqrt(mean(step^2))
  step
}

# Fisher scoring with m neighbours from log-parameters theta; stops when the
# step's predicted gain, step . gradient, falls below tol.
vecchia_scoring <- function(setup, theta, m, max_iter, tol = 1e-4) {
  groups <- GpGp::group_obs(setup$nn[, seq_len(m + 1), drop = FALSE])
  current <- vecchia_evaluate(setup, exp(theta), groups)
  if (is.null(current)) {
    abort("the Vecchia likelihood cannot be evaluated at the RSA estimate.",
          kind = "numerical")
  }
  for (iter in 0:max_iter) {
    p <- exp(theta)
    grad <- current$grad * p
    step <- scoring_step(current$info * outer(p, p), grad)
    if (sum(step * grad) < tol) {
      return(list(theta = theta, value = current, iterations = iter,
                  converged = TRUE))
    }
    if (iter == max_iter) break
    accepted <- FALSE
    for (halving in 0:20) {
      candidate <- vecchia_evaluate(setup, exp(theta + step), groups)
      if (!is.null(candidate) && candidate$loglik >= current$loglik) {
        accepted <- TRUE
        break
      }
      step <- step / 2
    }
    if (!accepted) break
    theta <- theta + step
    current <- candidate
  }
  list(theta = theta, value = current, iterations = iter, converged = FALSE)
}

# Maximises from the RSA estimate with `neighbours` neighbours; returns the
# estimates, their covariances and how the maximisation ended. There is one
# stage only: grouping the neighbour sets costs more than a few scoring
# iterations, so a cheap first stage with fewer neighbours would not pay.
vecchia_fit <- function(y, x, coords, start, neighbours, max_iter) {
  setup <- vecchia_setup(y, x, coords, neighbours)
  theta <- log(to_gpgp(start$phi, start$sigmasq, start$tausq))
  scoring <- vecchia_scoring(setup, theta, setup$neighbours, max_iter)
  c(vecchia_inference(scoring$value, exp(scoring$theta)),
    list(polish = list(iterations = scoring$iterations,
                       converged = scoring$converged,
                       neighbours = setup$neighbours,
                       loglik = scoring$value$loglik)))
}

# Estimates and covariances at GpGp parameters parms from one evaluation of
# the profiled likelihood: the GLS coefficients, their covariance, and the
# covariance of (phi, sigmasq, tausq) by the delta method from the inverse
# Fisher information of parms.
vecchia_inference <- function(value, parms) {
  jacobian <- rbind(phi = c(0, 1, 0), sigmasq = c(1, 0, 0),
                    tausq = c(parms[3], 0, parms[1]))
  covariance <- jacobian %*% safe_inverse(value$info) %*% t(jacobian)
  dimnames(covariance) <- list(rownames(jacobian), rownames(jacobian))
  c(as.list(from_gpgp(parms)),
    list(beta = drop(value$betahat),
         beta_vcov = safe_inverse(value$betainfo),
         covariance_vcov = covariance))
}

safe_inverse <- function(a) {
  tryCatch(solve(a), error = function(e) a * NA_real_)
}

# Inference at fixed estimates (the plain RSA fit): the information comes
# from the approximation at its covariance parameters.
vecchia_at <- function(y, x, coords, estimates, neighbours) {
  setup <- vecchia_setup(y, x, coords, neighbours)
  groups <- GpGp::group_obs(setup$nn)
  parms <- to_gpgp(estimates$phi, estimates$sigmasq, estimates$tausq)
  value <- vecchia_evaluate(setup, parms, groups)
  if (is.null(value)) {
    abort("the Vecchia likelihood cannot be evaluated at the RSA estimate.",
          kind = "numerical")
  }
  residuals <- setup$y - drop(setup$x %*% estimates$coefficients)
  loglik <- GpGp::vecchia_meanzero_loglik(parms, covfun, residuals,
                                          setup$coords, setup$nn)$loglik
  c(vecchia_inference(value, parms), list(vecchia_loglik = loglik))
}
