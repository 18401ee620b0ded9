#' Simulate responses from an RSA fit
#'
#' Without `newdata`, `simulate()` draws `nsim` new sets of responses at the
#' observed sites from the fitted model, unconditionally: the fitted mean
#' plus a Gaussian field and the nugget, with the fit's covariance
#' parameters. Up to 2000 observations the draws are exact (a Cholesky
#' factor of the full covariance matrix); above that they come from
#' Vecchia's approximation with the fit's `neighbours`, on the fit's exact
#' maxmin ordering (GpGp's `fast_Gp_sim_Linv()`). Either way they use the
#' fit's covariance model (exponential or Matern, plane or sphere).
#'
#' With `newdata`, it draws jointly at the new sites from the conditional
#' distribution given the observations (conditional simulation): the draws
#' have the kriging prediction of [predict.rsa()] as their mean and the
#' joint covariance of its errors, including the uncertainty of the
#' estimated coefficients, and, with `nugget = TRUE`, the nugget (new
#' observations rather than the surface). They condition on the union of
#' the `neighbours` observations nearest to each new site, which is all of
#' them when there are no more than `neighbours`: the draws are then exact.
#' The cost grows as the cube of the number of new sites and of the size of
#' that union; either may be at most 5000.
#'
#' @param object An object of class `"rsa"`, as returned by [rsa()].
#' @param nsim The number of draws.
#' @param seed `NULL`, or an integer given to [set.seed()] before the
#'   draws (the generator is not restored afterwards). As in
#'   [stats::simulate()], the attribute `"seed"` of the result is the seed,
#'   or the generator's state before the draws.
#' @param newdata,coords New sites and their covariates, as in
#'   [predict.rsa()]; missing for the unconditional draws at the observed
#'   sites.
#' @param nugget With `newdata`, whether the draws include the nugget.
#' @param neighbours With `newdata`, the number of nearest observations of
#'   each new site that the draws condition on.
#' @param ... Not used; an argument the method does not know is refused.
#' @return A data frame with one column per draw (`sim_1`, `sim_2`, ...)
#'   and one row per observation or new site, with the attribute `"seed"`.
#' @examples
#' set.seed(5)
#' n <- 80
#' sites <- data.frame(east = runif(n), north = runif(n))
#' field <- t(chol(exp(-as.matrix(dist(sites)) / 0.3))) %*% rnorm(n)
#' sites$y <- drop(field) + rnorm(n, sd = 0.3)
#' fit <- rsa(y ~ 1, data = sites, coords = ~ east + north)
#' head(simulate(fit, nsim = 2, seed = 1))
#' new <- data.frame(east = c(0.2, 0.5), north = c(0.5, 0.5))
#' simulate(fit, nsim = 3, seed = 1, newdata = new, coords = ~ east + north)
#' @importFrom stats simulate
#' @export
simulate.rsa <- function(object, nsim = 1, seed = NULL, newdata, coords,
                         nugget = TRUE, neighbours = 50, ...) {
  check_no_dots(...)
  nsim <- check_count(nsim, "nsim", lower = 1)
  nugget <- check_flag(nugget, "nugget")
  neighbours <- check_count(neighbours, "neighbours", lower = 1)
  state <- rsa_seed(seed)
  draws <- if (missing(newdata)) {
    rsa_simulate_observed(object, nsim)
  } else {
    new <- rsa_new_sites(object, newdata, coords)
    rsa_simulate_conditional(object, new, nsim, nugget, neighbours)
  }
  draws <- as.data.frame(draws)
  names(draws) <- paste0("sim_", seq_len(nsim))
  attr(draws, "seed") <- state
  draws
}

# The seed as the "seed" attribute of stats::simulate() describes it: the
# generator's state before the draws, or the seed given to set.seed().
rsa_seed <- function(seed) {
  if (is.null(seed)) {
    if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      stats::runif(1)
    }
    return(get(".Random.seed", envir = globalenv()))
  }
  set.seed(seed)
  structure(seed, kind = as.list(RNGkind()))
}

rsa_simulate_observed <- function(object, nsim) {
  n <- object$nobs
  mean <- object$fitted.values
  if (n <= exact_loglik_limit) {
    factor <- rsa_cholesky(rsa_observation_covariance(object, seq_len(n)))
    noise <- crossprod(factor, matrix(stats::rnorm(n * nsim), n, nsim))
    return(mean + noise)
  }
  # One ordering, neighbour search and factor for all the draws.
  covariance <- fitted_covariance(object)
  geometry <- site_geometry(covariance, object$coords)
  order <- maxmin_order(geometry)
  sites <- geometry[order, , drop = FALSE]
  nn <- ordered_neighbours(sites, min(object$neighbours, n - 1))
  factor <- GpGp::vecchia_Linv(to_gpgp(covariance$kind, covariance$parameters),
                               gpgp_covfun(covariance$kind), sites, nn)
  draws <- matrix(0, n, nsim)
  for (i in seq_len(nsim)) {
    draws[order, i] <- GpGp::fast_Gp_sim_Linv(factor, nn, stats::rnorm(n))
  }
  mean + draws
}

# Conditional draws factor matrices of the order of the new sites and of
# the observations they condition on.
conditional_limit <- 5000L

rsa_simulate_conditional <- function(object, new, nsim, nugget, neighbours) {
  k <- min(neighbours, object$nobs)
  near <- sort(unique(as.vector(rsa_nearest(object, new$coords, k))))
  sizes <- c(nrow(new$coords), length(near))
  if (any(sizes > conditional_limit)) {
    varnholt_abort(c(
      "Conditional simulation draws jointly at {sizes[1]} new site{?s} given {sizes[2]} observation{?s}; it takes at most {conditional_limit} of each.",
      i = "Simulate at fewer sites at a time, or with fewer {.arg neighbours}."
    ))
  }
  model <- fitted_covariance(object)
  factor <- rsa_cholesky(rsa_observation_covariance(object, near))
  cross <- covariance_between(model, object$coords[near, , drop = FALSE],
                              new$coords)
  weights <- backsolve(factor, backsolve(factor, cross, transpose = TRUE))
  mean <- drop(new$x %*% object$coefficients) + new$offset +
    drop(crossprod(weights, object$residuals[near]))
  u <- t(new$x) - crossprod(object$x[near, , drop = FALSE], weights)
  covariance <- covariance_between(model, new$coords) -
    crossprod(cross, weights) + crossprod(u, object$vcov %*% u)
  if (nugget) diag(covariance) <- diag(covariance) + object$tausq
  m <- length(mean)
  mean + rsa_root(covariance) %*% matrix(stats::rnorm(m * nsim), m, nsim)
}

# A square root L of a covariance matrix, L L' = covariance; the rounding
# that leaves small negative eigenvalues (sites close together) is dropped.
rsa_root <- function(covariance) {
  e <- eigen((covariance + t(covariance)) / 2, symmetric = TRUE)
  e$vectors %*% (sqrt(pmax(e$values, 0)) * t(e$vectors))
}
