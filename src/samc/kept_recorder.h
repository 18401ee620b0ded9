// The recorder of the routine behind samc(): every thin-th state with its
// energy and cell, the moves, and the trace of the weights and the visits,
// into the output allocated before the run.
#ifndef VARNHOLT_SAMC_KEPT_RECORDER_H
#define VARNHOLT_SAMC_KEPT_RECORDER_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "r_bridge/progress.h"
#include "r_bridge/refusal.h"
#include "samc/cells.h"
#include "samc/kept_output.h"
#include "samc/proposal.h"
#include "samc/run_request.h"

// The kept states on their way into the samples matrix, which R stores by
// column. A state written straight into it touches as many distant pages as
// it has elements; gathered by rows in a block and written a block at a
// time, each column gets a run of consecutive values instead. A state of a
// few elements goes straight in: its few columns are as many runs of
// consecutive values, and the trip through the block would only cost.
class sample_block {
 public:
  sample_block(double* samples, R_xlen_t rows, arma::uword nv)
      : samples_(samples),
        rows_(rows),
        nv_(static_cast<R_xlen_t>(nv)),
        capacity_(std::max<R_xlen_t>(
            1, block_values / std::max<R_xlen_t>(nv_, 1))),
        block_(nv_ <= direct_columns
                   ? 0
                   : static_cast<std::size_t>(capacity_ * nv_)) {}

  VARNHOLT_ALWAYS_INLINE void add(const arma::vec& x) {
    if (nv_ <= direct_columns) {
      double* to = samples_ + written_++;
      for (R_xlen_t k = 0; k < nv_; ++k) to[k * rows_] = x[k];
      return;
    }
    copy_values(x, block_.data() + pending_ * nv_);
    if (++pending_ == capacity_) flush();
  }

  // Writes the pending states after those already written.
  void flush() {
    for (R_xlen_t k = 0; k < nv_; ++k) {
      double* column = samples_ + k * rows_ + written_;
      for (R_xlen_t i = 0; i < pending_; ++i) column[i] = block_[i * nv_ + k];
    }
    written_ += pending_;
    pending_ = 0;
  }

 private:
  static constexpr R_xlen_t block_values = 4096;
  static constexpr R_xlen_t direct_columns = 4;
  double* samples_;
  R_xlen_t rows_;
  R_xlen_t nv_;
  R_xlen_t capacity_;
  std::vector<double> block_;
  R_xlen_t pending_ = 0;
  R_xlen_t written_ = 0;
};

// Keeps every thin-th state, its energy and its (1-based) cell, counts the
// moves to a proposed state and traces the weights and the visits. The
// states reach the samples matrix when the run calls finish().
struct kept_recorder {
  const run_request& args;
  kept_output& out;
  r_bridge::progress_bar& bar;
  long long thin;
  long long next_keep;  // the iteration of this run that keeps the next state
  arma::uword chains;   // the states kept per kept iteration
  arma::uword chain = 0;
  R_xlen_t kept = 0;
  double moves = 0;
  R_xlen_t point = 0;
  long long next_trace;
  sample_block samples;

  kept_recorder(const run_request& a, kept_output& o,
                r_bridge::progress_bar& b)
      : args(a),
        out(o),
        bar(b),
        thin(static_cast<long long>(a.output.thin)),
        next_keep((thin - (a.chain.first_iteration + 1) % thin) % thin),
        chains(chain_count(a)),
        next_trace(trace_iteration(1) - 1),
        samples(o.samples, o.kept, coordinates(a)) {}

  void finish() { samples.flush(); }

  // The iteration of this run (counted from 1) at which the trace's p-th
  // point (from 1) is taken: evenly spread, the last one at the end.
  // ceil(niter * p / points), in integers that cannot overflow.
  long long trace_iteration(R_xlen_t p) const {
    if (out.points == 0) return -1;
    const long long niter = args.chain.niter;
    const long long points = out.points;
    const long long rest = (niter % points) * p;
    return niter / points * p + (rest + points - 1) / points;
  }

  VARNHOLT_ALWAYS_INLINE void keep(long long i, const arma::vec& x,
                                   double energy, arma::uword cell,
                                   bool moved) {
    moves += moved;
    if (i != next_keep) return;
    samples.add(x);
    out.energies[kept] = energy;
    out.cells[kept] = static_cast<int>(cell) + 1;
    ++kept;
    if (++chain < chains) return;
    chain = 0;
    next_keep += thin;
  }

  void weights(long long i, const arma::vec& theta,
               const arma::vec& frequency) {
    if (i != next_trace) return;
    for (arma::uword k = 0; k < theta.n_elem; ++k) {
      out.trace[point + out.points * k] = theta[k];
      out.trace_visits[point + out.points * k] = frequency[k];
    }
    out.trace_iteration[point] =
        static_cast<double>(args.chain.first_iteration + i + 1);
    ++point;
    next_trace = point < out.points ? trace_iteration(point + 1) - 1 : -1;
  }

  [[noreturn]] void no_cell(double value, const arma::vec& state) {
    const arma::vec& e = args.chain.boundaries;
    const std::string remedy =
        std::isnan(value)
            ? "`energy` must return a number at every state of `domain`"
            : "widen `partition` so that it covers the energy of every "
              "state in `domain`";
    r_bridge::refuse("the state " + describe_state(state, args.output.names) +
           " has energy " + format_number(value) +
           ", which lies in no cell of the partition [" +
           format_number(e[0]) + ", " + format_number(e[e.n_elem - 1]) +
           "]; " + remedy);
  }

  void progress(long long done) { bar.set(static_cast<double>(done)); }
};

#endif
