# rsa()'s checks that need the model: the subset size, repeated sites, and
# the warnings about a fit that cannot be trusted as it stands.

rsa_subsize <- function(subsize, n, polish) {
  if (is.null(subsize)) return(min(n, if (polish) 40L else 100L))
  subsize <- check_count(subsize, "subsize", lower = 1)
  if (subsize > n) {
    abort("`subsize` must not exceed the number of observations (", n,
          "), not ", subsize, ".")
  }
  subsize
}

# Observations at one site that agree exactly in response, offset and
# covariates leave the nugget no variance to estimate; a nugget fixed at
# zero leaves repeated sites none at all, and one fixed above zero needs
# no estimate.
rsa_check_replicates <- function(model, covariance = plane_exponential()) {
  site <- rsa_site_index(model$coords)
  repeated <- site %in% site[duplicated(site)]
  if (!any(repeated)) return(invisible())
  if ("tausq" %in% names(covariance$fixed)) {
    if (covariance$fixed[["tausq"]] == 0) rsa_refuse_replicates(fixed = TRUE)
    return(invisible())
  }
  rows <- cbind(model$y - model$offset, model$x)[repeated, , drop = FALSE]
  first <- rows[match(site[repeated], site[repeated]), , drop = FALSE]
  if (all(rows == first)) rsa_refuse_replicates()
}

rsa_refuse_replicates <- function(fixed = FALSE) {
  problem <- if (fixed) {
    "The nugget is fixed at zero, but several observations share a site, so their covariance matrix is singular."
  } else {
    "The observations at repeated sites agree, so the nugget is estimated as zero and the likelihood has no maximum."
  }
  varnholt_abort(c(
    problem,
    i = "A model without a nugget cannot have two observations at one site: keep one observation per site."
  ), kind = "numerical")
}

# Warnings for a fit that cannot be trusted as it stands, and the refusal of
# a nugget that vanishes on repeated sites: their observations then agree,
# the covariance matrix is singular and the likelihood has no maximum.
rsa_check_fit <- function(model, fit, polish, max_iter) {
  repeated <- anyDuplicated(rsa_site_index(model$coords)) > 0 &&
    !"tausq" %in% names(fit$covariance$fixed)
  if (repeated && fit$tausq <= 1e-8 * (fit$sigmasq + fit$tausq)) {
    rsa_refuse_replicates()
  }
  if (polish && length(model$y) <= exact_fit_limit &&
      fit$polish$likelihood != "exact") {
    varnholt_warn(c(
      "The exact likelihood cannot be evaluated at the maximum of the Vecchia approximation (its covariance matrix is singular in floating point), so the estimates maximise the approximation.",
      i = "A nugget or a range near zero, or a large smoothness, can make it so."
    ), kind = "numerical")
  }
  if (polish && !fit$polish$converged) {
    varnholt_warn(paste0(
      "the maximisation of the ", if (fit$polish$likelihood == "exact") {
        "exact"
      } else {
        "Vecchia"
      }, " likelihood did not converge in ", max_iter,
      " iterations; the estimates may not be at the maximum."
    ), kind = "convergence")
  }
  singular <- anyNA(fit$beta_vcov) || anyNA(fit$covariance_vcov) ||
    any(diag(fit$covariance_vcov) < 0)
  if (singular) {
    varnholt_warn(c(
      "The Fisher information of the likelihood is singular at the estimates, so some standard errors are NA.",
      i = "A parameter is at the edge of its range (often a nugget or a range near zero) or is not identified by the data."
    ), kind = "numerical")
  }
}
