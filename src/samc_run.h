// The SAMC iteration, shared by the interpreted and the compiled samplers.
#ifndef VARNHOLT_SAMC_RUN_H
#define VARNHOLT_SAMC_RUN_H

#include <varnholt_samc.h>

#include <cmath>
#include <utility>

#include "matrix_limits.h"
#include "protected_coercion.h"
#include "user_interrupt.h"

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

// What the cell lookups return for a value that lies in no cell (or NaN).
const arma::uword no_cell = static_cast<arma::uword>(-1);

// The first cell j with energy[j] <= value <= energy[j + 1], scanning the
// cells in order.
inline arma::uword scan_cells(double value, const arma::vec& energy) {
  const double* e = energy.memptr();
  for (arma::uword j = 0; j + 1 < energy.n_elem; ++j) {
    if (value <= e[j + 1] && value >= e[j]) return j;
  }
  return no_cell;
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
  if (!(value >= energy[c] && value <= energy[c + 1])) return no_cell;
  return c;
}

// The cell of value, or no_cell; find_location() without the copy of the
// partition.
inline arma::uword locate_cell(double value, const arma::vec& energy,
                               bool ordered) {
  return ordered ? search_cells(value, energy) : scan_cells(value, energy);
}

// A value in no cell makes the library's lookup read past the last
// boundary; this is the error it then raises.
[[noreturn]] inline void raise_no_cell() {
  raise_out_of_range(matrix_messages::index_out_of_bounds);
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
// state's length. Returns false when the step left the box and y is x.
bool propose_rwvec(const arma::vec& x, const arma::mat& domain,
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
inline double samc_gain(double i, double t0, double xi) {
  const double p = xi == 1 ? i : std::pow(i, xi);
  return t0 / (p > t0 ? p : t0);
}

// The settings of a run. The vectors and matrices are the caller's, only
// read.
struct samc_settings {
  arma::vec& energy;  // the partition's boundaries
  arma::mat& domain;
  double tau;
  arma::vec& vecpi;
  double t0;
  double xi;
  arma::vec& stepsize;
  arma::mat& trange;
  long long niter;
  // The gain's iteration number of the run's first iteration: 0 for a new
  // chain, the iterations already run for a chain that goes on.
  long long first_iteration;
  // Whether the initial energy must lie within the partition's range.
  bool check_start;
};

// A chain and the working memory of its iterations. Whatever a run owns
// lives here, in a frame that outlives the iterations: the iterations
// themselves hold only plain values and references, so an R error that
// jumps out of an energy function skips no frame that owns anything. After
// the run, x is the last state, energy its energy and cell its cell.
struct samc_state {
  arma::vec frequency;
  arma::vec theta;
  arma::vec x;
  arma::vec y;
  arma::vec z;  // the proposal's normal deviates
  double energy;
  arma::uword cell;
};

inline samc_state start_samc(const arma::vec& init, const arma::vec& theta) {
  return samc_state{arma::zeros<arma::vec>(theta.n_elem), theta, init,
                    arma::vec(init.n_elem), arma::vec(init.n_elem), 0, 0};
}

// Whether the weight update of a run can ever take a weight outside its
// bounds. Not when every bound is infinite and the update's terms are
// finite: the gain t0 / max(t0, i^xi) then lies in [0, 1], no weight can
// become NaN (the finite terms never add infinities of both signs), and an
// infinite weight still lies within infinite bounds. A bounds matrix of
// the wrong shape goes to the test, which reports it.
inline bool weights_can_leave_bounds(const samc_settings& set,
                                     const arma::vec& theta) {
  const arma::mat& b = set.trange;
  if (b.n_cols < 2 || b.n_rows != theta.n_elem) return true;
  const bool unbounded = arma::all(b.col(0) == -arma::datum::inf) &&
                         arma::all(b.col(1) == arma::datum::inf);
  const bool finite_terms = set.vecpi.is_finite() && theta.is_finite() &&
                            std::isfinite(set.t0) && set.t0 > 0 &&
                            !std::isnan(set.xi);
  return !(unbounded && finite_terms);
}

// theta[k] += gamma * (delta_k - vecpi[k]), delta_k = 1 in the cell loc
// and 0 elsewhere, where theta + gamma * (0 - p) is theta - gamma * p
// exactly. Returns whether every new weight lies within its row of trange
// (tested only where they can leave it).
inline bool update_weights(arma::vec& theta, const arma::vec& vecpi,
                           double gamma, arma::uword loc,
                           const arma::mat& trange, bool bounded) {
  const double kept = theta(loc) + gamma * (1.0 - vecpi(loc));
  for (arma::uword k = 0; k < theta.n_elem; ++k) theta[k] -= gamma * vecpi[k];
  theta[loc] = kept;
  return !bounded || within_bounds(theta, trange);
}

// Whether the proposal is taken, for the log acceptance ratio log_r and the
// uniform u: u <= min(exp(log_r), 1). Where log_r is not below 0 (NaN
// included) the minimum is 1, which u in (0, 1) never exceeds, and exp()
// is not needed.
inline bool accept_proposal(double log_r, double u) {
  return !(log_r < 0) || u <= std::exp(log_r);
}

// The iterations of a chain started by start_samc(). energy_of(state)
// returns the energy of a state. The recorder rec sees the run:
//   rec.keep(i, x, energy, cell, moved)     after the decision of iteration i,
//                                           moved when a proposal inside the
//                                           box was taken
//   rec.weights(i, theta)                   after its weight update
//   rec.no_cell(value, state)               a state's energy in no cell; throws
//   rec.progress(i)                         now and then, with i iterations done
// and user interrupts are looked for at least every few hundredths of a
// second of iterations.
template <typename EnergyOf, typename Recorder>
void iterate_samc(samc_state& s, EnergyOf& energy_of,
                  const samc_settings& set, Recorder& rec) {
  arma::vec& theta = s.theta;
  const bool ordered = is_ordered_partition(set.energy);
  const auto cell_of = [&](double value, const arma::vec& state) {
    const arma::uword cell = locate_cell(value, set.energy, ordered);
    if (cell == no_cell) rec.no_cell(value, state);
    return cell;
  };
  // Taking a proposal swaps the roles of the two state vectors.
  arma::vec* x = &s.x;
  arma::vec* y = &s.y;
  double Hxold = energy_of(*x);
  if (set.check_start) check_partition_range(Hxold, set.energy);
  arma::uword locold = cell_of(Hxold, *x);
  // A cell without a weight (vecpi shorter than the partition) fails here
  // as it would when its weight is first read.
  if (locold >= theta.n_elem) raise_no_cell();

  const bool bounded = weights_can_leave_bounds(set, theta);
  interrupt_poll poll;
  for (long long i = 0; i < set.niter; ++i) {
    const bool inside = propose_rwvec(*x, set.domain, set.stepsize, s.z, *y);
    const double Hxnew = energy_of(*y);
    const arma::uword locnew = cell_of(Hxnew, *y);

    // Both weights are read from the current vector: the weight of the
    // current state's cell has moved with every update since the state was
    // taken, and a stale copy of it would hold the chain in its cell.
    const double log_r =
        -(Hxnew - Hxold) / set.tau + (theta(locold) - theta(locnew));
    const bool accepted = accept_proposal(log_r, R::runif(0, 1));
    if (accepted) {
      std::swap(x, y);
      Hxold = Hxnew;
      locold = locnew;
    }
    rec.keep(i, *x, Hxold, locold, accepted && inside);
    s.frequency(locold) += 1;

    const double gamma = samc_gain(
        static_cast<double>(set.first_iteration + i), set.t0, set.xi);
    if (!update_weights(theta, set.vecpi, gamma, locold, set.trange,
                        bounded)) {
      theta = adjust_weights(theta, set.trange);
    }
    rec.weights(i, theta);
    if (poll.due()) {
      poll.check();
      rec.progress(i + 1);
    }
  }
  if (x != &s.x) s.x.swap(s.y);
  s.energy = Hxold;
  s.cell = locold;
}

// Row i of the n_rows x n_cols column-major matrix samples := state. A
// state whose length is not n_cols goes to the matrix library's assignment,
// which reports it.
inline void store_row(double* samples, arma::uword n_rows, arma::uword n_cols,
                      long long i, const arma::vec& state) {
  if (state.n_elem != n_cols) {
    arma::mat view(samples, n_rows, n_cols, false, true);
    view.row(i) = state.t();
    return;
  }
  double* row = samples + i;
  for (arma::uword k = 0; k < n_cols; ++k) row[k * n_rows] = state[k];
}

// The recorder of the registered samplers: every state goes to its row of
// "samples", R's own niter x nv matrix, written in place so that the result
// is not copied at the end of a run. Its elements are not set on
// allocation: the run writes every row before the result is seen.
struct every_row_recorder {
  Rcpp::NumericMatrix samples;

  every_row_recorder(int niter, int nv)
      : samples(allocate(niter, nv)) {}

  // Running out of memory is an R error, raised after the C++ frames have
  // unwound.
  static SEXP allocate(int niter, int nv) {
    check_matrix_size(arma::uword(niter), arma::uword(nv));
    return Rcpp::unwindProtect(
        [&] { return Rf_allocMatrix(REALSXP, niter, nv); });
  }
  void keep(long long i, const arma::vec& x, double, arma::uword, bool) {
    store_row(samples.begin(), samples.nrow(), samples.ncol(), i, x);
  }
  void weights(long long, const arma::vec&) {}
  [[noreturn]] void no_cell(double, const arma::vec&) { raise_no_cell(); }
  void progress(long long) {}

  // The list "samples", "frequency", "theta" handed back to R.
  Rcpp::List result(const samc_state& s) const {
    return Rcpp::List::create(Rcpp::Named("samples") = samples,
                              Rcpp::Named("frequency") = s.frequency,
                              Rcpp::Named("theta") = s.theta);
  }
};

#endif
