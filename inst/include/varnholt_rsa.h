// The subset draw and the padded inverse of the RSA estimator.
//
// Both exchange data in the estimator's 1-based layout: a vector of k items
// has k + 1 elements and a k x k matrix has k + 1 rows and columns, with
// element 0 (row 0, column 0) zero and carrying no data.
//
// Other packages' native code calls them through this header alone
// (varnholt_native.h explains how).
#ifndef VARNHOLT_RSA_H
#define VARNHOLT_RSA_H

#include <varnholt_native.h>

#include <utility>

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

#ifdef VARNHOLT_OWN_LIBRARY

// The library's own definitions.
varnholt::signature::arma_subset_sample arma_subset_sample;
varnholt::signature::padded_pinv padded_pinv;

#else

namespace varnholt {
namespace {  // internal linkage: see varnholt_native.h

inline arma::ivec arma_subset_sample(int count, int n) {
  static auto* const f =
      native::routine<signature::arma_subset_sample>("arma_subset_sample");
  return f(count, n);
}

inline arma::mat padded_pinv(arma::mat X) {
  static auto* const f = native::routine<signature::padded_pinv>("padded_pinv");
  return f(std::move(X));
}

}  // namespace
}  // namespace varnholt

#ifndef VARNHOLT_NO_GLOBAL_NAMES
using varnholt::arma_subset_sample;
using varnholt::padded_pinv;
#endif

#endif  // VARNHOLT_OWN_LIBRARY

#endif
