// The SAMC sampler of the Varnholt library: the types of compiled energy
// functions and the building blocks of the sampler.
//
// A compiled energy function takes the state (and, but for type0, a data
// argument) by value and returns either an R numeric value, whose elements
// sum to the energy, or the energy as a double (the fptr_double_* types),
// which allocates nothing in R. The samplers take it as an external pointer to the
// function pointer, the layout of an Rcpp::XPtr of the function type:
//
//   // [[Rcpp::depends(RcppArmadillo, Varnholt)]]
//   #include <varnholt_samc.h>
//   SEXP quadratic(arma::vec x) { return Rcpp::wrap(arma::dot(x, x)); }
//   // [[Rcpp::export]]
//   Rcpp::XPtr<fptr_type0> quadratic_energy() {
//     return Rcpp::XPtr<fptr_type0>(new fptr_type0(&quadratic));
//   }
//
// Native code that links against the library can call the building blocks
// directly.
#ifndef VARNHOLT_SAMC_H
#define VARNHOLT_SAMC_H

#include <RcppArmadillo.h>

typedef SEXP (*fptr_type0)(arma::vec);
typedef SEXP (*fptr_type1)(arma::vec, arma::vec);
typedef SEXP (*fptr_type2)(arma::vec, arma::mat);
typedef SEXP (*fptr_type3)(arma::vec, Rcpp::List);
typedef SEXP (*fptr_sexpdata)(arma::vec, SEXP);

typedef double (*fptr_double_type0)(arma::vec);
typedef double (*fptr_double_type1)(arma::vec, arma::vec);
typedef double (*fptr_double_type2)(arma::vec, arma::mat);
typedef double (*fptr_double_type3)(arma::vec, Rcpp::List);
typedef double (*fptr_double_sexpdata)(arma::vec, SEXP);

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
