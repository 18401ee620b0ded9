// Midpoint refinement, range functions, the grid axis, bilinear lookup and
// the truncated kernel table.
#include <varnholt/grid.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "grid/huge_pages.h"
#include "grid/rescale_grid.h"
#include "grid/small_system.h"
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

// The shape of X refined along the direction, checked for allocation. A
// 0 x 0 matrix stays 0 x 0.
std::pair<arma::uword, arma::uword> refined_shape(const arma::mat& X,
                                                  refined_direction along) {
  if (X.n_rows == 0 && X.n_cols == 0) return {0, 0};
  const bool rows = along == refined_direction::rows;
  const arma::uword r = rows ? X.n_rows : refined_length(X.n_rows);
  const arma::uword c = rows ? refined_length(X.n_cols) : X.n_cols;
  check_matrix_size(r, c);
  return {r, c};
}

// X refined into out, fresh memory of the refined shape. The rows of a
// column-major matrix are refined as blocks of whole columns, its columns
// one by one.
void refine_matrix(const arma::mat& X, refined_direction along,
                   std::pair<arma::uword, arma::uword> shape, double* out) {
  if (X.n_elem == 0) return;
  advise_huge_pages(out, sizeof(double) * shape.first * shape.second);
  if (along == refined_direction::rows) {
    refine_blocks(X.memptr(), X.n_cols, X.n_rows, out);
    return;
  }
  const std::size_t refined_rows = 2 * std::size_t(X.n_rows) - 1;
  for (arma::uword j = 0; j < X.n_cols; ++j) {
    refine_blocks(X.colptr(j), X.n_rows, 1, out + j * refined_rows);
  }
}

arma::mat refine_to_arma(const arma::mat& X, refined_direction along) {
  const auto shape = refined_shape(X, along);
  arma::mat R(shape.first, shape.second, arma::fill::none);
  refine_matrix(X, along, shape, R.memptr());
  return R;
}

// Running minimum and maximum in index order, each replaced only by a
// strictly smaller (larger) element, so that a NaN is never taken.
arma::vec value_range(const double* x, arma::uword n) {
  if (n == 0) raise_logic_error(matrix_messages::min_of_empty);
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
  return refine_to_arma(X, refined_direction::rows);
}

arma::mat rescale_vert2(arma::mat X) {
  return refine_to_arma(X, refined_direction::columns);
}

// The matrix is allocated by R and refined in place, so that the result is
// written once and never copied.
SEXP refined_r_matrix(const arma::mat& X, refined_direction along) {
  const auto shape = refined_shape(X, along);
  Rcpp::NumericMatrix R(Rcpp::no_init(static_cast<int>(shape.first),
                                      static_cast<int>(shape.second)));
  refine_matrix(X, along, shape, R.begin());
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

namespace {

// A point adds to a node only when their distance is below this, in the
// coordinates' own units, whatever the bandwidth.
const double kernel_cutoff = 0.01;

// Indices of the finite values of axis, in ascending order of value. A NaN
// or infinite coordinate never comes within the cut-off of anything.
std::vector<arma::uword> finite_order(const arma::vec& axis) {
  std::vector<arma::uword> order;
  for (arma::uword k = 0; k < axis.n_elem; ++k) {
    if (std::isfinite(axis[k])) order.push_back(k);
  }
  std::sort(order.begin(), order.end(),
            [&](arma::uword a, arma::uword b) { return axis[a] < axis[b]; });
  return order;
}

// Positions [first, second) in order of the axis values v with v - c inside
// (-cutoff, cutoff), v - c computed as the distance test computes it. The
// computed norm is never below either coordinate difference, and v - c
// never decreases as v grows, so this run holds every node of the axis that
// a point at c can reach.
std::pair<std::size_t, std::size_t> reach(
    const std::vector<arma::uword>& order, const arma::vec& axis, double c) {
  const auto first = std::partition_point(
      order.begin(), order.end(),
      [&](arma::uword k) { return axis[k] - c <= -kernel_cutoff; });
  const auto last = std::partition_point(
      first, order.end(),
      [&](arma::uword k) { return axis[k] - c < kernel_cutoff; });
  return {first - order.begin(), last - order.begin()};
}

void warn_singular(double rcond) {
  print_warning(matrix_messages::solve_singular_warning(rcond));
}

// exp(-u' H^-1 u / 2), with v = solve(H, u) as the matrix library's default
// solve() computes it (system is H prepared once); a singular H gets the
// warning and the approximate solution for every pair, as solve() gives.
double kernel_weight(const arma::vec& u, const arma::mat& H,
                     const small_system& system, arma::vec& v) {
  if (H.n_rows != u.n_elem) {
    raise_logic_error(matrix_messages::solve_rows_differ);
  }
  if (system.singular) {
    warn_singular(system.rcond);
    v = arma::solve(H, u, arma::solve_opts::force_approx);
  } else {
    v = u;
    solve_small_system(system, v.memptr());
  }
  return std::exp(-0.5 * arma::dot(u, v));
}

void raise_point_size_error(arma::uword rows) {
  raise_logic_error(
      matrix_messages::incompatible_dimensions("subtraction", 2, 1, rows, 1));
}

}  // namespace

// Every node would test every point, nearly always in vain; instead each
// point visits only the nodes within the cut-off along both axes (found by
// binary search on the sorted axes). Points are taken in column order, so
// every node still adds its weights in the order of the points, and the
// table is the same, bit for bit, as the one the node-by-node loop builds.
arma::mat evalcsamc_ks2(arma::vec xgrid, arma::vec ygrid, arma::mat points,
                        arma::mat H) {
  const arma::uword nx = xgrid.n_elem;
  const arma::uword ny = ygrid.n_elem;
  const arma::uword m = points.n_cols;
  check_matrix_size(nx, ny);
  arma::mat F(nx, ny, arma::fill::zeros);
  const double root_det = std::sqrt(arma::det(H));
  if (F.n_elem == 0) return F;
  if (m > 0 && points.n_rows != 2) raise_point_size_error(points.n_rows);

  // Only a 2 x 2 H is ever used; any other fails at the first pair in reach.
  const small_system system = H.n_rows == 2
                                  ? prepare_small_system(H.memptr(), 2)
                                  : small_system{};
  const std::vector<arma::uword> xs = finite_order(xgrid);
  const std::vector<arma::uword> ys = finite_order(ygrid);
  arma::vec u(2);
  arma::vec v(2);
  for (arma::uword k = 0; k < m; ++k) {
    const double px = points.at(0, k);
    const double py = points.at(1, k);
    if (!std::isfinite(px) || !std::isfinite(py)) continue;
    const auto xr = reach(xs, xgrid, px);
    if (xr.first == xr.second) continue;
    const auto yr = reach(ys, ygrid, py);
    for (std::size_t a = xr.first; a < xr.second; ++a) {
      const arma::uword i = xs[a];
      u[0] = xgrid[i] - px;
      for (std::size_t b = yr.first; b < yr.second; ++b) {
        const arma::uword j = ys[b];
        u[1] = ygrid[j] - py;
        if (arma::norm(u) < kernel_cutoff) {
          F.at(i, j) += kernel_weight(u, H, system, v) / root_det;
        }
      }
    }
  }
  F /= arma::accu(F);
  return F;
}
