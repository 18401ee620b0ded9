// The exported building blocks of the RSA estimator: the subset draw and
// the padded inverse, in the estimator's 1-based layout.
#include <varnholt/rsa.h>

#include <algorithm>
#include <cmath>

#include "rsa/padded_layout.h"

double host_uniform() {
  GetRNGstate();
  const double u = unif_rand();
  PutRNGstate();
  return u;
}

namespace {

// A position in 1..remaining, uniform over the live candidates.
int draw_position(int remaining) {
  for (;;) {
    const double k = std::floor(host_uniform() * remaining) + 1;
    if (k >= 1 && k <= remaining) return static_cast<int>(k);
  }
}

}  // namespace

arma::ivec arma_subset_sample(int count, int n) {
  arma::ivec subset = padded_vector<arma::ivec>(arma::uword(count), sizeof(int));
  arma::ivec pool = padded_vector<arma::ivec>(arma::uword(n), sizeof(int));
  for (int j = 1; j <= n; ++j) pool(j) = j;
  if (count >= 1 && count > n) {
    Rcpp::stop("arma_subset_sample: count (%d) must not exceed n (%d)",
               count, n);
  }
  // Live candidates are pool(1..remaining), kept in their original order:
  // a drawn candidate is removed by shifting the ones behind it forward.
  int remaining = n;
  for (int i = 1; i <= count; ++i) {
    const int k = draw_position(remaining);
    subset(i) = pool(k);
    std::copy(pool.begin() + k + 1, pool.begin() + remaining + 1,
              pool.begin() + k);
    --remaining;
  }
  return subset;
}

arma::mat padded_pinv(arma::mat X) {
  const arma::uword n = X.n_rows;
  const arma::mat block = X.submat(1, 1, n - 1, n - 1);
  arma::mat block_inv;
  // The non-throwing form, so that a singular block is reported in our
  // wording only.
  if (!arma::inv(block_inv, block)) {
    raise_runtime_error(matrix_messages::inverse_singular);
  }
  const arma::mat right =
      arma::join_rows(arma::zeros<arma::vec>(n - 1), block_inv);
  return arma::join_cols(arma::zeros<arma::rowvec>(n), right);
}

