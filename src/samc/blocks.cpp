// The exported building blocks of every SAMC sampler: cell lookup,
// random-walk proposals and weight adjustment, each the core's own step
// for a caller outside the iterations.
#include <varnholt/samc.h>

#include "samc/cells.h"
#include "samc/proposal.h"
#include "samc/weights.h"

int find_location(double value, arma::vec energy) {
  const arma::uword cell =
      locate_cell(value, energy, is_ordered_partition(energy));
  if (cell == no_cell) raise_no_cell();
  return static_cast<int>(cell);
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

arma::vec adjust_weights(arma::vec& theta, arma::mat& trange) {
  return shifted_weights(theta, trange);
}
