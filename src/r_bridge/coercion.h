// Coercion of R vectors under R's unwind protection.
//
// Rf_coerceVector warns about values it cannot carry over (imaginary parts,
// doubles beyond the int range) and fails when memory runs out. A warning
// leaves by a long jump when the caller turned warnings into errors
// (options(warn = 2)) or catches them with tryCatch(warning = ): if that
// jump crossed C++ frames, their destructors would not run, and the copies
// and protections they own would be lost. Under unwind protection the jump
// becomes a C++ exception, the frames unwind, and the entry layer resumes it.
#ifndef VARNHOLT_R_BRIDGE_COERCION_H
#define VARNHOLT_R_BRIDGE_COERCION_H

#include <RcppArmadillo.h>

namespace r_bridge {

// x coerced to type (REALSXP or INTSXP) when it is a vector of another type
// that Rcpp's conversions coerce (logical, integer, double, complex, raw);
// x itself when it has the type already. Any other type is refused here,
// with the error Rcpp's conversions raise: in a build without NDEBUG those
// conversions print the message and abort the process instead.
Rcpp::RObject coerced_vector(SEXP x, SEXPTYPE type);

// The same for an argument converted to one int or double: only an object of
// length 1 is coerced, since the conversion reports any other length first.
Rcpp::RObject coerced_scalar(SEXP x, SEXPTYPE type);

// A copied vector or matrix argument, its coercion to double protected.
arma::vec copied_vector(SEXP x);
arma::mat copied_matrix(SEXP x);

// x as a list: unchanged when it is one, else as.list(x), with x quoted so
// that a symbol or a call object given as data is converted, not evaluated.
SEXP as_list(SEXP x);

}  // namespace r_bridge

#endif
