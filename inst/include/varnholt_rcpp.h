// Rcpp and RcppArmadillo as every Varnholt source and header includes them,
// so that the order of the two is the same everywhere (RcppArmadillo must
// come before Rcpp).
#ifndef VARNHOLT_RCPP_H
#define VARNHOLT_RCPP_H

#include <RcppArmadillo.h>

#endif
