// Midpoint refinement and range functions.
#include <varnholt_grid.h>

#include <limits>

#include "matrix_limits.h"

namespace {

const arma::uword largest_size = std::numeric_limits<arma::uword>::max();

// 2n - 1 in the 32-bit size type. An empty input wraps to the largest size,
// and so does any n too large to double, so that the size checks refuse it.
arma::uword refined_length(arma::uword n) {
  return (n == 0 || n > largest_size / 2 + 1) ? largest_size : 2 * n - 1;
}

// Refines the n blocks of len consecutive values at in into the 2n - 1
// blocks at out: block 2i is block i, block 2i + 1 the element-wise mean of
// blocks i and i + 1. Blocks of one value refine a vector or a column;
// blocks of one column refine the rows of a column-major matrix, which
// keeps every read and write sequential.
void refine_blocks(const double* __restrict in, std::size_t n,
                   std::size_t len, double* __restrict out) {
  if (len == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double* a = in + i * len;
    double* o = out + 2 * i * len;
    for (std::size_t k = 0; k < len; ++k) o[k] = a[k];
    if (i + 1 == n) break;
    const double* b = a + len;
    double* mid = o + len;
    for (std::size_t k = 0; k < len; ++k) mid[k] = (a[k] + b[k]) * 0.5;
  }
}

template <typename Vector>
Vector refine_vector(const Vector& x) {
  const arma::uword n = refined_length(x.n_elem);
  check_vector_size(n);
  Vector out(n, arma::fill::none);
  refine_blocks(x.memptr(), x.n_elem, 1, out.memptr());
  return out;
}

// Running minimum and maximum in index order, each replaced only by a
// strictly smaller (larger) element, so that a NaN is never taken.
arma::vec value_range(const double* x, arma::uword n) {
  if (n == 0) raise_logic_error("Mat::min(): object has no elements");
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (arma::uword k = 0; k < n; ++k) {
    if (x[k] < lo) lo = x[k];
    if (x[k] > hi) hi = x[k];
  }
  return arma::vec{lo, hi};
}

}  // namespace

arma::vec rescale_colvec(arma::vec x) { return refine_vector(x); }

arma::rowvec rescale_rowvec(arma::rowvec x) { return refine_vector(x); }

arma::mat rescale_hori2(arma::mat X) {
  if (X.n_rows == 0 && X.n_cols == 0) return arma::mat();
  const arma::uword cols = refined_length(X.n_cols);
  check_matrix_size(X.n_rows, cols);
  arma::mat R(X.n_rows, cols, arma::fill::none);
  refine_blocks(X.memptr(), X.n_cols, X.n_rows, R.memptr());
  return R;
}

arma::mat rescale_vert2(arma::mat X) {
  if (X.n_rows == 0 && X.n_cols == 0) return arma::mat();
  const arma::uword rows = refined_length(X.n_rows);
  check_matrix_size(rows, X.n_cols);
  arma::mat R(rows, X.n_cols, arma::fill::none);
  for (arma::uword j = 0; j < X.n_cols; ++j) {
    refine_blocks(X.colptr(j), X.n_rows, 1, R.colptr(j));
  }
  return R;
}

arma::vec find_minmax(arma::vec x) {
  return value_range(x.memptr(), x.n_elem);
}

arma::vec find_rowminmax(arma::rowvec x) {
  return value_range(x.memptr(), x.n_elem);
}
