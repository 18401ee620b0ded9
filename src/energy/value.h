// The energy of a state from the value an energy function returned.
#ifndef VARNHOLT_ENERGY_VALUE_H
#define VARNHOLT_ENERGY_VALUE_H

#include <RcppArmadillo.h>

// The energy of a value that sum_energy() does not add directly: coerced
// to double as Rcpp::NumericVector does (or refused with its message), the
// coercion under unwind protection. Protects the value itself.
double sum_coerced_energy(SEXP value);

// The energy of a state: the sum of the values an energy function returned,
// added in index order. Plain double vectors are read in place (nothing
// here allocates, so the value needs no protection); anything else goes
// to sum_coerced_energy().
inline double sum_energy(SEXP value) {
  if (TYPEOF(value) != REALSXP || ALTREP(value)) {
    return sum_coerced_energy(value);
  }
  const double* v = REAL(value);
  const R_xlen_t n = XLENGTH(value);
  double e = 0;
  for (R_xlen_t k = 0; k < n; ++k) e += v[k];
  return e;
}

#endif
