// The cell of an energy in a partition of the energy range.
#ifndef VARNHOLT_SAMC_CELLS_H
#define VARNHOLT_SAMC_CELLS_H

#include <RcppArmadillo.h>

#include "matrix_limits.h"

// Fails unless h lies within [min(energy), max(energy)].
inline void check_partition_range(double h, const arma::vec& energy) {
  if (energy.min() > h || h > energy.max()) {
    Rcpp::stop("* SAMC backend : Hxold is not within the partition range.");
  }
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

#endif
