// The settings of a SAMC run, read once from the arguments of the routine
// that starts it.
#ifndef VARNHOLT_SAMC_SETTINGS_H
#define VARNHOLT_SAMC_SETTINGS_H

#include <RcppArmadillo.h>

#include <cmath>

// The gain of the 0-based iteration i: t0 / max(t0, i^xi). pow(i, 1) is i
// exactly, and skipping the call matters in compiled runs.
inline double samc_gain(double i, double t0, double xi) {
  const double p = xi == 1 ? i : std::pow(i, xi);
  return t0 / (p > t0 ? p : t0);
}

// What every run of one chain or of a population is told: the partition,
// the box, the target, the gain, the step and the weights' bounds.
struct samc_settings {
  arma::vec boundaries;  // of the partition's cells, ascending
  arma::mat domain;
  double tau;
  arma::vec vecpi;
  double t0;
  double xi;
  arma::vec stepsize;
  arma::mat trange;
  long long niter;
  // The gain's iteration number of the run's first iteration: 0 for a new
  // chain, the iterations already run for a chain that goes on.
  long long first_iteration = 0;
  // Whether the initial energy must lie within the partition's range.
  bool check_start_range = false;
  // The matrix S of a correlated step x + S z, or empty for the step of
  // `stepsize` per coordinate. It may change between iterations (a warm-up
  // that tunes it); the iteration reads it afresh for every proposal.
  arma::mat step_factor{};
  // Whether a proposal whose energy lies in no cell is refused as outside
  // the sample space (and counted) rather than ending the run. A NaN energy
  // ends the run either way.
  bool reject_outside = false;
};

#endif
