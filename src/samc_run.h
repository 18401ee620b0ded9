// The SAMC iteration, shared by the interpreted and the compiled samplers.
#ifndef VARNHOLT_SAMC_RUN_H
#define VARNHOLT_SAMC_RUN_H

#include <varnholt_samc.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

#include "matrix_limits.h"
#include "protected_coercion.h"

struct samc_chain {
  arma::mat samples;
  arma::vec frequency;
  arma::vec theta;
};

// The list "samples", "frequency", "theta" handed back to R.
inline Rcpp::List samc_result(const samc_chain& chain) {
  return Rcpp::List::create(Rcpp::Named("samples") = chain.samples,
                            Rcpp::Named("frequency") = chain.frequency,
                            Rcpp::Named("theta") = chain.theta);
}

// Fails unless h lies within [min(energy), max(energy)].
inline void check_partition_range(double h, const arma::vec& energy) {
  if (energy.min() > h || h > energy.max()) {
    Rcpp::stop("* SAMC backend : Hxold is not within the partition range.");
  }
}

// The energy of a state: the sum of the values an energy function returned,
// added in index order. Values that are not double are converted as
// Rcpp::NumericVector does (coerced, or refused with its message), the
// coercion under unwind protection.
inline double sum_energy(SEXP value) {
  if (TYPEOF(value) != REALSXP) {
    return sum_energy(Rcpp::NumericVector(coerced_vector(value, REALSXP)));
  }
  const double* v = REAL(value);
  const R_xlen_t n = XLENGTH(value);
  double e = 0;
  for (R_xlen_t k = 0; k < n; ++k) e += v[k];
  return e;
}

// The cell of value; find_location() without the copy of the partition.
inline arma::uword locate_cell(double value, const arma::vec& energy) {
  const double* e = energy.memptr();
  for (arma::uword j = 0; j + 1 < energy.n_elem; ++j) {
    if (value <= e[j + 1] && value >= e[j]) return j;
  }
  // A value in no cell (or NaN) would make the scan read past the last
  // boundary.
  raise_out_of_range("Mat::operator(): index out of bounds");
}

// Whether every v[k] lies in [bounds(k, 0), bounds(k, 1)] (false for NaN).
// A bounds matrix without a second column, or with a row count other than
// the length of v, goes to the matrix library's comparisons, which report
// it.
inline bool within_bounds(const arma::vec& v, const arma::mat& bounds) {
  if (bounds.n_cols < 2 || bounds.n_rows != v.n_elem) {
    return arma::all(v <= bounds.col(1)) && arma::all(v >= bounds.col(0));
  }
  const double* lower = bounds.colptr(0);
  const double* upper = bounds.colptr(1);
  for (arma::uword k = 0; k < v.n_elem; ++k) {
    if (!(v[k] <= upper[k] && v[k] >= lower[k])) return false;
  }
  return true;
}

// The random-walk proposal of sampling_rwvec(), written into y without
// copying its arguments; the normal deviates go to z. z and y have the
// state's length.
void propose_rwvec(const arma::vec& x, const arma::mat& domain,
                   const arma::vec& stepsize, arma::vec& z, arma::vec& y);

inline void jump_back(void* jmpbuf, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jmpbuf), 1);
}

// fn(data) under R's unwind protection. When R unwinds past the call (an R
// error, a restart, an exiting handler), the jump is suspended and the C++
// frames above unwind as a LongjumpException; the entry layer, or the
// tryCatch of an interpreted run, resumes it with token.
inline SEXP unwind_protect(SEXP (*fn)(void*), void* data, SEXP token) {
  std::jmp_buf jmpbuf;
  if (setjmp(jmpbuf)) {
    R_PreserveObject(token);
    throw Rcpp::LongjumpException(token);
  }
  return R_UnwindProtect(fn, data, jump_back, &jmpbuf, token);
}

// Inner functions called by the entry layer.
Rcpp::List exec_SAMC(Rcpp::Function func, int nv, arma::vec& energy,
                     arma::mat& domain, double tau, int niter,
                     arma::vec& vecpi, double t0, double xi,
                     arma::vec stepsize, arma::mat& trange, arma::vec& init);

Rcpp::List exec_samcfast_type0(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init);
Rcpp::List exec_samcfast_type1(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::vec data);
Rcpp::List exec_samcfast_type2(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::mat data);
Rcpp::List exec_samcfast_type3(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, Rcpp::List data);
Rcpp::List exec_samcfast_sexpdata(SEXP fptr, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec init, SEXP data);

// The gain of the 0-based iteration i: t0 / max(t0, i^xi). pow(i, 1) is i
// exactly, and skipping the call matters in compiled runs.
inline double samc_gain(int i, double t0, double xi) {
  const double p = xi == 1 ? static_cast<double>(i)
                           : std::pow(static_cast<double>(i), xi);
  return t0 / (p > t0 ? p : t0);
}

// Row i of samples := state. A state whose length is not the number of
// columns goes to the matrix library's assignment, which reports it.
inline void store_row(arma::mat& samples, int i, const arma::vec& state) {
  if (state.n_elem != samples.n_cols) {
    samples.row(i) = state.t();
    return;
  }
  for (arma::uword k = 0; k < state.n_elem; ++k) samples.at(i, k) = state[k];
}

// Runs the chain. energy_of(state) returns the energy of a state; with
// check_start, the initial energy must lie within the partition's range.
template <typename EnergyOf>
samc_chain run_samc(EnergyOf&& energy_of, int nv, arma::vec& energy,
                    arma::mat& domain, double tau, int niter,
                    arma::vec& vecpi, double t0, double xi,
                    arma::vec& stepsize, arma::mat& trange, arma::vec& init,
                    bool check_start) {
  const arma::uword m = vecpi.n_elem;
  check_matrix_size(arma::uword(niter), arma::uword(nv));
  samc_chain chain{arma::zeros<arma::mat>(arma::uword(niter), arma::uword(nv)),
                   arma::zeros<arma::vec>(m), arma::zeros<arma::vec>(m)};
  arma::vec& theta = chain.theta;
  arma::vec x = init;

  double Hxold = energy_of(x);
  if (check_start) check_partition_range(Hxold, energy);
  arma::uword locold = locate_cell(Hxold, energy);
  double thetaold = theta(locold);

  arma::vec z(x.n_elem);
  arma::vec y(x.n_elem);
  arma::vec thetanext(m);
  for (int i = 0; i < niter; ++i) {
    propose_rwvec(x, domain, stepsize, z, y);
    const double Hxnew = energy_of(y);
    const arma::uword locnew = locate_cell(Hxnew, energy);
    const double thetanew = theta(locnew);

    const double r = std::exp(-(Hxnew - Hxold) / tau + (thetaold - thetanew));
    const double u = R::runif(0, 1);
    if (u <= (r < 1 ? r : 1)) {
      std::copy(y.begin(), y.end(), x.begin());
      Hxold = Hxnew;
      locold = locnew;
      thetaold = thetanew;
    }
    store_row(chain.samples, i, x);
    chain.frequency(locold) += 1;

    // theta[k] + gamma * (delta_k - vecpi[k]), delta_k = 1 in the cell of
    // the kept state and 0 elsewhere, where theta + gamma * (0 - p) is
    // theta - gamma * p exactly. theta, thetanext and vecpi have m elements.
    const double gamma = samc_gain(i, t0, xi);
    for (arma::uword k = 0; k < m; ++k) {
      thetanext[k] = theta[k] - gamma * vecpi[k];
    }
    thetanext(locold) = theta(locold) + gamma * (1.0 - vecpi(locold));
    if (within_bounds(thetanext, trange)) {
      std::copy(thetanext.begin(), thetanext.end(), theta.begin());
    } else {
      theta = adjust_weights(thetanext, trange);
    }
  }
  return chain;
}

#endif
