/*
 * Sums energy values that must first be coerced to double.
 */
#include "energy/value.h"

#include "r_bridge/coercion.h"

double sum_coerced_energy(SEXP value) {
  Rcpp::Shield<SEXP> held(value);
  const Rcpp::NumericVector v(r_bridge::coerced_vector(value, REALSXP));
  // An empty value leaves the energy at 0.
  double e = 0;
  for (const double x : v) e += x;
  return e;
}
