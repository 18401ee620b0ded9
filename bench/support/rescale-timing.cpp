// [[Rcpp::depends(RcppArmadillo, Varnholt)]]
#include <varnholt/grid.h>

#include <algorithm>
#include <chrono>

namespace {

template <typename Work>
double best_seconds(int reps, Work work) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

// Best times of the native refinements of X (each taking its own copy of
// X, as a by-value caller does) and of copying a matrix of each output size.
// [[Rcpp::export]]
Rcpp::NumericVector time_native_rescale(arma::mat X, int reps) {
  double sink = 0;
  const double hori = best_seconds(reps, [&] { sink += rescale_hori2(X)(0); });
  const double vert = best_seconds(reps, [&] { sink += rescale_vert2(X)(0); });
  const arma::mat wide(X.n_rows, 2 * X.n_cols - 1, arma::fill::randu);
  const arma::mat tall(2 * X.n_rows - 1, X.n_cols, arma::fill::randu);
  const double copy_wide = best_seconds(reps, [&] {
    const arma::mat copy(wide);
    sink += copy(0);
  });
  const double copy_tall = best_seconds(reps, [&] {
    const arma::mat copy(tall);
    sink += copy(0);
  });
  if (sink == 42) Rcpp::Rcout << "";
  return Rcpp::NumericVector::create(
      Rcpp::Named("hori2") = hori, Rcpp::Named("vert2") = vert,
      Rcpp::Named("copy_wide") = copy_wide,
      Rcpp::Named("copy_tall") = copy_tall);
}
