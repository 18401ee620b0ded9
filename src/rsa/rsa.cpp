// Resampling stochastic approximation (RSA) for the spatial regression model
// y = x'beta + w + e, where the field w has covariance sigma^2 exp(-d / phi)
// between points at distance d and the noise e has variance tau^2.
//
// Every iteration draws a subset of the observations, takes the score of the
// subset's Gaussian log-likelihood at the current parameters and steps along
// it with a decreasing gain. A step that is too long, or that leaves the
// current box, is thrown away: the parameters restart from random values and
// the box widens. phi, sigma^2 and tau^2 are carried on the log scale.
//
// All arrays count from 1 (element 0, row 0 and column 0 stay zero).
// Element access is bounds-checked throughout, so short data or too few
// columns fail with the matrix library's "index out of bounds".
#include "rsa/rsa.h"

#include <cmath>

#include "rsa/padded_layout.h"
#include "r_bridge/interrupt.h"

namespace {

// A run of this many truncations at one iteration means that no attempt is
// going to pass (for instance, responses so large that every step is too
// long); the next truncation ends the call.
const int max_truncations_in_a_row = 10000;

// Rows of the parameter box: every beta component shares row 0; rows 1, 2, 3
// hold log phi, log sigma^2 and log tau^2. Each truncation widens every row
// by one step on both sides.
const double box_lower[] = {-2, 0, -2, -2};
const double box_upper[] = {2, 4, 2, 2};
const double box_step = 1;

void check_arguments(int nobs, int subsize, int t0, int niter) {
  if (niter < 1) {
    Rcpp::stop("RSAarma: niter must be at least 1 (niter = %d)", niter);
  }
  if (subsize >= 1 && subsize > nobs) {
    Rcpp::stop("RSAarma: subsize must not exceed nobs (subsize = %d, "
               "nobs = %d)",
               subsize, nobs);
  }
  if (t0 < 0) {
    Rcpp::stop("RSAarma: t0 must not be negative (t0 = %d)", t0);
  }
}

// The data of a run (padded_data()) and its settings.
struct rsa_problem {
  arma::mat X;
  int ncols, nobs, subsize, t0;
};

// The current parameters: beta(1..P-2) and, in lambda(0..2), log phi,
// log sigma^2 and log tau^2.
struct rsa_state {
  arma::vec beta;
  arma::vec lambda;
  int truncations;
};

// The arrays of one iteration, for a subset of m observations.
struct rsa_workspace {
  arma::ivec subset;
  arma::mat dist, corr, cov, corr_dphi, cov_inv;  // (m + 1) x (m + 1)
  arma::mat design;                               // (m + 1) x (P + 1)
  arma::vec mu, resid, v;                         // m + 1
  arma::vec score_beta;                           // P - 1
  arma::vec increment;                            // P + 2
};

rsa_workspace allocate_workspace(int m, int ncols) {
  const arma::uword um = m, up = ncols;
  rsa_workspace w;
  w.subset = padded_vector<arma::ivec>(um, sizeof(int));
  w.dist = padded_matrix(um, um);
  w.corr = padded_matrix(um, um);
  w.cov = padded_matrix(um, um);
  w.corr_dphi = padded_matrix(um, um);
  w.cov_inv = padded_matrix(um, um);
  w.design = padded_matrix(um, up);
  w.mu = padded_vector(um);
  w.resid = padded_vector(um);
  w.v = padded_vector(um);
  w.score_beta = padded_vector(up - 2);
  w.increment = padded_vector(up + 1);
  return w;
}

arma::mat padded_data(const arma::vec& data, int nobs, int ncols) {
  arma::mat X = padded_matrix(arma::uword(nobs), arma::uword(ncols));
  for (int j = 1; j <= ncols; ++j) {
    for (int i = 1; i <= nobs; ++i) {
      X(i, j) = data(arma::uword(i - 1) + arma::uword(j - 1) * nobs);
    }
  }
  return X;
}

// Starting values from the initial box, one variate each: beta(1..P-2) in
// order, then log phi, log sigma^2, log tau^2.
void draw_start(rsa_state& s, int ncols) {
  for (int j = 1; j <= ncols - 2; ++j) {
    s.beta(j) = box_lower[0] + (box_upper[0] - box_lower[0]) * host_uniform();
  }
  for (arma::uword k = 0; k < 3; ++k) {
    s.lambda(k) = box_lower[k + 1] +
                  (box_upper[k + 1] - box_lower[k + 1]) * host_uniform();
  }
}

// Written as "not below and not above" so that NaN passes, as it passes the
// length test: a NaN reaches the result instead of restarting the run, which
// would hide it behind iterations that happened to miss the bad values.
bool inside_box(double value, int row, int truncations) {
  const double widening = truncations * box_step;
  return !(value < box_lower[row] - widening ||
           value > box_upper[row] + widening);
}

bool inside_box(const rsa_state& s, int ncols) {
  for (int j = 1; j <= ncols - 2; ++j) {
    if (!inside_box(s.beta(j), 0, s.truncations)) return false;
  }
  for (arma::uword k = 0; k < 3; ++k) {
    if (!inside_box(s.lambda(k), int(k) + 1, s.truncations)) return false;
  }
  return true;
}

// The correlation exp(-d / phi) of two sites at distance d, and its
// derivative in phi.
struct correlation {
  double value, d_phi;
};

correlation exponential_correlation(double d, double phi) {
  const double r = std::exp(-d / phi);
  return {r, r * d / (phi * phi)};
}

// D, R, Sigma and dR/dphi of the subset.
void fill_covariance(rsa_workspace& w, const arma::mat& X, int m, double phi,
                     double sigmasq, double tausq) {
  for (int i = 1; i <= m; ++i) {
    w.dist(i, i) = 0;
    w.corr(i, i) = 1;
    w.cov(i, i) = sigmasq + tausq;
    w.corr_dphi(i, i) = 0;
    const arma::uword si = w.subset(i);
    for (int j = 1; j < i; ++j) {
      const arma::uword sj = w.subset(j);
      const double dx = X(si, 1) - X(sj, 1);
      const double dy = X(si, 2) - X(sj, 2);
      const double d = std::sqrt(dx * dx + dy * dy);
      const correlation r = exponential_correlation(d, phi);
      w.dist(i, j) = w.dist(j, i) = d;
      w.corr(i, j) = w.corr(j, i) = r.value;
      w.cov(i, j) = w.cov(j, i) = sigmasq * r.value;
      w.corr_dphi(i, j) = w.corr_dphi(j, i) = r.d_phi;
    }
  }
}

// Design rows (1, covariates) and residuals of the subset.
void fill_residuals(rsa_workspace& w, const arma::mat& X, const arma::vec& beta,
                    int m, int ncols) {
  for (int i = 1; i <= m; ++i) {
    const arma::uword si = w.subset(i);
    double mu = 0;
    for (int j = 1; j <= ncols - 2; ++j) {
      w.design(i, j) = j == 1 ? 1.0 : X(si, j + 2);
      mu += beta(j) * w.design(i, j);
    }
    w.mu(i) = mu;
    w.resid(i) = X(si, 3) - mu;
  }
}

// v = Sigma^-1 r.
void fill_weighted_residuals(rsa_workspace& w, int m) {
  for (int i = 1; i <= m; ++i) w.v(i) = 0;
  for (int c = 1; c <= m; ++c) {
    const double rc = w.resid(c);
    for (int a = 1; a <= m; ++a) w.v(a) += w.cov_inv(a, c) * rc;
  }
}

struct covariance_scores {
  double phi, sigmasq, tausq;
};

// Scores of the subset's log-likelihood for phi, sigma^2 and tau^2. R and
// dR/dphi are stored symmetric, so tr(Sigma^-1 A) is the sum of the
// elementwise products of Sigma^-1 and A.
covariance_scores score_covariance(const rsa_workspace& w, int m,
                                   double sigmasq) {
  double quad_dphi = 0, trace_dphi = 0, quad_corr = 0, trace_corr = 0;
  double quad_id = 0, trace_id = 0;
  for (int c = 1; c <= m; ++c) {
    const double vc = w.v(c);
    for (int a = 1; a <= m; ++a) {
      const double va_vc = w.v(a) * vc;
      const double inv = w.cov_inv(a, c);
      quad_dphi += va_vc * w.corr_dphi(a, c);
      trace_dphi += inv * w.corr_dphi(a, c);
      quad_corr += va_vc * w.corr(a, c);
      trace_corr += inv * w.corr(a, c);
    }
    quad_id += vc * vc;
    trace_id += w.cov_inv(c, c);
  }
  return {0.5 * sigmasq * (quad_dphi - trace_dphi),
          0.5 * (quad_corr - trace_corr), 0.5 * (quad_id - trace_id)};
}

void score_beta(rsa_workspace& w, int m, int ncols) {
  for (int j = 1; j <= ncols - 2; ++j) {
    double g = 0;
    for (int i = 1; i <= m; ++i) g += w.design(i, j) * w.v(i);
    w.score_beta(j) = g;
  }
}

// Fills the increment for gain a, adds it to the parameters and returns its
// length.
double take_step(rsa_state& s, rsa_workspace& w, int ncols, double a,
                 const covariance_scores& g) {
  arma::vec& h = w.increment;
  for (int j = 1; j <= ncols - 2; ++j) h(j) = a * w.score_beta(j);
  h(ncols - 1) = a * std::exp(s.lambda(0)) * g.phi;
  h(ncols) = a * std::exp(s.lambda(1)) * g.sigmasq;
  h(ncols + 1) = a * std::exp(s.lambda(2)) * g.tausq;

  for (int j = 1; j <= ncols - 2; ++j) s.beta(j) += h(j);
  for (arma::uword k = 0; k < 3; ++k) s.lambda(k) += h(ncols - 1 + int(k));

  double length_sq = 0;
  for (int j = 1; j <= ncols + 1; ++j) length_sq += h(j) * h(j);
  return std::sqrt(length_sq);
}

// One attempt at iteration t; false when it is truncated.
bool attempt_iteration(rsa_state& s, rsa_workspace& w, const rsa_problem& p,
                       int t) {
  const arma::mat& X = p.X;
  const int ncols = p.ncols, m = p.subsize;
  double a = 0.01, b = 100;
  if (t > p.t0) {
    const double q = double(p.t0) / t;
    a *= q;
    b *= std::pow(q, 0.55);
  }
  w.subset = arma_subset_sample(m, p.nobs);
  const double phi = std::exp(s.lambda(0));
  const double sigmasq = std::exp(s.lambda(1));
  const double tausq = std::exp(s.lambda(2));
  fill_covariance(w, X, m, phi, sigmasq, tausq);
  w.cov_inv = padded_pinv(w.cov);
  fill_residuals(w, X, s.beta, m, ncols);
  fill_weighted_residuals(w, m);
  score_beta(w, m, ncols);
  const covariance_scores g = score_covariance(w, m, sigmasq);
  if (take_step(s, w, ncols, a, g) > b) return false;
  return inside_box(s, ncols);
}

Rcpp::List rsa_result(const rsa_state& s, int ncols) {
  arma::vec beta(ncols - 2);
  for (int j = 1; j <= ncols - 2; ++j) beta(j - 1) = s.beta(j);
  return Rcpp::List::create(Rcpp::Named("pbeta") = beta,
                            Rcpp::Named("pPhi") = std::exp(s.lambda(0)),
                            Rcpp::Named("pSigmasq") = std::exp(s.lambda(1)),
                            Rcpp::Named("pTausq") = std::exp(s.lambda(2)));
}

}  // namespace

// burnin would only weight a running mean of beta that the result does not
// report, so it is not used.
Rcpp::List RSAarma(arma::vec data, int ncols, int nobs, int subsize, int t0,
                   int niter, int /* burnin */) {
  check_arguments(nobs, subsize, t0, niter);
  const rsa_problem p{padded_data(data, nobs, ncols), ncols, nobs, subsize,
                      t0};
  rsa_workspace w = allocate_workspace(subsize, ncols);
  rsa_state s{padded_vector(arma::uword(ncols) - 2), arma::vec(3), 0};

  int in_a_row = 0;
  bool restart = true;
  r_bridge::interrupt_poll poll;
  for (int t = 1; t <= niter;) {
    if (poll.due()) poll.check();
    if (restart) {
      draw_start(s, ncols);
      restart = false;
    }
    if (attempt_iteration(s, w, p, t)) {
      in_a_row = 0;
      ++t;
      continue;
    }
    if (++in_a_row > max_truncations_in_a_row) {
      Rcpp::stop("RSAarma: iteration %d was truncated more than %d times in "
                 "a row; no step passes the length and box tests",
                 t, max_truncations_in_a_row);
    }
    ++s.truncations;
    restart = true;
  }
  return rsa_result(s, ncols);
}
