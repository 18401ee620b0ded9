# The maximisation that finishes an RSA fit (and, up to exact_fit_limit
# observations, starts the exact one of R/rsa_exact.R): Fisher scoring on
# GpGp's Vecchia approximation of the Gaussian log-likelihood, with the
# regression coefficients profiled out (their GLS estimate under the
# approximation).
# The scoring works on the logarithms of the covariance parameters that are
# not fixed (R/rsa_covariance.R has the model and GpGp's parameters).

# The maxmin ordering of the sites and, in that order, each site's ordered
# nearest neighbours, both exact and from a k-d tree (src/maxmin_ordering.cpp):
# O(n log^2 n) time, O(n) memory, and nothing random, so that the
# approximation, and the log-likelihood, do not depend on the seed. On the
# sphere they are found among the 3-d unit vectors, whose distances are
# chords, in the order of the distances along the sphere.
vecchia_setup <- function(y, x, coords, neighbours,
                          covariance = plane_exponential()) {
  geometry <- site_geometry(covariance, coords)
  order <- maxmin_order(geometry)
  sites <- geometry[order, , drop = FALSE]
  m <- as.integer(min(neighbours, length(y) - 1))
  list(y = y[order], x = x[order, , drop = FALSE], coords = sites,
       nn = ordered_neighbours(sites, m), neighbours = m,
       covfun = gpgp_covfun(covariance$kind))
}

maxmin_order <- function(sites) {
  .Call("_Varnholt_maxmin_order", sites, PACKAGE = "Varnholt")
}

ordered_neighbours <- function(sites, m) {
  .Call("_Varnholt_ordered_neighbours", sites, as.integer(m),
        PACKAGE = "Varnholt")
}

# GpGp's profiled likelihood with its gradient and Fisher information in
# GpGp's parameters, or NULL where it cannot be evaluated. The ungrouped
# approximation: grouping the neighbour sets (GpGp::group_obs()) costs more
# than the scoring it would save, many times over at a million sites.
vecchia_evaluate <- function(setup, parms) {
  # GpGp's likelihood fails inside its threads, which ends the R process,
  # when a covariance matrix is not positive definite for want of finite
  # parameters or sites.
  if (!all(is.finite(parms)) || any(parms < 0) ||
      !all(is.finite(setup$coords))) {
    return(NULL)
  }
  value <- tryCatch(
    GpGp::vecchia_profbeta_loglik_grad_info(
      parms, setup$covfun, setup$y, setup$x, setup$coords, setup$nn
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

# The free parameters are scored on their logarithms, theta; `fixed` holds
# the others. parameters_at() gives all of them, in the fit's units.
parameters_at <- function(theta, fixed, kind) {
  p <- c(exp(theta), fixed)
  p[covariance_parameter_names(kind)]
}

# Gradient and information of the log-likelihood in theta from GpGp's, in
# its parameters, by the chain rule.
on_theta <- function(value, p, free, kind) {
  j <- theta_jacobian(kind, p, free)
  list(grad = drop(crossprod(j, value$grad)),
       info = crossprod(j, value$info %*% j))
}

# d gpgp / d theta for the free parameters, theta their logarithms.
theta_jacobian <- function(kind, p, free) {
  full <- gpgp_jacobian(kind, p)
  full[, free, drop = FALSE] * rep(p[free], each = nrow(full))
}

# Fisher scoring from log-parameters theta; stops when the step's
# predicted gain, step . gradient, falls below tol.
vecchia_scoring <- function(setup, theta, covariance, max_iter, tol = 1e-4) {
  kind <- covariance$kind
  fixed <- covariance$fixed
  free <- names(theta)
  evaluate <- function(theta) {
    p <- parameters_at(theta, fixed, kind)
    value <- vecchia_evaluate(setup, to_gpgp(kind, p))
    if (!is.null(value)) value$theta <- on_theta(value, p, free, kind)
    value
  }
  current <- evaluate(theta)
  if (is.null(current)) {
    abort("the Vecchia likelihood cannot be evaluated at the RSA estimate.",
          kind = "numerical")
  }
  for (iter in 0:max_iter) {
    grad <- current$theta$grad
    step <- scoring_step(current$theta$info, grad)
    if (sum(step * grad) < tol) {
      return(list(theta = theta, value = current, iterations = iter,
                  converged = TRUE))
    }
    if (iter == max_iter) break
    accepted <- FALSE
    for (halving in 0:20) {
      candidate <- evaluate(theta + step)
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

# The scoring's start: the RSA estimate (exponential, smoothness 0.5), with
# the fixed parameters at their values.
start_theta <- function(start, covariance) {
  p <- c(phi = start$phi, sigmasq = start$sigmasq, tausq = start$tausq,
         smoothness = 0.5)[covariance_parameter_names(covariance$kind)]
  free <- setdiff(names(p), names(covariance$fixed))
  log(p[free])
}

# Maximises from the RSA estimate with `neighbours` neighbours; returns the
# estimates, their covariances, the fitted covariance model, how the
# maximisation ended and the Fisher information of the log-parameters there
# (the exact maximisation's first metric). There is one stage only: a cheap
# first stage with fewer neighbours saves less than its own scoring costs.
vecchia_fit <- function(y, x, coords, start, neighbours, max_iter,
                        covariance = plane_exponential(), tol = 1e-4) {
  setup <- vecchia_setup(y, x, coords, neighbours, covariance)
  scoring <- vecchia_scoring(setup, start_theta(start, covariance),
                             covariance, max_iter, tol)
  p <- parameters_at(scoring$theta, covariance$fixed, covariance$kind)
  c(vecchia_inference(scoring$value, p, covariance),
    list(information = scoring$value$theta$info,
         polish = list(iterations = scoring$iterations,
                       converged = scoring$converged,
                       neighbours = setup$neighbours,
                       likelihood = "Vecchia",
                       loglik = scoring$value$loglik)))
}

# Estimates and covariances at parameters p from one evaluation of the
# profiled likelihood: the GLS coefficients, their covariance, and the
# covariance of the covariance parameters, the inverse Fisher information
# of their logarithms mapped back (zero for a fixed parameter).
vecchia_inference <- function(value, p, covariance) {
  names <- names(p)
  free <- setdiff(names, names(covariance$fixed))
  on_log <- if (is.null(value$theta)) {
    on_theta(value, p, free, covariance$kind)
  } else {
    value$theta
  }
  vcov <- matrix(0, length(names), length(names),
                 dimnames = list(names, names))
  vcov[free, free] <- safe_inverse(on_log$info) * outer(p[free], p[free])
  covariance$parameters <- p
  c(as.list(p[c("phi", "sigmasq", "tausq")]),
    list(beta = drop(value$betahat),
         beta_vcov = safe_inverse(value$betainfo),
         covariance_vcov = vcov, covariance = covariance))
}

safe_inverse <- function(a) {
  tryCatch(solve(a), error = function(e) a * NA_real_)
}

# Inference at fixed estimates (the plain RSA fit): the information comes
# from the approximation at its covariance parameters.
vecchia_at <- function(y, x, coords, estimates, neighbours,
                       covariance = plane_exponential()) {
  setup <- vecchia_setup(y, x, coords, neighbours, covariance)
  p <- c(phi = estimates$phi, sigmasq = estimates$sigmasq,
         tausq = estimates$tausq)
  value <- vecchia_evaluate(setup, to_gpgp(covariance$kind, p))
  if (is.null(value)) {
    abort("the Vecchia likelihood cannot be evaluated at the RSA estimate.",
          kind = "numerical")
  }
  residuals <- setup$y - drop(setup$x %*% estimates$coefficients)
  loglik <- GpGp::vecchia_meanzero_loglik(to_gpgp(covariance$kind, p),
                                          setup$covfun, residuals,
                                          setup$coords, setup$nn)$loglik
  c(vecchia_inference(value, p, covariance), list(vecchia_loglik = loglik))
}
