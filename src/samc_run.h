// The SAMC iteration, shared by the interpreted and the compiled samplers.
#ifndef VARNHOLT_SAMC_RUN_H
#define VARNHOLT_SAMC_RUN_H

#include <varnholt_samc.h>

#include <cmath>
#include <csetjmp>

#include "matrix_limits.h"

struct samc_chain {
  arma::mat samples;
  arma::vec frequency;
  arma::vec theta;
};

// The list "samples", "frequency", "theta" handed back to R.
inline Rcpp::List samc_result(const samc_chain& chain) {
  return Rcpp::List::create(Rcpp::Named("samples") = chain.samples,
                            Rcpp::Named("frequency") = chain.frequency,
                            Rcpp::Named("theta") = chain.theta);
}

// Fails unless h lies within [min(energy), max(energy)].
inline void check_partition_range(double h, const arma::vec& energy) {
  if (energy.min() > h || h > energy.max()) {
    Rcpp::stop("* SAMC backend : Hxold is not within the partition range.");
  }
}

// The energy of a state: the sum of the values an energy function returned,
// added in index order.
inline double sum_energy(const Rcpp::NumericVector& values) {
  double e = 0;
  for (const double v : values) e += v;
  return e;
}

inline void jump_back(void* jmpbuf, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jmpbuf), 1);
}

// fn(data) under R's unwind protection. When R unwinds past the call (an R
// error, a restart, an exiting handler), the jump is suspended and the C++
// frames above unwind as a LongjumpException; the entry layer, or the
// tryCatch of an interpreted run, resumes it with token.
inline SEXP unwind_protect(SEXP (*fn)(void*), void* data, SEXP token) {
  std::jmp_buf jmpbuf;
  if (setjmp(jmpbuf)) {
    R_PreserveObject(token);
    throw Rcpp::LongjumpException(token);
  }
  return R_UnwindProtect(fn, data, jump_back, &jmpbuf, token);
}

// Inner functions called by the entry layer.
Rcpp::List exec_SAMC(Rcpp::Function func, int nv, arma::vec& energy,
                     arma::mat& domain, double tau, int niter,
                     arma::vec& vecpi, double t0, double xi,
                     arma::vec stepsize, arma::mat& trange, arma::vec& init);

Rcpp::List exec_samcfast_type0(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init);
Rcpp::List exec_samcfast_type1(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::vec data);
Rcpp::List exec_samcfast_type2(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::mat data);
Rcpp::List exec_samcfast_type3(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, Rcpp::List data);
Rcpp::List exec_samcfast_sexpdata(SEXP fptr, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec init, SEXP data);

// The gain of the 0-based iteration i: t0 / max(t0, i^xi).
inline double samc_gain(int i, double t0, double xi) {
  const double p = std::pow(static_cast<double>(i), xi);
  return t0 / (p > t0 ? p : t0);
}

// Runs the chain. energy_of(state) returns the energy of a state; with
// check_start, the initial energy must lie within the partition's range.
template <typename EnergyOf>
samc_chain run_samc(EnergyOf&& energy_of, int nv, arma::vec& energy,
                    arma::mat& domain, double tau, int niter,
                    arma::vec& vecpi, double t0, double xi,
                    arma::vec& stepsize, arma::mat& trange, arma::vec& init,
                    bool check_start) {
  const arma::uword m = vecpi.n_elem;
  check_matrix_size(arma::uword(niter), arma::uword(nv));
  samc_chain chain{arma::zeros<arma::mat>(arma::uword(niter), arma::uword(nv)),
                   arma::zeros<arma::vec>(m), arma::zeros<arma::vec>(m)};
  arma::vec& theta = chain.theta;
  arma::vec x = init;

  double Hxold = energy_of(x);
  if (check_start) check_partition_range(Hxold, energy);
  arma::uword locold = find_location(Hxold, energy);
  double thetaold = theta(locold);

  arma::vec thetanext(m);
  for (int i = 0; i < niter; ++i) {
    const arma::vec y = sampling_rwvec(x, domain, stepsize);
    const double Hxnew = energy_of(y);
    const arma::uword locnew = find_location(Hxnew, energy);
    const double thetanew = theta(locnew);

    const double r = std::exp(-(Hxnew - Hxold) / tau + (thetaold - thetanew));
    const double u = R::runif(0, 1);
    if (u <= (r < 1 ? r : 1)) {
      chain.samples.row(i) = y.t();
      chain.frequency(locnew) += 1;
      x = y;
      Hxold = Hxnew;
      locold = locnew;
      thetaold = thetanew;
    } else {
      chain.samples.row(i) = x.t();
      chain.frequency(locold) += 1;
    }

    const double gamma = samc_gain(i, t0, xi);
    for (arma::uword k = 0; k < m; ++k) {
      const double delta = k == locold ? 1.0 : 0.0;
      thetanext(k) = theta(k) + gamma * (delta - vecpi(k));
    }
    const bool in_range = arma::all(thetanext <= trange.col(1)) &&
                          arma::all(thetanext >= trange.col(0));
    if (in_range) {
      theta = thetanext;
    } else {
      theta = adjust_weights(thetanext, trange);
    }
  }
  return chain;
}

#endif
