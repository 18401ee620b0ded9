// Counting the cells of a run's kept states without copying them: the kept
// output of a long run may fill most of the memory, and R would keep a copy
// of a slice of it, with its index, until its next garbage collection.
#include <Rcpp.h>

#include <vector>

#include "r_bridge/refusal.h"

// The visits of cells 1 ... cells among cell[from], ..., cell[n] (counted
// from 1); other values are not counted.
RcppExport SEXP _Varnholt_count_cells(SEXP cell, SEXP from, SEXP cells) {
  BEGIN_RCPP
  if (TYPEOF(cell) != INTSXP) {
    r_bridge::refuse("`cell` must be an integer vector");
  }
  if (TYPEOF(from) != REALSXP || XLENGTH(from) != 1 ||
      !(REAL(from)[0] >= 1 && REAL(from)[0] <= 4503599627370496.0)) {
    r_bridge::refuse("`from` must be a single number of at least 1");
  }
  // More cells than a run can trace (its trace holds a row of weights per
  // checkpoint) are refused rather than allocated.
  if (TYPEOF(cells) != INTSXP || XLENGTH(cells) != 1 ||
      INTEGER(cells)[0] == NA_INTEGER || INTEGER(cells)[0] < 0 ||
      INTEGER(cells)[0] > 16777216) {
    r_bridge::refuse("`cells` must be a single count of at most 16777216");
  }
  const R_xlen_t n = XLENGTH(cell);
  const R_xlen_t first = static_cast<R_xlen_t>(REAL(from)[0]);
  const int m = INTEGER(cells)[0];
  std::vector<double> counts(m);
  const int* c = INTEGER(cell);
  for (R_xlen_t k = first - 1; k < n; ++k) {
    if (c[k] >= 1 && c[k] <= m) counts[c[k] - 1] += 1;
  }
  return Rcpp::wrap(counts);
  END_RCPP
}
