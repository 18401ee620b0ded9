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
