// [[Rcpp::depends(RcppArmadillo, Varnholt)]]
#include <varnholt_grid.h>

// [[Rcpp::export]]
arma::vec call_rescale_colvec(arma::vec x) { return rescale_colvec(x); }

// [[Rcpp::export]]
arma::rowvec call_rescale_rowvec(arma::rowvec x) { return rescale_rowvec(x); }

// [[Rcpp::export]]
arma::vec call_find_minmax(arma::vec x) { return find_minmax(x); }

// [[Rcpp::export]]
arma::vec call_find_rowminmax(arma::rowvec x) { return find_rowminmax(x); }

// [[Rcpp::export]]
arma::vec call_get_gridvec(double start, double end, int n) {
  return get_gridvec(start, end, n);
}

// [[Rcpp::export]]
double call_evalcsamc_g2(arma::mat G, arma::vec xgrid, arma::vec ygrid,
                         arma::vec point) {
  return evalcsamc_g2(G, xgrid, ygrid, point);
}
