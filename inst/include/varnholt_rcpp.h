// Rcpp and RcppArmadillo as every Varnholt source includes them. Rcpp's
// routine lookup casts between function pointer types, which -Wextra
// reports inside Rcpp's own header as -Wcast-function-type; that diagnostic
// is not ours to fix, and `make warnings` lists it apart from the package's
// own warnings.
#ifndef VARNHOLT_RCPP_H
#define VARNHOLT_RCPP_H

#include <RcppArmadillo.h>

#endif
