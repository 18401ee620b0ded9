// Midpoint refinement, range functions and two-dimensional grid routines of
// the Varnholt library.
//
// Native code that links against the library can call these directly. Grids
// follow one layout: row i of a value matrix belongs to point i of the x
// axis, column j to point j of the y axis.
#ifndef VARNHOLT_GRID_H
#define VARNHOLT_GRID_H

#include <RcppArmadillo.h>

// x0, (x0 + x1) / 2, x1, ..., x(n-1): the n values of x with the mean of
// each neighbouring pair inserted between them (2n - 1 values).
arma::vec rescale_colvec(arma::vec x);
arma::rowvec rescale_rowvec(arma::rowvec x);

// Every row (hori2) or column (vert2) of X refined as above: an r x c
// matrix becomes r x (2c - 1), or (2r - 1) x c. A 0 x 0 matrix stays 0 x 0.
arma::mat rescale_hori2(arma::mat X);
arma::mat rescale_vert2(arma::mat X);

// (minimum, maximum) of x; NaN elements are never taken, so x of NaNs alone
// gives (Inf, -Inf).
arma::vec find_minmax(arma::vec x);
arma::vec find_rowminmax(arma::rowvec x);

// n evenly spaced points from start to end, the last one exactly end;
// n of 0 or 1 gives (end).
arma::vec get_gridvec(double start, double end, int n);

// G read at point (its elements 0 and 1) by bilinear interpolation between
// the four nodes of the cell that holds it, on ascending axes; a point
// outside the grid fails with "Mat::operator(): index out of bounds".
double evalcsamc_g2(arma::mat G, arma::vec xgrid, arma::vec ygrid,
                    arma::vec point);

// Relative kernel weights on the grid: each node (xgrid(i), ygrid(j)) sums
// exp(-u' H^-1 u / 2) / sqrt(det H) over the points (columns of points)
// whose difference u from it is shorter than 0.01; the table is then
// divided by its total.
arma::mat evalcsamc_ks2(arma::vec xgrid, arma::vec ygrid, arma::mat points,
                        arma::mat H);

#endif
