// The R objects the routine behind samc() returns, all allocated before the
// run starts, so that a run whose output does not fit fails at once.
#ifndef VARNHOLT_SAMC_KEPT_OUTPUT_H
#define VARNHOLT_SAMC_KEPT_OUTPUT_H

#include <RcppArmadillo.h>

#include <string>

#include "samc/run_request.h"

// The R objects a run returns, all allocated before it starts.
struct kept_output {
  Rcpp::List list;
  double* samples;
  double* energies;
  int* cells;
  double* trace;
  double* trace_iteration;
  double* trace_visits;
  R_xlen_t kept;
  R_xlen_t points;
};

kept_output allocate_output(const run_request& r);

// As R prints it: NaN, Inf and -Inf rather than the C library's nan, inf.
std::string format_number(double x);

// "(x1 = 0.5, x2 = -1)" for a state and the names of its coordinates (one
// name per coordinate, as read_run_request() requires).
std::string describe_state(const arma::vec& state, SEXP names);

#endif
