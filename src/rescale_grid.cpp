// Midpoint refinement, range functions, the grid axis and bilinear lookup.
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

arma::vec get_gridvec(double start, double end, int n) {
  const arma::uword count = static_cast<arma::uword>(n);
  if (count <= 1) return arma::vec{end};
  check_vector_size(count);
  arma::vec out(count, arma::fill::none);
  const arma::uword m = count - 1;
  const double delta = (end - start) / m;
  for (arma::uword i = 0; i < m; ++i) out[i] = start + i * delta;
  out[m] = end;
  return out;
}

namespace {

// Index k of the first cell [axis(k), axis(k + 1)] that holds v, reading
// axis(k + 1) only once v >= axis(k); the number of points when no cell
// holds v (an empty axis gives 0). A value above the last point makes the
// scan read one point past the end, which the checked access reports.
arma::uword find_cell(double v, const arma::vec& axis) {
  const arma::uword n = axis.n_elem;
  for (arma::uword k = 0; k < n; ++k) {
    if (v >= axis(k) && v <= axis(k + 1)) return k;
  }
  return n;
}

}  // namespace

double evalcsamc_g2(arma::mat G, arma::vec xgrid, arma::vec ygrid,
                    arma::vec point) {
  const double x = point(0);
  const double y = point(1);
  const arma::uword i = find_cell(x, xgrid);
  const arma::uword j = find_cell(y, ygrid);
  const double g00 = G(i, j);
  const double g01 = G(i, j + 1);
  const double g10 = G(i + 1, j);
  const double g11 = G(i + 1, j + 1);
  const double o = (x - xgrid(i)) / (xgrid(i + 1) - xgrid(i));
  const double t = (y - ygrid(j)) / (ygrid(j + 1) - ygrid(j));
  return g00 * (1 - o) * (1 - t) + g01 * (1 - o) * t + g10 * o * (1 - t) +
         g11 * o * t;
}
