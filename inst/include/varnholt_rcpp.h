// Rcpp and RcppArmadillo as every Varnholt source includes them. Rcpp's
// routine lookup casts between function pointer types, which -Wextra
// reports inside Rcpp's own header; that diagnostic is not ours to fix.
#ifndef VARNHOLT_RCPP_H
#define VARNHOLT_RCPP_H

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
#endif
#include <RcppArmadillo.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
