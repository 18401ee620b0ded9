// The step of a run's log-weights and their bounds.
#ifndef VARNHOLT_SAMC_WEIGHTS_H
#define VARNHOLT_SAMC_WEIGHTS_H

#include <cmath>

#include "samc/cells.h"
#include "samc/proposal.h"
#include "samc/settings.h"

// Whether the weight update of a run can ever take a weight outside its
// bounds. Not when every bound is infinite and the update's terms are
// finite: the gain t0 / max(t0, i^xi) then lies in [0, 1], no weight can
// become NaN (the finite terms never add infinities of both signs), and an
// infinite weight still lies within infinite bounds. A bounds matrix of
// the wrong shape goes to the test, which reports it.
inline bool weights_can_leave_bounds(const samc_settings& set,
                                     const arma::vec& theta) {
  const arma::mat& b = set.trange;
  if (b.n_cols < 2 || b.n_rows != theta.n_elem) return true;
  const bool unbounded = arma::all(b.col(0) == -arma::datum::inf) &&
                         arma::all(b.col(1) == arma::datum::inf);
  const bool finite_terms = set.vecpi.is_finite() && theta.is_finite() &&
                            std::isfinite(set.t0) && set.t0 > 0 &&
                            !std::isnan(set.xi);
  return !(unbounded && finite_terms);
}

// t[k] -= g * p[k] for k < n. The pairs and the unaliased pointers let
// the compiler give each pair one vector instruction; each element still
// gets the same two operations.
inline void subtract_scaled(double* __restrict t, const double* __restrict p,
                            double g, arma::uword n) {
  arma::uword k = 0;
  for (; k + 1 < n; k += 2) {
    t[k] -= g * p[k];
    t[k + 1] -= g * p[k + 1];
  }
  if (k < n) t[k] -= g * p[k];
}

// theta[k] += gamma * (delta_k - vecpi[k]), delta_k = 1 in the cell loc
// and 0 elsewhere, where theta + gamma * (0 - p) is theta - gamma * p
// exactly. Returns whether every new weight lies within its row of trange
// (tested only where they can leave it).
VARNHOLT_ALWAYS_INLINE bool update_weights(arma::vec& theta,
                                           const arma::vec& vecpi,
                                           double gamma, arma::uword loc,
                                           const arma::mat& trange,
                                           bool bounded) {
  const double kept = theta(loc) + gamma * (1.0 - vecpi(loc));
  subtract_scaled(theta.memptr(), vecpi.memptr(), gamma, theta.n_elem);
  theta[loc] = kept;
  return !bounded || within_bounds(theta, trange);
}

// The weights moved back toward their bounds after a step that left them:
// shifted up by the largest shortfall when any lies below its lower bound,
// else down by the largest excess when any lies above its upper one, else
// (NaN weights compare false) zeros. Out of line: it is rarely called, and
// inlined it would crowd the iterations' own steps out of the inliner's
// budget.
arma::vec shifted_weights(const arma::vec& theta, const arma::mat& trange);

#endif
