// Building blocks of the SAMC sampler in the Varnholt library.
//
// Native code that links against the library can call these directly.
#ifndef VARNHOLT_SAMC_H
#define VARNHOLT_SAMC_H

#include <varnholt_rcpp.h>

// Index of the first cell [energy(j), energy(j + 1)] that holds value; a
// value in no cell fails with "Mat::operator(): index out of bounds".
int find_location(double value, arma::vec energy);

// Random-walk proposal from x with one step size per coordinate; returns x
// itself when the step leaves the box domain (lower bounds in column 0,
// upper bounds in column 1).
arma::vec sampling_rwvec(arma::vec x, arma::mat domain, arma::vec stepsize);

// The same random walk with one step size for every coordinate.
arma::vec sampling_rw(arma::vec x, arma::mat domain, double step);

// Shifts theta by one amount towards its range trange (lowest allowed value
// in column 0, highest in column 1), repairing the lower side when any entry
// is below it and the upper side otherwise; zeros when no entry is outside.
arma::vec adjust_weights(arma::vec& theta, arma::mat& trange);

#endif
