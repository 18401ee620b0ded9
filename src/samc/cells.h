// The cell of an energy in a partition of the energy range.
#ifndef VARNHOLT_SAMC_CELLS_H
#define VARNHOLT_SAMC_CELLS_H

#include <RcppArmadillo.h>

#include <algorithm>
#include <cmath>

#include "matrix_limits.h"

// Inlines a step of the iterations that the compiler would otherwise call
// out of line in the loop, its size limits reached by the loop around it.
#if defined(__GNUC__)
#define VARNHOLT_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VARNHOLT_ALWAYS_INLINE inline
#endif

// Fails unless h lies within [min(boundaries), max(boundaries)].
inline void check_partition_range(double h, const arma::vec& boundaries) {
  if (boundaries.min() > h || h > boundaries.max()) {
    Rcpp::stop("* SAMC backend : Hxold is not within the partition range.");
  }
}

// What the cell lookups return for a value that lies in no cell (or NaN).
const arma::uword no_cell = static_cast<arma::uword>(-1);

// The first cell j with boundaries[j] <= value <= boundaries[j + 1], scanning
// the cells in order.
inline arma::uword scan_cells(double value, const arma::vec& boundaries) {
  const double* e = boundaries.memptr();
  for (arma::uword j = 0; j + 1 < boundaries.n_elem; ++j) {
    if (value <= e[j + 1] && value >= e[j]) return j;
  }
  return no_cell;
}

// Whether the partition has at least one cell and never decreases (false
// if it holds NaN).
inline bool is_ordered_partition(const arma::vec& boundaries) {
  if (boundaries.n_elem < 2) return false;
  for (arma::uword j = 0; j + 1 < boundaries.n_elem; ++j) {
    if (!(boundaries[j] <= boundaries[j + 1])) return false;
  }
  return true;
}

// The number of values below v in the ascending values first[0 .. len - 1]:
// halving narrows a long range down to a few values, which are then
// counted. Free of branches, since a cell lookup sits on the chain of
// dependent steps from one energy value to the next proposal.
VARNHOLT_ALWAYS_INLINE arma::uword count_below(const double* first,
                                               arma::uword len, double v) {
  const double* base = first;
  while (len > 16) {
    const arma::uword half = len / 2;
    base += (base[half - 1] < v) * half;
    len -= half;
  }
  arma::uword c = base - first;
  arma::uword k = 0;
  for (; k + 1 < len; k += 2) c += (base[k] < v) + (base[k + 1] < v);
  if (k < len) c += base[k] < v;
  return c;
}

// Cell c of an ordered partition, c the number of its inner boundaries
// below value, when value lies within the partition's range, else no_cell.
// Cell c then holds value: its lower end (for c > 0) lies below value, and
// its upper end, an inner boundary not below value or the last boundary,
// is not below it. Only the ends are compared, which the count does not
// decide, so that the comparison need not wait for the count.
VARNHOLT_ALWAYS_INLINE arma::uword cell_if_holds(arma::uword c, double value,
                                                 const arma::vec& boundaries) {
  const double* e = boundaries.memptr();
  if (!(value >= e[0] && value <= e[boundaries.n_elem - 1])) return no_cell;
  return c;
}

// scan_cells() for a partition that is_ordered_partition(): there the first
// cell whose upper end is not below value is the number c of inner
// boundaries[1 .. n - 2] below it. That cell holds value unless
// value lies below boundaries[0], above boundaries[n - 1], or is NaN.
VARNHOLT_ALWAYS_INLINE arma::uword search_cells(double value,
                                                const arma::vec& boundaries) {
  const arma::uword c =
      count_below(boundaries.memptr() + 1, boundaries.n_elem - 2, value);
  return cell_if_holds(c, value, boundaries);
}

// The cell of value, or no_cell; find_location() without the copy of the
// partition.
VARNHOLT_ALWAYS_INLINE arma::uword locate_cell(double value,
                                               const arma::vec& boundaries,
                                               bool ordered) {
  return ordered ? search_cells(value, boundaries)
                 : scan_cells(value, boundaries);
}

// The most buckets a run's lookup table holds.
const arma::uword max_cell_buckets = 256;

// The most inner boundaries that a run's lookup compares all at once.
const arma::uword max_counted_boundaries = 16;

// locate_cell() for the many lookups of a run, in a few steps whatever the
// partition. The range [boundaries[0], boundaries[n - 1]] of an ordered
// partition with many cells is cut into equal buckets, and each inner boundary
// is filed under the bucket of its own value. bucket() never decreases in its
// argument, so the boundaries of lower buckets all lie below a value and
// those of higher buckets all above it: only the boundaries in the value's
// own bucket are compared, and the count is the one search_cells() finds.
// A partition of a few cells is searched as by search_cells(): a count of
// the same length every time, where a bucket's count would vary with the
// value and the branch ending it would be mispredicted. Partitions that
// are not ordered, or whose range is not finite, are looked up as by
// locate_cell(). Holds no memory of its own beyond its fixed table, so
// that a run's iterations own nothing.
class cell_index {
 public:
  explicit cell_index(const arma::vec& boundaries)
      : boundaries_(boundaries), ordered_(is_ordered_partition(boundaries)) {
    if (!ordered_) return;
    const arma::uword inner = boundaries.n_elem - 2;
    if (inner <= max_counted_boundaries) return;
    buckets_ = std::min<arma::uword>(std::max<arma::uword>(2 * inner, 1),
                                     max_cell_buckets);
    lowest_ = boundaries[0];
    scale_ = static_cast<double>(buckets_) /
             (boundaries[boundaries.n_elem - 1] - lowest_);
    bucketed_ = std::isfinite(lowest_) && std::isfinite(scale_) && scale_ > 0;
    if (!bucketed_) return;
    std::fill(first_, first_ + buckets_ + 1, 0);
    for (arma::uword k = 1; k <= inner; ++k)
      ++first_[bucket(boundaries[k]) + 1];
    for (arma::uword b = 0; b < buckets_; ++b) first_[b + 1] += first_[b];
  }

  VARNHOLT_ALWAYS_INLINE arma::uword locate(double value) const {
    if (!bucketed_) return locate_cell(value, boundaries_, ordered_);
    const arma::uword b = bucket(value);
    const arma::uword lo = first_[b];
    const arma::uword c = lo + count_below(boundaries_.memptr() + 1 + lo,
                                           first_[b + 1] - lo, value);
    return cell_if_holds(c, value, boundaries_);
  }

 private:
  // floor((v - lowest) * scale) within [0, buckets - 1]; 0 for NaN. The
  // clamps are selects, not branches: values at the top of the range are
  // common (a capped energy) and would make a branch unpredictable.
  arma::uword bucket(double v) const {
    const double t = (v - lowest_) * scale_;
    const double top = static_cast<double>(buckets_ - 1);
    const double above_zero = t > 0 ? t : 0.0;
    return static_cast<arma::uword>(above_zero < top ? above_zero : top);
  }

  const arma::vec& boundaries_;
  bool ordered_;
  bool bucketed_ = false;
  double lowest_ = 0;
  double scale_ = 0;
  arma::uword buckets_ = 0;
  // first_[b]: the number of inner boundaries filed under buckets below b.
  arma::uword first_[max_cell_buckets + 1];
};

// A value in no cell makes the library's lookup read past the last
// boundary; this is the error it then raises.
[[noreturn]] inline void raise_no_cell() {
  raise_out_of_range(matrix_messages::index_out_of_bounds);
}

#endif
