# The fit behind rsa(), once its arguments are checked and the RSA estimate
# is in: the likelihood stage on standardised data, the log-likelihood at
# the estimates, and the "rsa" object.

# The likelihood stage on centred and scaled data: the Vecchia likelihood is
# maximised (or evaluated at the RSA estimate) in the units of
# rsa_standard(), then up to exact_fit_limit observations the exact
# likelihood from its maximum, and everything is mapped back to the units
# of the data.
# GpGp's scoring and its profiled coefficients lose their precision when a
# covariate or a coordinate is far from the scale of the others. Longitudes
# and latitudes stay as they are: their distances are chords on the sphere.
rsa_likelihood_fit <- function(model, start, polish, neighbours, max_iter,
                               covariance = plane_exponential()) {
  scale <- rsa_standard(model, scale_coordinates = !covariance$lonlat)
  y <- model$y - model$offset
  standard <- scale$to(y, model$x, model$coords, start, covariance)
  fit <- with_error_kind(if (polish) {
    exact_follows <- length(y) <= exact_fit_limit
    tol <- if (exact_follows) vecchia_tol_before_exact else 1e-4
    vecchia <- vecchia_fit(standard$y, standard$x, standard$coords,
                           standard$start, neighbours, max_iter,
                           standard$covariance, tol)
    exact <- if (exact_follows) {
      exact_fit(standard$y, standard$x, standard$coords, vecchia, max_iter,
                standard$covariance)
    }
    if (is.null(exact)) vecchia else exact
  } else {
    vecchia_at(standard$y, standard$x, standard$coords, standard$start,
               neighbours, standard$covariance)
  }, "numerical")
  scale$back(fit, covariance)
}

# Centring and scaling for the likelihood stage: the response and every
# covariate centred and divided by its standard deviation, the coordinates
# centred and divided by one scale (which keeps distances in proportion).
# In these units the design is X A, with A the matrix below, so that
# beta = sd(y) A beta_s + mean(y) e_1. Coordinates whose distances are not
# Euclidean in the plane (longitude and latitude) must stay as they are:
# scale_coordinates = FALSE. The covariance parameters scale as phi with
# the coordinates, sigmasq and tausq with the response's variance; the
# smoothness does not.
rsa_standard <- function(model, scale_coordinates = TRUE) {
  y <- model$y - model$offset
  x <- model$x
  centre_y <- mean(y)
  spread_y <- stable_sd(y)
  if (!(spread_y > 0)) {
    abort("`formula` has a response that does not vary.")
  }
  centre <- colMeans(x)
  spread <- apply(x, 2, stable_sd)
  centre[1] <- 0
  spread[1] <- 1
  a <- diag(1 / spread, ncol(x))
  a[1, -1] <- -centre[-1] / spread[-1]
  site_centre <- if (scale_coordinates) colMeans(model$coords) else c(0, 0)
  unit <- if (scale_coordinates) max(apply(model$coords, 2, stable_sd)) else 1
  scales <- c(phi = unit, sigmasq = spread_y^2, tausq = spread_y^2,
              smoothness = 1)
  # Covariance parameters, a named list or vector, into these units and
  # back: the one place where they change units.
  to_standard <- function(p) {
    for (k in names(p)) p[[k]] <- p[[k]] / scales[[k]]
    p
  }
  from_standard <- function(p) {
    for (k in names(p)) p[[k]] <- p[[k]] * scales[[k]]
    p
  }
  n <- length(y)
  list(
    to = function(y, x, coords, start, covariance = plane_exponential()) {
      beta <- drop(solve(a, start$coefficients - c(centre_y, rep(0, ncol(x) - 1)))) /
        spread_y
      covariance$fixed <- to_standard(covariance$fixed)
      list(y = (y - centre_y) / spread_y, x = x %*% a,
           coords = sweep(coords, 2, site_centre) / unit,
           start = c(list(coefficients = beta),
                     to_standard(start[c("phi", "sigmasq", "tausq")])),
           covariance = covariance)
    },
    # `covariance` is the model in the units of the data: its fixed values
    # are restored exactly rather than through a round trip of rounding.
    back = function(fit, covariance = plane_exponential()) {
      fit[c("phi", "sigmasq", "tausq")] <-
        from_standard(fit[c("phi", "sigmasq", "tausq")])
      fixed <- covariance$fixed
      fit[names(fixed)[names(fixed) != "smoothness"]] <-
        as.list(fixed[names(fixed) != "smoothness"])
      p <- from_standard(fit$covariance$parameters)
      p[names(fixed)] <- fixed
      fit$covariance$parameters <- p
      fit$covariance$fixed <- fixed
      fit$beta <- spread_y * drop(a %*% fit$beta) +
        c(centre_y, rep(0, ncol(a) - 1))
      fit$beta_vcov <- spread_y^2 * a %*% fit$beta_vcov %*% t(a)
      on <- scales[rownames(fit$covariance_vcov)]
      fit$covariance_vcov <- fit$covariance_vcov * outer(on, on)
      shift <- n * log(spread_y)
      if (!is.null(fit$polish)) fit$polish$loglik <- fit$polish$loglik - shift
      if (!is.null(fit$vecchia_loglik)) {
        fit$vecchia_loglik <- fit$vecchia_loglik - shift
      }
      fit
    }
  )
}

# The standard deviation of v without overflow: values near the largest
# double have squares beyond it, so v is divided by its largest magnitude
# first.
stable_sd <- function(v) {
  top <- max(abs(v))
  if (!is.finite(top) || top == 0) return(stats::sd(v))
  stats::sd(v / top) * top
}

rsa_object <- function(model, start, fit, polish, settings) {
  beta <- if (polish) fit$beta else start$coefficients
  names(beta) <- colnames(model$x)
  vcov <- fit$beta_vcov
  dimnames(vcov) <- list(names(beta), names(beta))
  covariance <- if (polish) fit else start
  fit[c("phi", "sigmasq", "tausq")] <- covariance[c("phi", "sigmasq", "tausq")]
  fitted <- drop(model$x %*% beta) + model$offset
  loglik <- rsa_loglik(model, beta, fit, polish)
  structure(
    c(list(coefficients = beta, phi = fit$phi, sigmasq = fit$sigmasq,
           tausq = fit$tausq, covariance = fit$covariance, start = start,
           polish = if (polish) fit$polish, vcov = vcov,
           covariance_vcov = fit$covariance_vcov, loglik = loglik,
           fitted.values = fitted, residuals = model$y - fitted,
           nobs = length(model$y)),
      settings,
      model[c("terms", "contrasts", "xlevels", "na.action", "y", "x",
              "offset", "coords")]),
    class = "rsa"
  )
}

# The log-likelihood at the estimates: exact up to exact_loglik_limit
# observations (the maximised one of a polished fit), else the Vecchia
# approximation.
rsa_loglik <- function(model, beta, fit, polish) {
  n <- length(model$y)
  if (polish && fit$polish$likelihood == "exact") {
    return(structure(fit$polish$loglik, method = "exact"))
  }
  if (n <= exact_loglik_limit) {
    value <- exact_loglik(model$y - model$offset, model$x, model$coords,
                          beta, fitted_covariance(fit))
    return(structure(value, method = "exact"))
  }
  value <- if (polish) fit$polish$loglik else fit$vecchia_loglik
  structure(value, method = "Vecchia")
}
