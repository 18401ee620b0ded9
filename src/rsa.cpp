// Resampling stochastic approximation (RSA) for the spatial regression model
// y = x'beta + w + e, where the field w has covariance sigma^2 exp(-d / phi)
// between points at distance d and the noise e has variance tau^2.
//
// Every iteration draws a subset of the observations, takes the score of the
// subset's Gaussian log-likelihood at the current parameters and steps along
// it with a decreasing gain. A step that is too long, or that leaves the
// current box, is thrown away: the parameters restart from random values and
// the box widens. phi, sigma^2 and tau^2 are carried on the log scale.
//
// All arrays count from 1 (element 0, row 0 and column 0 stay zero).
// Element access is bounds-checked throughout, so short data or too few
// columns fail with the matrix library's "index out of bounds".
#include <varnholt_rsa.h>

#include <algorithm>
#include <cmath>

#include "matrix_limits.h"

namespace {

// One uniform variate from R's generator, with the generator's state read
// before and written back after, so that every draw is its own step of R's
// stream.
double host_uniform() {
  GetRNGstate();
  const double u = unif_rand();
  PutRNGstate();
  return u;
}

// A position in 1..remaining, uniform over the live candidates.
int draw_position(int remaining) {
  for (;;) {
    const double k = std::floor(host_uniform() * remaining) + 1;
    if (k >= 1 && k <= remaining) return static_cast<int>(k);
  }
}

// A zero vector for items 1..items. The size is taken in 32-bit unsigned
// arithmetic, so that a negative count fails the size check.
template <typename Vec>
Vec padded_vector(arma::uword items, std::size_t elem_size) {
  check_vector_size(items + 1, elem_size);
  return Vec(items + 1, arma::fill::zeros);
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
    raise_runtime_error("inv(): matrix seems singular");
  }
  const arma::mat right =
      arma::join_rows(arma::zeros<arma::vec>(n - 1), block_inv);
  return arma::join_cols(arma::zeros<arma::rowvec>(n), right);
}

