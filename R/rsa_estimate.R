# The RSA estimate: the data scaled for the native estimator, its call and
# the classes of its errors, and the estimates back in the units of the
# data.

# The RSA estimate in the units of the data.
rsa_estimate <- function(model, subsize, t0, niter, standardize) {
  covariates <- model$x[, -1, drop = FALSE]
  y <- model$y - model$offset
  scaling <- rsa_scaling(y, covariates, model$coords, standardize)
  native <- rsa_call(scaling$apply(y, covariates, model$coords),
                     length(model$y), subsize, t0, niter)
  estimates <- scaling$back(native)
  names(estimates$coefficients) <- colnames(model$x)
  estimates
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
