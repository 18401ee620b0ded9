#include "samc/weights.h"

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

arma::vec shifted_weights(const arma::vec& theta, const arma::mat& trange) {
  const arma::uword m = theta.n_elem;
  if (trange.n_rows == 0) {
    // The comparisons below, on columns that are views of no memory: with
    // empty vectors in their place, a wrong shape is reported the same way,
    // and no weight lies outside bounds that have none.
    const bool below = arma::any(theta < column_to_compare(trange, 0));
    const bool above = arma::any(theta > column_to_compare(trange, 1));
    return below || above ? theta : arma::zeros<arma::vec>(m);
  }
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
