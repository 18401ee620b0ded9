#' Calling Varnholt's native routines from C++
#'
#' @description
#' The package's C++ routines can be called from other compiled code: a
#' file compiled with [Rcpp::sourceCpp()], or another package. The headers
#' that the package installs declare each routine as a caller (a constant
#' pointer to an inline function of the routine's signature) that fetches it from the package (with R's `R_GetCCallable()`) at its
#' first call; nothing is linked against the package's shared library, and
#' the first call loads the package's namespace if it is not loaded yet.
#'
#' * `varnholt/grid.h`: `rescale_colvec()`, `rescale_rowvec()`,
#'   `rescale_hori2()`, `rescale_vert2()` (the midpoint refinement of
#'   [refine_rows()]), `find_minmax()`, `find_rowminmax()`, `get_gridvec()`
#'   (an evenly spaced axis), `evalcsamc_g2()` (bilinear lookup in a table
#'   on a grid), `evalcsamc_ks2()` (a truncated Gaussian kernel table).
#' * `varnholt/samc.h`: the types of compiled energy functions (see
#'   [samc_energy()]) and the building blocks of the sampler:
#'   `find_location()` (the cell of an energy in a partition),
#'   `sampling_rwvec()` and `sampling_rw()` (random-walk proposals inside a
#'   box), `adjust_weights()` (the shift of the log-weights into their
#'   range).
#' * `varnholt/rsa.h`: `arma_subset_sample()` and `padded_pinv()`, the
#'   subset draw and padded inverse of the RSA estimator.
#'
#' Each header documents its routines. They are available under these names
#' and in the C++ namespace `varnholt` (`varnholt::get_gridvec()`); define
#' `VARNHOLT_NO_GLOBAL_NAMES` before including a header to keep only the
#' namespaced names. The headers' former names (`varnholt_grid.h`,
#' `varnholt_samc.h`, `varnholt_rsa.h` and the others, without the folder)
#' still include them, for code written against them.
#'
#' @section From a sourceCpp() file:
#' Name the package in `Rcpp::depends`, with RcppArmadillo:
#'
#' ```
#' // [[Rcpp::depends(RcppArmadillo, Varnholt)]]
#' #include <varnholt/grid.h>
#'
#' // [[Rcpp::export]]
#' arma::vec midpoints(arma::vec x) { return rescale_colvec(x); }
#' ```
#'
#' @section From a package:
#' In the calling package's `DESCRIPTION`:
#'
#' ```
#' Imports: Rcpp, Varnholt
#' LinkingTo: Rcpp, RcppArmadillo, Varnholt
#' ```
#'
#' with `importFrom(Rcpp, evalCpp)` and `useDynLib(<package>, .registration
#' = TRUE)` in its `NAMESPACE`, as usual for a package using Rcpp, and
#' `PKG_LIBS = $(LAPACK_LIBS) $(BLAS_LIBS) $(FLIBS)` in `src/Makevars`, as
#' for any code using RcppArmadillo. Its C++ code then includes the headers
#' and calls the routines, as in the file above.
#'
#' @section What both sides must share:
#' The routines take and return Armadillo objects and report failures as
#' C++ exceptions (which Rcpp turns into R errors with the routine's
#' message). The calling code must therefore be compiled with the same
#' RcppArmadillo headers and settings as Varnholt: the first call compares
#' the Armadillo version, index size and object sizes of both sides, and
#' fails with an error naming both when they differ (as for code compiled
#' with `ARMA_64BIT_WORD`, which Varnholt is not); reinstalling Varnholt, or
#' the calling package, against the RcppArmadillo in use removes it. The
#' first call of each routine calls R and must come from R's main thread;
#' the routines that draw random numbers (`sampling_rwvec()`,
#' `sampling_rw()`, `arma_subset_sample()`) use R's generator and must be
#' called inside Rcpp's `RNGScope`, as an exported function is.
#'
#' @name varnholt_native
#' @examples
#' \donttest{
#' code <- "
#' // [[Rcpp::depends(RcppArmadillo, Varnholt)]]
#' #include <varnholt/grid.h>
#'
#' // [[Rcpp::export]]
#' arma::vec midpoints(arma::vec x) { return rescale_colvec(x); }
#' "
#' Rcpp::sourceCpp(code = code)
#' midpoints(c(1, 3, 2))
#' }
NULL
