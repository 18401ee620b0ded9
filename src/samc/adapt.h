// A warm-up that tunes the random-walk proposal of a run. A population
// feeds it every chain's decision, in chain order after each iteration:
// one step for all chains, from their pooled acceptance and states.
//
// The step is y = x + S z with S = exp(l) B: the size l follows the
// Robbins-Monro recursion l += n^-0.6 (a_n - target) on the acceptance
// indicator a_n of each iteration n, and the shape B, at first the factor
// the run started with, becomes every few iterations the Cholesky factor
// of the running covariance of the chain's states, rescaled to the
// starting factor's determinant, so that only l sets the size. After its
// iterations the warm-up stops and S stays as it is: the rest of the run is
// a plain random walk.
#ifndef VARNHOLT_SAMC_ADAPT_H
#define VARNHOLT_SAMC_ADAPT_H

#include <RcppArmadillo.h>

#include <cmath>
#include <utility>

class proposal_adaptation {
 public:
  // factor: the step's matrix, which the iterations read and this warm-up
  // changes; iterations: how many of the run's first iterations tune it.
  proposal_adaptation(arma::mat& factor, long long iterations, double target)
      : factor_(factor),
        iterations_(iterations),
        target_(target),
        shape_(factor),
        log_size_(log_geometric_size(factor)),
        mean_(arma::zeros<arma::vec>(factor.n_rows)),
        scatter_(arma::zeros<arma::mat>(factor.n_rows, factor.n_rows)) {}

  // After the decision of the run's iteration i: x the state kept, moved
  // whether it moved to the proposal.
  void observe(long long i, const arma::vec& x, bool moved) {
    if (i >= iterations_) return;
    count_ += 1;
    moves_ += moved;
    const arma::vec delta = x - mean_;
    mean_ += delta / count_;
    scatter_ += delta * (x - mean_).t();
    scale_ += std::pow(count_, -0.6) * ((moved ? 1.0 : 0.0) - target_);
    const double d = static_cast<double>(x.n_elem);
    if (moves_ >= d + 10 && std::fmod(count_, shape_every) == 0) reshape();
    factor_ = std::exp(scale_) * shape_;
  }

 private:
  static constexpr double shape_every = 10;

  // log |det S| / d: the log of the size of a step of factor S.
  static double log_geometric_size(const arma::mat& s) {
    double value = 0;
    double sign = 0;
    arma::log_det(value, sign, s);
    return value / static_cast<double>(s.n_rows);
  }

  // The shape from the states so far, if their covariance has a factor.
  void reshape() {
    arma::mat cov = scatter_ / (count_ - 1);
    cov.diag() += 1e-10 * arma::mean(cov.diag());
    arma::mat lower;
    if (!arma::chol(lower, cov, "lower")) return;
    const double shift = log_size_ - log_geometric_size(lower);
    if (!std::isfinite(shift)) return;
    shape_ = std::exp(shift) * lower;
  }

  arma::mat& factor_;
  long long iterations_;
  double target_;
  arma::mat shape_;
  double log_size_;
  double scale_ = 0;
  arma::vec mean_;
  arma::mat scatter_;
  double count_ = 0;
  double moves_ = 0;
};

// A recorder that also feeds the warm-up what each iteration did.
template <typename Recorder>
struct adapting_recorder : Recorder {
  proposal_adaptation& adaptation;

  template <typename... Args>
  explicit adapting_recorder(proposal_adaptation& a, Args&&... args)
      : Recorder(std::forward<Args>(args)...), adaptation(a) {}

  void keep(long long i, const arma::vec& x, double energy, arma::uword cell,
            bool moved) {
    Recorder::keep(i, x, energy, cell, moved);
    adaptation.observe(i, x, moved);
  }
};

#endif
