// The library's protected coercion followed by Rcpp's conversions, as the
// entry layer chains them, compiled as devtools' development build compiles
// the package: without NDEBUG. In that build Rcpp's cast of a type it cannot
// convert prints its message and aborts the process instead of throwing, so
// the coercion has to refuse such a type itself.
#undef NDEBUG
// [[Rcpp::depends(RcppArmadillo)]]
#include <RcppArmadillo.h>

// Defined in the library (src/r_bridge/coercion.cpp), which this file is
// linked against.
namespace r_bridge {
Rcpp::RObject coerced_vector(SEXP x, SEXPTYPE type);
Rcpp::RObject coerced_scalar(SEXP x, SEXPTYPE type);
}  // namespace r_bridge

using r_bridge::coerced_scalar;
using r_bridge::coerced_vector;

// [[Rcpp::export]]
arma::vec debug_as_vec(SEXP x) {
  return Rcpp::as<arma::vec>(coerced_vector(x, REALSXP));
}

// [[Rcpp::export]]
arma::mat debug_as_mat(SEXP x) {
  return Rcpp::as<arma::mat>(coerced_vector(x, REALSXP));
}

// [[Rcpp::export]]
int debug_as_int(SEXP x) {
  return Rcpp::as<int>(coerced_scalar(x, INTSXP));
}
