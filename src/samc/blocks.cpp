// Cell lookup, random-walk proposals and weight adjustment shared by every
// SAMC sampler.

#include "samc/iteration.h"

int find_location(double value, arma::vec energy) {
  const arma::uword cell =
      locate_cell(value, energy, is_ordered_partition(energy));
  if (cell == no_cell) raise_no_cell();
  return static_cast<int>(cell);
}

double sum_coerced_energy(SEXP value) {
  Rcpp::Shield<SEXP> held(value);
  const Rcpp::NumericVector v(r_bridge::coerced_vector(value, REALSXP));
  double e = 0;
  for (const double x : v) e += x;
  return e;
}

arma::vec sampling_rwvec(arma::vec x, arma::mat domain, arma::vec stepsize) {
  arma::vec z(x.n_elem);
  arma::vec y(x.n_elem);
  propose_rwvec(x, domain, stepsize, z, y);
  return y;
}

arma::vec sampling_rw(arma::vec x, arma::mat domain, double step) {
  const arma::vec z = arma::randn<arma::vec>(x.n_elem);
  arma::vec y = x + step * z;
  keep_inside(x, y, domain);
  return y;
}

namespace {

// Largest positive excess over all k, where excess(k) may be NaN (skipped).
template <typename Excess>
double largest_excess(arma::uword m, Excess excess) {
  double s = 0;
  for (arma::uword k = 0; k < m; ++k) {
    const double d = excess(k);
    if (d > s) s = d;
  }
  return s;
}

}  // namespace

arma::vec adjust_weights(arma::vec& theta, arma::mat& trange) {
  const arma::uword m = theta.n_elem;
  if (arma::any(theta < trange.col(0))) {
    const double s = largest_excess(
        m, [&](arma::uword k) { return trange(k, 0) - theta(k); });
    return theta + s;
  }
  if (arma::any(theta > trange.col(1))) {
    const double s = largest_excess(
        m, [&](arma::uword k) { return theta(k) - trange(k, 1); });
    return theta - s;
  }
  return arma::zeros<arma::vec>(m);
}
