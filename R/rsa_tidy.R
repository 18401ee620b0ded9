#' Tidy summaries of an RSA fit
#'
#' Methods of the generics package's `tidy()` and `glance()` (re-exported by
#' broom): `tidy()` gives one row per parameter, the coefficients (`effect`
#' `"fixed"`) with their standard errors, z statistics and p values as in
#' [summary.rsa()], then the covariance parameters `phi`, `sigmasq`,
#' `tausq` and, for the Matern family, `smoothness` (`effect`
#' `"covariance"`) with their standard errors (zero for a parameter held
#' `fixed`); with
#' `conf.int = TRUE` also the intervals of [confint.rsa()]. `glance()` gives
#' one row about the fit.
#'
#' @param x An object of class `"rsa"`, as returned by [rsa()].
#' @param conf.int Whether to add the columns `conf.low` and `conf.high`.
#' @param conf.level Their coverage.
#' @param ... Not used.
#' @return A data frame. `tidy()`: `term`, `effect`, `estimate`,
#'   `std.error`, `statistic`, `p.value` (and `conf.low`, `conf.high`).
#'   `glance()`: `nobs`, `df` (the number of parameters), `sigma`,
#'   `logLik`, `AIC`, `BIC`, `loglik.method`
#'   (`"exact"` or `"Vecchia"`), `polished`, `converged`, `iterations`.
#' @examples
#' set.seed(7)
#' n <- 80
#' sites <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
#' sites$y <- 1 + sites$x + rnorm(n)
#' fit <- rsa(y ~ x, data = sites, coords = ~ east + north)
#' tidy(fit, conf.int = TRUE)
#' glance(fit)
#' @name rsa-tidy
NULL

#' @rdname rsa-tidy
#' @importFrom generics tidy
#' @export
tidy.rsa <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  check_no_dots(...)
  conf.int <- check_flag(conf.int, "conf.int")
  s <- summary(x)
  k <- nrow(s$coefficients)
  m <- nrow(s$covariance)
  table <- data.frame(
    term = c(rownames(s$coefficients), rownames(s$covariance)),
    effect = rep(c("fixed", "covariance"), c(k, m)),
    estimate = c(s$coefficients[, 1], s$covariance[, 1]),
    std.error = c(s$coefficients[, 2], s$covariance[, 2]),
    statistic = c(s$coefficients[, 3], rep(NA, m)),
    p.value = c(s$coefficients[, 4], rep(NA, m)),
    row.names = NULL
  )
  if (conf.int) {
    limits <- stats::confint(x, level = conf.level)
    table$conf.low <- unname(limits[, 1])
    table$conf.high <- unname(limits[, 2])
  }
  table
}

#' @rdname rsa-tidy
#' @importFrom generics glance
#' @export
glance.rsa <- function(x, ...) {
  check_no_dots(...)
  loglik <- stats::logLik(x)
  data.frame(
    nobs = x$nobs, df = attr(loglik, "df"), sigma = stats::sigma(x),
    logLik = as.numeric(loglik),
    AIC = stats::AIC(x), BIC = stats::BIC(x),
    loglik.method = attr(loglik, "method"), polished = !is.null(x$polish),
    converged = if (is.null(x$polish)) NA else x$polish$converged,
    iterations = if (is.null(x$polish)) NA_integer_ else x$polish$iterations
  )
}

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics glance
#' @export
generics::glance
