// The SAMC iteration, shared by the interpreted and the compiled samplers.
#ifndef VARNHOLT_SAMC_RUN_H
#define VARNHOLT_SAMC_RUN_H

#include <varnholt_samc.h>

#include <cmath>
#include <utility>

#include "matrix_limits.h"
#include "protected_coercion.h"

// "samples" is R's matrix, written in place, so that the result is not
// copied at the end of a run.
struct samc_chain {
  Rcpp::NumericMatrix samples;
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

// The first cell j with energy[j] <= value <= energy[j + 1], scanning the
// cells in order.
inline arma::uword scan_cells(double value, const arma::vec& energy) {
  const double* e = energy.memptr();
  for (arma::uword j = 0; j + 1 < energy.n_elem; ++j) {
    if (value <= e[j + 1] && value >= e[j]) return j;
  }
  // A value in no cell (or NaN) would make the scan read past the last
  // boundary.
  raise_out_of_range("Mat::operator(): index out of bounds");
}

// Whether the partition has at least one cell and never decreases (false
// if it holds NaN).
inline bool is_ordered_partition(const arma::vec& energy) {
  if (energy.n_elem < 2) return false;
  for (arma::uword j = 0; j + 1 < energy.n_elem; ++j) {
    if (!(energy[j] <= energy[j + 1])) return false;
  }
  return true;
}

// scan_cells() for a partition that is_ordered_partition(): there the first
// cell whose upper end is not below value is the number c of inner
// boundaries energy[1 .. n - 2] below it. That cell holds value unless value
// lies below energy[0], above energy[n - 1], or is NaN.
//
// The lookup sits on the chain of dependent steps from one energy value to
// the next proposal, so it is kept short and free of branches: halving
// narrows a long partition down to a few boundaries, which are then counted.
inline arma::uword search_cells(double value, const arma::vec& energy) {
  const arma::uword n = energy.n_elem;
  const double* inner = energy.memptr() + 1;
  const double* base = inner;
  arma::uword len = n - 2;
  while (len > 16) {
    const arma::uword half = len / 2;
    base += (base[half - 1] < value) * half;
    len -= half;
  }
  arma::uword c = base - inner;
  for (arma::uword k = 0; k < len; ++k) c += base[k] < value;
  if (!(value >= energy[c] && value <= energy[c + 1])) {
    raise_out_of_range("Mat::operator(): index out of bounds");
  }
  return c;
}

// The cell of value; find_location() without the copy of the partition.
inline arma::uword locate_cell(double value, const arma::vec& energy,
                               bool ordered) {
  return ordered ? search_cells(value, energy) : scan_cells(value, energy);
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

// Row i of the n_rows x n_cols column-major matrix samples := state. A
// state whose length is not n_cols goes to the matrix library's assignment,
// which reports it.
inline void store_row(double* samples, arma::uword n_rows, arma::uword n_cols,
                      int i, const arma::vec& state) {
  if (state.n_elem != n_cols) {
    arma::mat view(samples, n_rows, n_cols, false, true);
    view.row(i) = state.t();
    return;
  }
  double* row = samples + i;
  for (arma::uword k = 0; k < n_cols; ++k) row[k * n_rows] = state[k];
}

// A chain and the working memory of its iterations. Whatever a run owns
// lives here, in a frame that outlives the iterations: the iterations
// themselves hold only plain values and references, so an R error that
// jumps out of an energy function skips no frame that owns anything.
struct samc_state {
  samc_chain chain;
  arma::vec x;  // the current state and the proposal, in either order
  arma::vec y;
  arma::vec z;  // the proposal's normal deviates
};

// An niter x nv double matrix of R's. Its elements are not set here: the
// run writes every row before the result is seen. Running out of memory is
// an R error, raised after the C++ frames have unwound.
inline SEXP allocate_samples(int niter, int nv) {
  return Rcpp::unwindProtect(
      [&] { return Rf_allocMatrix(REALSXP, niter, nv); });
}

inline samc_state start_samc(int nv, int niter, arma::uword m,
                             const arma::vec& init) {
  check_matrix_size(arma::uword(niter), arma::uword(nv));
  return samc_state{{Rcpp::NumericMatrix(allocate_samples(niter, nv)),
                     arma::zeros<arma::vec>(m),
                     arma::zeros<arma::vec>(m)},
                    init,
                    arma::vec(init.n_elem),
                    arma::vec(init.n_elem)};
}

// theta[k] += gamma * (delta_k - vecpi[k]), delta_k = 1 in the cell loc
// and 0 elsewhere, where theta + gamma * (0 - p) is theta - gamma * p
// exactly. Returns whether every new weight lies within its row of trange.
inline bool update_weights(arma::vec& theta, const arma::vec& vecpi,
                           double gamma, arma::uword loc,
                           const arma::mat& trange) {
  const double kept = theta(loc) + gamma * (1.0 - vecpi(loc));
  for (arma::uword k = 0; k < theta.n_elem; ++k) theta[k] -= gamma * vecpi[k];
  theta[loc] = kept;
  return within_bounds(theta, trange);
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
  double* samples = s.chain.samples.begin();
  const arma::uword n_rows = s.chain.samples.nrow();
  const arma::uword n_cols = s.chain.samples.ncol();
  // Taking a proposal swaps the roles of the two state vectors.
  arma::vec* x = &s.x;
  arma::vec* y = &s.y;
  double Hxold = energy_of(*x);
  if (check_start) check_partition_range(Hxold, energy);
  const bool ordered = is_ordered_partition(energy);
  arma::uword locold = locate_cell(Hxold, energy, ordered);
  // A cell without a weight (vecpi shorter than the partition) fails here
  // as it would when its weight is first read.
  if (locold >= theta.n_elem) {
    raise_out_of_range("Mat::operator(): index out of bounds");
  }

  for (int i = 0; i < niter; ++i) {
    propose_rwvec(*x, domain, stepsize, s.z, *y);
    const double Hxnew = energy_of(*y);
    const arma::uword locnew = locate_cell(Hxnew, energy, ordered);

    // Both weights are read from the current vector: the weight of the
    // current state's cell has moved with every update since the state was
    // taken, and a stale copy of it would hold the chain in its cell.
    const double log_r =
        -(Hxnew - Hxold) / tau + (theta(locold) - theta(locnew));
    if (accept_proposal(log_r, R::runif(0, 1))) {
      std::swap(x, y);
      Hxold = Hxnew;
      locold = locnew;
    }
    store_row(samples, n_rows, n_cols, i, *x);
    s.chain.frequency(locold) += 1;

    const double gamma = samc_gain(i, t0, xi);
    if (!update_weights(theta, vecpi, gamma, locold, trange)) {
      theta = adjust_weights(theta, trange);
    }
  }
}

#endif
