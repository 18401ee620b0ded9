// The refinement behind the registered routines: from the caller's matrix
// straight into a new R matrix.
#ifndef VARNHOLT_RESCALE_GRID_H
#define VARNHOLT_RESCALE_GRID_H

#include <RcppArmadillo.h>

enum class refined_direction { rows, columns };

// X (for instance a view on an R matrix) refined along its rows or columns
// into a new R double matrix, with the size checks and messages of
// rescale_hori2() and rescale_vert2(); a 0 x 0 matrix gives a 0 x 0 one.
SEXP refined_r_matrix(const arma::mat& X, refined_direction along);

#endif
