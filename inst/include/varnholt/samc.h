// The SAMC sampler of the Varnholt library: the types of compiled energy
// functions and the building blocks of the sampler.
//
// A compiled energy function takes the state (and, but for type0, a data
// argument) by value and returns either an R numeric value, whose elements
// sum to the energy, or the energy as a double (the fptr_double_* types),
// which allocates nothing in R. The samplers take it as an external pointer
// to the function pointer, the layout of an Rcpp::XPtr of the function type:
//
//   // [[Rcpp::depends(RcppArmadillo, Varnholt)]]
//   #include <varnholt/samc.h>
//   SEXP quadratic(arma::vec x) { return Rcpp::wrap(arma::dot(x, x)); }
//   // [[Rcpp::export]]
//   Rcpp::XPtr<fptr_type0> quadratic_energy() {
//     return Rcpp::XPtr<fptr_type0>(new fptr_type0(&quadratic));
//   }
//
// Other packages' native code calls the building blocks through this
// header alone (varnholt/native.h explains how).
#ifndef VARNHOLT_SAMC_H
#define VARNHOLT_SAMC_H

#include <varnholt/native.h>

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

namespace varnholt {
namespace signature {

// Index of the first cell [energy(j), energy(j + 1)] that holds value; a
// value in no cell fails with "Mat::operator(): index out of bounds".
using find_location = int(double value, arma::vec energy);

// Random-walk proposal from x with one step size per coordinate, drawn from
// R's generator (call it inside Rcpp's RNGScope, as exported functions are);
// returns x itself when the step leaves the box domain (lower bounds in
// column 0, upper bounds in column 1).
using sampling_rwvec = arma::vec(arma::vec x, arma::mat domain,
                                 arma::vec stepsize);

// The same random walk with one step size for every coordinate.
using sampling_rw = arma::vec(arma::vec x, arma::mat domain, double step);

// Shifts theta by one amount towards its range trange (lowest allowed value
// in column 0, highest in column 1), repairing the lower side when any entry
// is below it and the upper side otherwise; zeros when no entry is outside.
// Both arguments are only read.
using adjust_weights = arma::vec(arma::vec& theta, arma::mat& trange);

}  // namespace signature
}  // namespace varnholt

// The routines of this header (varnholt/native.h).
#define VARNHOLT_SAMC_ROUTINES(X) \
  X(find_location) X(sampling_rwvec) X(sampling_rw) X(adjust_weights)

VARNHOLT_SAMC_ROUTINES(VARNHOLT_ROUTINE)

#endif
