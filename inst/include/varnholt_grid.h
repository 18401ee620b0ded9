// Midpoint refinement, range functions and two-dimensional grid routines of
// the Varnholt library.
//
// Other packages' native code calls them through this header alone
// (varnholt_native.h explains how):
//
//   // [[Rcpp::depends(RcppArmadillo, Varnholt)]]
//   #include <varnholt_grid.h>
//   // [[Rcpp::export]]
//   arma::vec refined(arma::vec x) { return rescale_colvec(x); }
//
// Grids follow one layout: row i of a value matrix belongs to point i of
// the x axis, column j to point j of the y axis.
#ifndef VARNHOLT_GRID_H
#define VARNHOLT_GRID_H

#include <varnholt_native.h>

#include <utility>

namespace varnholt {
namespace signature {

// x0, (x0 + x1) / 2, x1, ..., x(n-1): the n values of x with the mean of
// each neighbouring pair inserted between them (2n - 1 values).
using rescale_colvec = arma::vec(arma::vec x);
using rescale_rowvec = arma::rowvec(arma::rowvec x);

// Every row (hori2) or column (vert2) of X refined as above: an r x c
// matrix becomes r x (2c - 1), or (2r - 1) x c. A 0 x 0 matrix stays 0 x 0.
using rescale_hori2 = arma::mat(arma::mat X);
using rescale_vert2 = arma::mat(arma::mat X);

// (minimum, maximum) of x; NaN elements are never taken, so x of NaNs alone
// gives (Inf, -Inf).
using find_minmax = arma::vec(arma::vec x);
using find_rowminmax = arma::vec(arma::rowvec x);

// n evenly spaced points from start to end, the last one exactly end;
// n of 0 or 1 gives (end).
using get_gridvec = arma::vec(double start, double end, int n);

// G read at point (its elements 0 and 1) by bilinear interpolation between
// the four nodes of the cell that holds it, on ascending axes; a point
// outside the grid fails with "Mat::operator(): index out of bounds".
using evalcsamc_g2 = double(arma::mat G, arma::vec xgrid, arma::vec ygrid,
                            arma::vec point);

// Relative kernel weights on the grid: each node (xgrid(i), ygrid(j)) sums
// exp(-u' H^-1 u / 2) / sqrt(det H) over the points (columns of points)
// whose difference u from it is shorter than 0.01; the table is then
// divided by its total.
using evalcsamc_ks2 = arma::mat(arma::vec xgrid, arma::vec ygrid,
                                arma::mat points, arma::mat H);

}  // namespace signature
}  // namespace varnholt

#ifdef VARNHOLT_OWN_LIBRARY

// The library's own definitions.
varnholt::signature::rescale_colvec rescale_colvec;
varnholt::signature::rescale_rowvec rescale_rowvec;
varnholt::signature::rescale_hori2 rescale_hori2;
varnholt::signature::rescale_vert2 rescale_vert2;
varnholt::signature::find_minmax find_minmax;
varnholt::signature::find_rowminmax find_rowminmax;
varnholt::signature::get_gridvec get_gridvec;
varnholt::signature::evalcsamc_g2 evalcsamc_g2;
varnholt::signature::evalcsamc_ks2 evalcsamc_ks2;

#else

namespace varnholt {
namespace {  // internal linkage: see varnholt_native.h

inline arma::vec rescale_colvec(arma::vec x) {
  static auto* const f =
      native::routine<signature::rescale_colvec>("rescale_colvec");
  return f(std::move(x));
}

inline arma::rowvec rescale_rowvec(arma::rowvec x) {
  static auto* const f =
      native::routine<signature::rescale_rowvec>("rescale_rowvec");
  return f(std::move(x));
}

inline arma::mat rescale_hori2(arma::mat X) {
  static auto* const f =
      native::routine<signature::rescale_hori2>("rescale_hori2");
  return f(std::move(X));
}

inline arma::mat rescale_vert2(arma::mat X) {
  static auto* const f =
      native::routine<signature::rescale_vert2>("rescale_vert2");
  return f(std::move(X));
}

inline arma::vec find_minmax(arma::vec x) {
  static auto* const f = native::routine<signature::find_minmax>("find_minmax");
  return f(std::move(x));
}

inline arma::vec find_rowminmax(arma::rowvec x) {
  static auto* const f =
      native::routine<signature::find_rowminmax>("find_rowminmax");
  return f(std::move(x));
}

inline arma::vec get_gridvec(double start, double end, int n) {
  static auto* const f = native::routine<signature::get_gridvec>("get_gridvec");
  return f(start, end, n);
}

inline double evalcsamc_g2(arma::mat G, arma::vec xgrid, arma::vec ygrid,
                           arma::vec point) {
  static auto* const f =
      native::routine<signature::evalcsamc_g2>("evalcsamc_g2");
  return f(std::move(G), std::move(xgrid), std::move(ygrid), std::move(point));
}

inline arma::mat evalcsamc_ks2(arma::vec xgrid, arma::vec ygrid,
                               arma::mat points, arma::mat H) {
  static auto* const f =
      native::routine<signature::evalcsamc_ks2>("evalcsamc_ks2");
  return f(std::move(xgrid), std::move(ygrid), std::move(points),
           std::move(H));
}

}  // namespace
}  // namespace varnholt

#ifndef VARNHOLT_NO_GLOBAL_NAMES
using varnholt::rescale_colvec;
using varnholt::rescale_rowvec;
using varnholt::rescale_hori2;
using varnholt::rescale_vert2;
using varnholt::find_minmax;
using varnholt::find_rowminmax;
using varnholt::get_gridvec;
using varnholt::evalcsamc_g2;
using varnholt::evalcsamc_ks2;
#endif

#endif  // VARNHOLT_OWN_LIBRARY

#endif
