#' The native routines callable with .Call
#'
#' The package's native library registers nine routines that R code can call
#' directly with [.Call()], with `PACKAGE = "Varnholt"`. They are the
#' library's low-level interface: they take their arguments prepared (of the
#' type below, or coercible to it), check little, and return plain lists and
#' matrices. The R functions [samc()], [rsa()], [refine_rows()] and
#' [refine_cols()] are the interface to use; they check their arguments and
#' build objects with methods. Of these routines, `rsa()` calls
#' `_Varnholt_RSAarma` and the refinement functions call
#' `_Varnholt_rescale_hori2` and `_Varnholt_rescale_vert2`; `samc()` calls a
#' routine of its own, `_Varnholt_samc_run` (thinning, continuation, the
#' trace of the log-weights), which takes the run's settings as one named
#' list and is not meant to be called directly.
#'
#' @section The SAMC samplers:
#' `_Varnholt_exec_SAMC` runs SAMC on an R energy function; the five
#' `_Varnholt_exec_samcfast_*` routines run the same chain on a compiled
#' energy, given as an external pointer to a function pointer of the type
#' that the routine's name gives (see the header `varnholt/samc.h` and
#' [samc_energy()], whose result holds such a pointer as `$pointer`). Their
#' arguments, in order:
#'
#' | # | argument | what it holds |
#' |---|---|---|
#' | 1 | `func` or `fptr` | `_Varnholt_exec_SAMC`: an R function of the state (a one-column matrix) that returns a number; the others: the external pointer |
#' | 2 | `nv` | the number of coordinates |
#' | 3 | `energy` | the ascending cell boundaries \eqn{e_0 < \dots < e_K}{e_0 < ... < e_K} |
#' | 4 | `domain` | an `nv` by 2 matrix of lower and upper bounds |
#' | 5 | `tau` | the temperature |
#' | 6 | `niter` | the number of iterations |
#' | 7 | `vecpi` | the desired share of each of the \eqn{K} cells |
#' | 8, 9 | `t0`, `xi` | the gain constants |
#' | 10 | `stepsize` | the random-walk step of each coordinate |
#' | 11 | `trange` | a \eqn{K} by 2 matrix of bounds of the log-weights |
#' | 12 | `init` | the starting state; its energy must lie in \eqn{[e_0, e_K]}{[e_0, e_K]} |
#' | 13 | `data` | `_type1`, `_type2`, `_type3`, `_sexpdata` only: a numeric vector, a numeric matrix, a list, or any R object, passed to the energy function with the state |
#'
#' The result is a list of `samples` (an `niter` by `nv` matrix, the state
#' after every iteration), `frequency` (a \eqn{K} by 1 matrix of the
#' iterations spent in each cell) and `theta` (a \eqn{K} by 1 matrix of the
#' learned log-weights).
#'
#' | routine | arguments | energy function |
#' |---|---|---|
#' | `_Varnholt_exec_SAMC` | 12 | R function `func(x)` |
#' | `_Varnholt_exec_samcfast_type0` | 12 | `SEXP f(arma::vec x)` |
#' | `_Varnholt_exec_samcfast_type1` | 13 | `SEXP f(arma::vec x, arma::vec data)` |
#' | `_Varnholt_exec_samcfast_type2` | 13 | `SEXP f(arma::vec x, arma::mat data)` |
#' | `_Varnholt_exec_samcfast_type3` | 13 | `SEXP f(arma::vec x, Rcpp::List data)` |
#' | `_Varnholt_exec_samcfast_sexpdata` | 13 | `SEXP f(arma::vec x, SEXP data)` |
#'
#' @section Refinement:
#' `_Varnholt_rescale_hori2(X)` and `_Varnholt_rescale_vert2(X)` take a
#' numeric matrix `X`, `r` by `c`, and return it refined along its rows
#' (`r` by `2c - 1`) or along its columns (`2r - 1` by `c`), as
#' [refine_rows()] and [refine_cols()] do without their handling of
#' vectors and names.
#'
#' @section The RSA estimator:
#' `_Varnholt_RSAarma(data, ncols, nobs, subsize, t0, niter, burnin)` takes
#' the data as a numeric vector, an `nobs` by `ncols` matrix in column
#' order whose columns are the two coordinates, the response and the
#' covariates (no intercept column: the model has one); `subsize`
#' observations are drawn in each of `niter` iterations, the first `t0` with
#' constant gains; `burnin` is not used. The result is a list of `pbeta` (a
#' one-column matrix of the intercept and the coefficients), `pPhi`,
#' `pSigmasq` and `pTausq`, the estimates after the last iteration, on the
#' scale of the data as given: [rsa()] standardises the data first and maps
#' the estimates back.
#'
#' @section Failures:
#' An argument that does not convert to its type fails with Rcpp's message
#' (such as "Expecting a single value: \[extent=2\]."), a failure of the run
#' with the library's message; an error of an R energy function ends
#' `_Varnholt_exec_SAMC` with "Evaluation error: " followed by the error's
#' message and a full stop. These errors
#' have the classes of the C++ exceptions behind them and not the package's
#' classes of [varnholt_conditions], which the R functions add.
#'
#' @examples
#' # Twelve R objects, in the order above.
#' set.seed(1)
#' run <- .Call("_Varnholt_exec_SAMC", function(x) sum(x^2), 2L,
#'              as.double(0:8), rbind(c(-2, 2), c(-2, 2)), 1, 1000L,
#'              rep(1 / 8, 8), 200, 1, c(0.4, 0.4), matrix(c(-Inf, Inf), 8, 2,
#'              byrow = TRUE), c(0, 0), PACKAGE = "Varnholt")
#' str(run)
#' .Call("_Varnholt_rescale_hori2", rbind(c(1, 3), c(2, 6)),
#'       PACKAGE = "Varnholt")
#' @name varnholt_routines
NULL
