#' Varnholt: SAMC sampling, RSA estimation and matrix refinement
#'
#' The package's native library runs the stochastic approximation Monte Carlo
#' (SAMC) sampler, the resampling stochastic approximation (RSA) estimator of a
#' Gaussian spatial regression model, and midpoint refinement of matrices.
#'
#' @keywords internal
#' @useDynLib Varnholt, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom cli cli_progress_bar
#' @importFrom stats coef confint fitted logLik nobs predict residuals vcov
"_PACKAGE"
