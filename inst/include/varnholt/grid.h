// Midpoint refinement, range functions and two-dimensional grid routines of
// the Varnholt library.
//
// Other packages' native code calls them through this header alone
// (varnholt/native.h explains how):
//
//   // [[Rcpp::depends(RcppArmadillo, Varnholt)]]
//   #include <varnholt/grid.h>
//   // [[Rcpp::export]]
//   arma::vec refined(arma::vec x) { return rescale_colvec(x); }
//
// Grids follow one layout: row i of a value matrix belongs to point i of
// the x axis, column j to point j of the y axis.
#ifndef VARNHOLT_GRID_H
#define VARNHOLT_GRID_H

#include <varnholt/native.h>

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

// The routines of this header (varnholt/native.h).
#define VARNHOLT_GRID_ROUTINES(X) \
  X(rescale_colvec) X(rescale_rowvec) X(rescale_hori2) X(rescale_vert2)  \
  X(find_minmax) X(find_rowminmax) X(get_gridvec) X(evalcsamc_g2)        \
  X(evalcsamc_ks2)

VARNHOLT_GRID_ROUTINES(VARNHOLT_ROUTINE)

#endif
