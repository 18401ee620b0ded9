// Cell lookup, random-walk proposals and weight adjustment shared by every
// SAMC sampler.
#include <varnholt_samc.h>

int find_location(double value, arma::vec energy) {
  // A value in no cell (or NaN) runs the scan past the last boundary, where
  // the bounds-checked read reports it.
  arma::uword j = 0;
  while (!(value <= energy(j + 1) && value >= energy(j))) ++j;
  return static_cast<int>(j);
}

namespace {

// The proposal y if it lies in the box, else the current state x.
arma::vec keep_inside(const arma::vec& x, const arma::vec& y,
                      const arma::mat& domain) {
  const bool inside = arma::all(y <= domain.col(1)) &&
                      arma::all(y >= domain.col(0));
  return inside ? y : x;
}

}  // namespace

arma::vec sampling_rwvec(arma::vec x, arma::mat domain, arma::vec stepsize) {
  const arma::vec z = arma::randn<arma::vec>(x.n_elem);
  arma::vec y(x.n_elem);
  for (arma::uword k = 0; k < x.n_elem; ++k) {
    y(k) = x(k) + stepsize(k) * z(k);
  }
  return keep_inside(x, y, domain);
}

arma::vec sampling_rw(arma::vec x, arma::mat domain, double step) {
  const arma::vec z = arma::randn<arma::vec>(x.n_elem);
  const arma::vec y = x + step * z;
  return keep_inside(x, y, domain);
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
