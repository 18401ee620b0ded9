#' Varnholt: SAMC sampling, RSA estimation and matrix refinement
#'
#' Varnholt does three jobs, each in a C++ library built on 'Rcpp' and
#' 'RcppArmadillo' behind a few R functions.
#'
#' @section Sampling by stochastic approximation Monte Carlo:
#' [samc()] runs the SAMC sampler of Liang, Liu and Carroll (2007) on an
#' energy function written in R or compiled in C++ with [samc_energy()]. It
#' learns a log-weight for each cell of a partition of the energy range so
#' that the chain spends a chosen share of its time in every cell, and so
#' crosses the barriers between separated minima. The learned log-weights
#' estimate the log mass of each cell ([summary.samc()]); the kept states
#' with their importance weights ([weights.samc()]) estimate expectations
#' under the target ([samc_expectation()]). [samc_convergence()] checks a run,
#' `samc(chains =)` runs several chains through the future framework
#' ([samc_chains]), [update.samc()] goes on with a run, and the draws convert
#' to the posterior and coda packages' formats ([as_draws_df.samc()]).
#'
#' @section Spatial regression by resampling stochastic approximation:
#' [rsa()] fits a linear model whose errors are a Gaussian field with
#' exponential covariance and a nugget: the RSA estimator of Liang, Cheng,
#' Song, Park and Yang (2013) on random subsets of the data, then the
#' maximum of Vecchia's approximation of the full likelihood. The fit has
#' the methods of a model fit ([rsa-methods], [summary.rsa()]) and krigs at
#' new sites ([predict.rsa()]).
#'
#' @section Midpoint refinement:
#' [refine_rows()] and [refine_cols()] insert the mean of every two
#' neighbouring entries along the rows or the columns of a matrix.
#'
#' @section Errors and warnings:
#' Every error and warning has a class that names its kind, so that a kind
#' of failure can be caught: see [varnholt_conditions]. The routines of the
#' native library that R can call directly are described in
#' [varnholt_routines].
#'
#' The vignettes, `vignette("getting-started", package = "Varnholt")` (SAMC
#' and refinement) and `vignette("spatial-regression", package = "Varnholt")`
#' (`rsa()`), work through the three jobs; `citation("Varnholt")` gives the papers to cite.
#'
#' @references
#' Liang, F., Liu, C. and Carroll, R. J. (2007). Stochastic approximation in
#' Monte Carlo computation. *Journal of the American Statistical
#' Association*, 102, 305--320.
#'
#' Liang, F., Cheng, Y., Song, Q., Park, J. and Yang, P. (2013). A
#' resampling-based stochastic approximation method for analysis of large
#' geostatistical data. *Journal of the American Statistical Association*,
#' 108, 325--339.
#' @examples
#' # SAMC on two wells of a line: the log mass of each energy cell.
#' set.seed(1)
#' fit <- samc(function(x) (x^2 - 4)^2 / 4, domain = c(-3, 3),
#'             partition = 0:7, niter = 5000)
#' summary(fit)
#' samc_expectation(fit, function(x) x^2)
#'
#' # Midpoints between neighbours.
#' refine_rows(rbind(c(1, 3), c(2, 6)))
#'
#' # A spatial regression: see the examples of ?rsa and ?predict.rsa.
#' @useDynLib Varnholt, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom cli cli_progress_bar
#' @importFrom stats coef confint fitted logLik nobs predict residuals vcov
"_PACKAGE"

#' Errors and warnings of the package
#'
#' Every error the package raises has the class `"varnholt_error"` and
#' every warning the class `"varnholt_warning"`; each also has one class
#' that names its kind, `"varnholt_<kind>_error"` or
#' `"varnholt_<kind>_warning"`, so that [tryCatch()] or
#' [withCallingHandlers()] can act on one kind of failure and let the
#' others pass.
#'
#' \describe{
#'   \item{`argument`}{an argument the function cannot take: of the wrong
#'     type or size, out of its range, inconsistent with another argument,
#'     or asking for more than can be held (a run whose kept output does not
#'     fit in memory, a refined matrix larger than R allows).}
#'   \item{`energy`}{the energy function of [samc()] failed or returned
#'     something the run cannot use: an error in an R energy (its message
#'     reads "Evaluation error: ..." during the run), an exception of a
#'     compiled one, a value that is no number, NaN, or an energy that lies
#'     in no cell of the partition at a state the chain proposed.}
#'   \item{`numerical`}{a computation that failed or cannot be trusted:
#'     the Vecchia likelihood of [rsa()] at its start, a failure of GpGp or
#'     of the matrix library, a kriging covariance that is not positive
#'     definite.}
#'   \item{`convergence`}{a run or a fit that did not settle: the warnings
#'     of [samc()] and of several chains that fail the check of
#'     [samc_convergence()] (which also keep their class
#'     `"samc_convergence_warning"`), the warning of [rsa()] whose
#'     maximisation stopped at `max_iter`, and the error of an RSA iteration
#'     that no step passes.}
#' }
#'
#' The errors that the native routines raise reach the caller with these
#' classes in front of their own (such as `"Rcpp::eval_error"` or
#' `"std::logic_error"`) and with their messages word for word. An error
#' of a function that the user gives, such as `f` of [samc_expectation()],
#' passes as it is.
#'
#' @examples
#' # A run whose energy fails when the chain leaves the unit disc.
#' fragile <- function(x) if (sum(x^2) > 1) stop("out of range") else sum(x^2)
#' set.seed(1)
#' tryCatch(
#'   samc(fragile, domain = rbind(c(-2, 2), c(-2, 2)), partition = 0:8,
#'        niter = 2000),
#'   varnholt_energy_error = function(e) conditionMessage(e)
#' )
#' # A short run does not converge; its warning can be muffled by kind.
#' withCallingHandlers(
#'   fit <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'               partition = 0:8, niter = 100),
#'   varnholt_convergence_warning = function(w) invokeRestart("muffleWarning")
#' )
#' @name varnholt_conditions
NULL
