// [[Rcpp::depends(RcppArmadillo)]]
#include <varnholt/samc.h>

// [[Rcpp::export]]
int call_find_location(double value, arma::vec energy) {
  // The int goes back unshifted, so R sees the routine's own index base.
  return find_location(value, energy);
}

// [[Rcpp::export]]
arma::vec call_sampling_rwvec(arma::vec x, arma::mat domain, arma::vec stepsize) {
  return sampling_rwvec(x, domain, stepsize);
}

// [[Rcpp::export]]
arma::vec call_sampling_rw(arma::vec x, arma::mat domain, double step) {
  // One step size is passed here, where call_sampling_rwvec passes a vector of them.
  return sampling_rw(x, domain, step);
}

// [[Rcpp::export]]
arma::vec call_adjust_weights(arma::vec theta, arma::mat trange) {
  return adjust_weights(theta, trange);
}
