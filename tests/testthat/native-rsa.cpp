// [[Rcpp::depends(RcppArmadillo)]]
#include <varnholt/rsa.h>

// [[Rcpp::export]]
arma::ivec call_arma_subset_sample(int count, int n) {
  // By default RcppArmadillo hands an arma::ivec to R as a one-column matrix.
  return arma_subset_sample(count, n);
}

// [[Rcpp::export]]
arma::mat call_padded_pinv(arma::mat X) {
  return padded_pinv(X);
}
