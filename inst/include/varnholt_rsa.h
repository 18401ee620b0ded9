// The subset draw and the padded inverse of the RSA estimator.
//
// Both exchange data in the estimator's 1-based layout: a vector of k items
// has k + 1 elements and a k x k matrix has k + 1 rows and columns, with
// element 0 (row 0, column 0) zero and carrying no data.
//
// Native code that links against the library can call these directly.
#ifndef VARNHOLT_RSA_H
#define VARNHOLT_RSA_H

#include <RcppArmadillo.h>

// count distinct observation numbers from 1..n, drawn without replacement
// from R's generator (one uniform variate per draw) and returned in drawing
// order in elements 1..count of a vector of count + 1 elements. count = -1
// gives an empty vector; count >= 1 with count > n is an error, since the
// draw could never finish.
arma::ivec arma_subset_sample(int count, int n);

// The inverse of rows and columns 1..N-1 of X (N = X.n_rows), returned as an
// N x N matrix with row 0 and column 0 zero. Columns of X beyond N-1 are
// ignored. Fails for N < 2, for fewer than N columns and for a singular
// block.
arma::mat padded_pinv(arma::mat X);

#endif
