// A sourceCpp() file as a user writes it: the package's routines through
// its public headers, under their documented names and in the namespace
// varnholt, with nothing linked but what Rcpp::depends brings.
// [[Rcpp::depends(RcppArmadillo, Varnholt)]]
#include <varnholt/grid.h>
#include <varnholt/samc.h>

// [[Rcpp::export]]
arma::vec user_rescale_colvec(arma::vec x) { return rescale_colvec(x); }

// [[Rcpp::export]]
arma::mat user_rescale_hori2(arma::mat X) { return varnholt::rescale_hori2(X); }

// [[Rcpp::export]]
arma::vec user_get_gridvec(double start, double end, int n) {
  return get_gridvec(start, end, n);
}

// [[Rcpp::export]]
double user_evalcsamc_g2(arma::mat G, arma::vec xgrid, arma::vec ygrid,
                         arma::vec point) {
  return evalcsamc_g2(G, xgrid, ygrid, point);
}

// [[Rcpp::export]]
int user_find_location(double value, arma::vec energy) {
  return find_location(value, energy);
}
