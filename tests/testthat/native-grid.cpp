// [[Rcpp::depends(RcppArmadillo)]]
#include <varnholt/grid.h>

#include <cmath>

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

// [[Rcpp::export]]
arma::mat call_evalcsamc_ks2(arma::vec xgrid, arma::vec ygrid,
                             arma::mat points, arma::mat H) {
  return evalcsamc_ks2(xgrid, ygrid, points, H);
}

// The kernel table built node by node: every node tests every point, in
// column order, and solves with H for each point within the cut-off. The
// installed norm() returns 0 for a difference such as (NaN, 0), so a NaN
// difference is ruled out explicitly: it never counts as near.
// [[Rcpp::export]]
arma::mat kernel_table_by_node(arma::vec xgrid, arma::vec ygrid,
                               arma::mat points, arma::mat H) {
  arma::mat F(xgrid.n_elem, ygrid.n_elem, arma::fill::zeros);
  const double d = arma::det(H);
  arma::vec p(2, arma::fill::zeros);
  arma::vec u(2, arma::fill::zeros);
  for (arma::uword i = 0; i < xgrid.n_elem; ++i) {
    for (arma::uword j = 0; j < ygrid.n_elem; ++j) {
      p(0) = xgrid(i);
      p(1) = ygrid(j);
      for (arma::uword k = 0; k < points.n_cols; ++k) {
        u = p - points.col(k);
        if (arma::norm(u) < 0.01 && !u.has_nan()) {
          const arma::vec v = arma::solve(H, u);
          F(i, j) += std::exp(-0.5 * arma::dot(u, v)) / std::sqrt(d);
        }
      }
    }
  }
  F /= arma::accu(F);
  return F;
}
