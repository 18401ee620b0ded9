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

// A chain and the working memory of its iterations. Whatever a run owns
// lives here, in a frame that outlives the iterations: the iterations
// themselves hold only plain values and references, so an R error that
// jumps out of an energy function skips no frame that owns anything.
struct samc_state {
  samc_chain chain;
  arma::vec x;          // the current state
  arma::vec z;          // the proposal's normal deviates
  arma::vec y;          // the proposal
  arma::vec thetanext;  // the weights before the range test
};

inline samc_state start_samc(int nv, int niter, arma::uword m,
                             const arma::vec& init) {
  check_matrix_size(arma::uword(niter), arma::uword(nv));
  return samc_state{
      {arma::zeros<arma::mat>(arma::uword(niter), arma::uword(nv)),
       arma::zeros<arma::vec>(m), arma::zeros<arma::vec>(m)},
      init, arma::vec(init.n_elem), arma::vec(init.n_elem), arma::vec(m)};
}

// thetanext[k] := theta[k] + gamma * (delta_k - vecpi[k]), delta_k = 1 in
// the cell loc and 0 elsewhere, where theta + gamma * (0 - p) is
// theta - gamma * p exactly. Returns whether every new weight lies within
// its row of trange (false for NaN). A trange without a second column, or
// with a row count other than m, goes to the matrix library's comparisons,
// which report it.
inline bool update_weights(const arma::vec& theta, const arma::vec& vecpi,
                           double gamma, arma::uword loc,
                           const arma::mat& trange, arma::vec& thetanext) {
  const arma::uword m = theta.n_elem;
  for (arma::uword k = 0; k < m; ++k) {
    thetanext[k] = theta[k] - gamma * vecpi[k];
  }
  thetanext(loc) = theta(loc) + gamma * (1.0 - vecpi(loc));
  if (trange.n_cols < 2 || trange.n_rows != m) {
    return within_bounds(thetanext, trange);
  }
  const double* lower = trange.colptr(0);
  const double* upper = trange.colptr(1);
  bool inside = true;
  for (arma::uword k = 0; k < m; ++k) {
    inside &= (thetanext[k] <= upper[k]) & (thetanext[k] >= lower[k]);
  }
  return inside;
}

// Whether the proposal is taken, for the log acceptance ratio log_r and the
// uniform u: u <= min(exp(log_r), 1). Where log_r is not below 0 (NaN
// included) the minimum is 1, which u in (0, 1) never exceeds, and exp()
// is not needed.
inline bool accept_proposal(double log_r, double u) {
  return !(log_r < 0) || u <= std::exp(log_r);
}

// The iterations of a chain started by start_samc(). energy_of(state)
// returns the energy of a state; with check_start, the initial energy must
// lie within the partition's range.
template <typename EnergyOf>
void iterate_samc(samc_state& s, EnergyOf& energy_of, arma::vec& energy,
                  arma::mat& domain, double tau, int niter, arma::vec& vecpi,
                  double t0, double xi, arma::vec& stepsize,
                  arma::mat& trange, bool check_start) {
  arma::vec& theta = s.chain.theta;
  double Hxold = energy_of(s.x);
  if (check_start) check_partition_range(Hxold, energy);
  arma::uword locold = locate_cell(Hxold, energy);
  double thetaold = theta(locold);

  for (int i = 0; i < niter; ++i) {
    propose_rwvec(s.x, domain, stepsize, s.z, s.y);
    const double Hxnew = energy_of(s.y);
    const arma::uword locnew = locate_cell(Hxnew, energy);
    const double thetanew = theta(locnew);

    const double log_r = -(Hxnew - Hxold) / tau + (thetaold - thetanew);
    if (accept_proposal(log_r, R::runif(0, 1))) {
      std::copy(s.y.begin(), s.y.end(), s.x.begin());
      Hxold = Hxnew;
      locold = locnew;
      thetaold = thetanew;
    }
    store_row(s.chain.samples, i, s.x);
    s.chain.frequency(locold) += 1;

    const double gamma = samc_gain(i, t0, xi);
    if (update_weights(theta, vecpi, gamma, locold, trange, s.thetanext)) {
      std::copy(s.thetanext.begin(), s.thetanext.end(), theta.begin());
    } else {
      theta = adjust_weights(s.thetanext, trange);
    }
  }
}

// Starts and runs a chain in one go.
template <typename EnergyOf>
samc_chain run_samc(EnergyOf&& energy_of, int nv, arma::vec& energy,
                    arma::mat& domain, double tau, int niter,
                    arma::vec& vecpi, double t0, double xi,
                    arma::vec& stepsize, arma::mat& trange, arma::vec& init,
                    bool check_start) {
  samc_state s = start_samc(nv, niter, vecpi.n_elem, init);
  iterate_samc(s, energy_of, energy, domain, tau, niter, vecpi, t0, xi,
               stepsize, trange, check_start);
  return std::move(s.chain);
}

#endif
