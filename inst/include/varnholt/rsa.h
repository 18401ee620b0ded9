// The subset draw and the padded inverse of the RSA estimator.
//
// Both exchange data in the estimator's 1-based layout: a vector of k items
// has k + 1 elements and a k x k matrix has k + 1 rows and columns, with
// element 0 (row 0, column 0) zero and carrying no data.
//
// Other packages' native code calls them through this header alone
// (varnholt/native.h explains how).
#ifndef VARNHOLT_RSA_H
#define VARNHOLT_RSA_H

#include <varnholt/native.h>

namespace varnholt {
namespace signature {

// count distinct observation numbers from 1..n, drawn without replacement
// from R's generator (one uniform variate per draw; call it inside Rcpp's
// RNGScope) and returned in drawing order in elements 1..count of a vector
// of count + 1 elements. count = -1 gives an empty vector; count >= 1 with
// count > n is an error, since the draw could never finish.
using arma_subset_sample = arma::ivec(int count, int n);

// The inverse of rows and columns 1..N-1 of X (N = X.n_rows), returned as an
// N x N matrix with row 0 and column 0 zero. Columns of X beyond N-1 are
// ignored. Fails for N < 2, for fewer than N columns and for a singular
// block.
using padded_pinv = arma::mat(arma::mat X);

}  // namespace signature
}  // namespace varnholt

// The routines of this header (varnholt/native.h).
#define VARNHOLT_RSA_ROUTINES(X) \
  X(arma_subset_sample) X(padded_pinv)

VARNHOLT_RSA_ROUTINES(VARNHOLT_ROUTINE)

#endif
