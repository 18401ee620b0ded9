#' Likelihood-ratio tests between nested RSA fits
#'
#' `anova(fit0, fit1, ...)` compares fits of the same observations (the same
#' response, offset and sites) whose models are nested: the design of each
#' smaller model lies in the column space of the next larger one. The fits
#' are sorted by their number of parameters, and each is tested against the
#' one before it by the likelihood ratio: \eqn{2(\ell_1 - \ell_0)}{2 (l1 -
#' l0)}, referred to the chi-squared distribution with the difference of
#' their numbers of parameters as its degrees of freedom. The fits must
#' share their covariance model (family, geometry and `fixed` parameters),
#' whose parameters are estimated in each of them, so the test is of the
#' coefficients.
#'
#' The log-likelihoods are exact up to 5000 observations. Up to 500 they
#' are those of [logLik.rsa()] at the exact maxima, and the statistic is the
#' exact likelihood ratio. Above 500 the fits are the maxima of Vecchia's
#' approximation, and `anova()` evaluates the exact log-likelihood at each
#' fit's estimates (that of [logLik.rsa()] up to 2000 observations): the
#' error of the approximation's log-likelihood values can shift the
#' statistic by several units, that of its estimates hardly (on 3982 argo
#' floats, a statistic of 35.2 from the approximation's values, 32.03 from
#' the exact ones at its estimates, 32.03 at the exact maxima). Each costs a
#' Cholesky factor of the covariance matrix: about 7 seconds with R's
#' reference BLAS and two matrices of \eqn{8 n^2}{8 n^2} bytes (250 MB) at
#' 4000 observations. Above 5000
#' observations the log-likelihoods are Vecchia's approximation, and the
#' function warns. The printed heading says which log-likelihoods were used;
#' the table keeps it as its attribute `"likelihood"` (`"exact"` or
#' `"Vecchia"`). Every fit must be polished (`polish = TRUE`): the test
#' needs the maximum of the likelihood.
#'
#' @param object An object of class `"rsa"`.
#' @param ... Further fits of class `"rsa"`.
#' @return A data frame of class `"rsa_anova"` (and `"anova"`) with one row per fit: `df` (the
#'   number of parameters), `AIC`, `BIC`, `logLik`, and for every fit after
#'   the first `Test`, `L.Ratio` and `p-value`.
#' @examples
#' set.seed(6)
#' n <- 100
#' sites <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
#' field <- t(chol(exp(-as.matrix(dist(sites[, 1:2])) / 0.3))) %*% rnorm(n)
#' sites$y <- 1 + 0.5 * sites$x + drop(field) + rnorm(n, sd = 0.3)
#' fit0 <- rsa(y ~ 1, data = sites, coords = ~ east + north)
#' fit1 <- rsa(y ~ x, data = sites, coords = ~ east + north)
#' anova(fit0, fit1)
#' @importFrom stats anova
#' @export
anova.rsa <- function(object, ...) {
  fits <- list(object, ...)
  labels <- make.unique(vapply(as.list(substitute(list(object, ...)))[-1],
                               deparse1, character(1)))
  if (length(fits) < 2) {
    varnholt_abort("{.fn anova} compares nested fits: give at least two.")
  }
  for (i in seq_along(fits)) rsa_check_comparable(fits[[i]], fits[[1]],
                                                  labels[i])
  df <- vapply(fits, function(f) attr(stats::logLik(f), "df"), numeric(1))
  order <- order(df)
  fits <- fits[order]
  labels <- labels[order]
  for (i in seq_along(fits)[-1]) {
    rsa_check_nested(fits[[i - 1]], fits[[i]], labels[i - 1], labels[i])
  }
  exact <- fits[[1]]$nobs <= anova_exact_limit
  if (!exact) {
    varnholt_warn("The log-likelihoods are Vecchia's approximation (more than {anova_exact_limit} observations), so the test is approximate.",
                  kind = "numerical")
  }
  loglik <- vapply(fits, anova_loglik, numeric(1), exact = exact)
  df <- df[order]
  statistic <- c(NA, 2 * diff(loglik))
  gain <- c(NA, diff(df))
  table <- data.frame(
    df = df,
    AIC = -2 * loglik + 2 * df,
    BIC = -2 * loglik + log(fits[[1]]$nobs) * df,
    logLik = loglik,
    Test = c("", paste(seq_along(fits)[-length(fits)], "vs",
                       seq_along(fits)[-1])),
    L.Ratio = statistic,
    `p-value` = stats::pchisq(pmax(statistic, 0), gain, lower.tail = FALSE),
    row.names = labels, check.names = FALSE
  )
  structure(table, class = c("rsa_anova", "anova", "data.frame"),
            likelihood = if (exact) "exact" else "Vecchia",
            at_exact_maxima = all(vapply(fits, anova_at_exact_maximum, NA)),
            neighbours = fits[[1]]$neighbours)
}

# Up to this many observations anova() uses exact log-likelihoods: one
# Cholesky factor of the covariance matrix per fit above exact_loglik_limit.
anova_exact_limit <- 5000L

# A fit's log-likelihood at its estimates: logLik()'s where that is exact,
# else the exact one when `exact`, else the approximation's.
anova_loglik <- function(fit, exact) {
  value <- stats::logLik(fit)
  if (!exact || identical(attr(value, "method"), "exact")) {
    return(as.numeric(value))
  }
  exact_loglik(fit$y - fit$offset, fit$x, fit$coords, stats::coef(fit),
               fitted_covariance(fit))
}

anova_at_exact_maximum <- function(fit) {
  identical(fit$polish$likelihood, "exact")
}

# The heading's account of the log-likelihoods.
anova_likelihood_note <- function(x) {
  if (identical(attr(x, "likelihood"), "Vecchia")) {
    return(paste0("Log-likelihoods of Vecchia's approximation (",
                  attr(x, "neighbours"),
                  " neighbours): the test is approximate."))
  }
  if (isTRUE(attr(x, "at_exact_maxima"))) {
    return("Exact log-likelihoods at the exact maxima.")
  }
  "Exact log-likelihoods at the estimates (maxima of Vecchia's approximation)."
}

#' @rdname anova.rsa
#' @param x The table of `anova()`.
#' @param digits The number of significant digits to print.
#' @export
print.rsa_anova <- function(x, digits = max(getOption("digits") - 2, 3),
                            ...) {
  cat("Likelihood-ratio tests of nested spatial regressions\n")
  cat(anova_likelihood_note(x), "\n\n", sep = "")
  shown <- data.frame(
    df = x$df,
    AIC = format(x$AIC, digits = digits),
    BIC = format(x$BIC, digits = digits),
    logLik = format(x$logLik, digits = digits),
    Test = x$Test,
    L.Ratio = ifelse(is.na(x$L.Ratio), "",
                     format(x$L.Ratio, digits = digits)),
    `p-value` = ifelse(is.na(x$`p-value`), "",
                       format.pval(x$`p-value`, digits = digits)),
    row.names = rownames(x), check.names = FALSE
  )
  print(shown, right = TRUE)
  invisible(x)
}

rsa_check_comparable <- function(fit, first, label) {
  if (!inherits(fit, "rsa")) {
    varnholt_abort("{.fn anova} compares fits of {.fn rsa}; {.code {label}} is {describe(fit)}.")
  }
  if (is.null(fit$polish)) {
    varnholt_abort("{.code {label}} is not polished: a likelihood-ratio test needs fits at the maximum of the likelihood.")
  }
  same <- fit$nobs == first$nobs && isTRUE(all.equal(fit$y, first$y)) &&
    isTRUE(all.equal(fit$offset, first$offset)) &&
    isTRUE(all.equal(fit$coords, first$coords))
  if (!same) {
    varnholt_abort("{.code {label}} is not fitted to the same observations (response, offset and sites) as the first fit.")
  }
  model <- fit$covariance[c("kind", "lonlat", "fixed")]
  if (!identical(model, first$covariance[c("kind", "lonlat", "fixed")])) {
    varnholt_abort("{.code {label}} has another covariance model (family, {.arg lonlat} or {.arg fixed}) than the first fit; {.fn anova} tests the coefficients of fits that share one.")
  }
}

# The smaller design must lie in the column space of the larger one.
rsa_check_nested <- function(small, large, small_label, large_label) {
  left <- qr.resid(qr(large$x), small$x)
  scale <- pmax(sqrt(colSums(small$x^2)), 1)
  if (ncol(small$x) >= ncol(large$x) ||
      any(sqrt(colSums(left^2)) > 1e-8 * scale)) {
    varnholt_abort("The model of {.code {small_label}} is not nested in that of {.code {large_label}}.")
  }
}
