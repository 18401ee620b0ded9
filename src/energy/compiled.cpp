// The registered samplers on compiled energy functions, one per kind of
// data that travels with the state.
#include "energy/compiled.h"
#include "samc/inner.h"
#include "samc/row_recorder.h"

namespace {

// The run shared by the registered variants, from a fresh chain, keeping
// every state.
template <typename Call>
Rcpp::List run_every_row(Call call, int nv, arma::vec& energy,
                         arma::mat& domain, double tau, int niter,
                         arma::vec& vecpi, double t0, double xi,
                         arma::vec& stepsize, arma::mat& trange,
                         arma::vec& init) {
  every_row_recorder rec(niter, nv);
  samc_state s = start_samc(init, arma::zeros<arma::vec>(vecpi.n_elem));
  const samc_settings set{energy, domain, tau, vecpi, t0, xi, stepsize,
                          trange, niter, 0, false};
  iterate_compiled(call, s, set, rec);
  return rec.result(s);
}

}  // namespace

template <typename F>
Rcpp::List core_samcfast_type0(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init) {
  return run_every_row(call_type0(func), nv, energy, domain, tau, niter,
                       vecpi, t0, xi, stepsize, trange, init);
}

template <typename F>
Rcpp::List core_samcfast_type1(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, arma::vec data) {
  arma::vec scratch(data.n_elem);
  return run_every_row(call_type1(func, data, scratch), nv, energy, domain,
                       tau, niter, vecpi, t0, xi, stepsize, trange, init);
}

template <typename F>
Rcpp::List core_samcfast_type2(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, arma::mat data) {
  arma::mat scratch(data.n_rows, data.n_cols);
  return run_every_row(call_type2(func, data, scratch), nv, energy, domain,
                       tau, niter, vecpi, t0, xi, stepsize, trange, init);
}

template <typename F>
Rcpp::List core_samcfast_type3(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, Rcpp::List data) {
  return run_every_row(call_type3(func, data), nv, energy, domain, tau, niter,
                       vecpi, t0, xi, stepsize, trange, init);
}

template <typename F>
Rcpp::List core_samcfast_sexpdata(F func, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec& init, SEXP data) {
  return run_every_row(call_sexpdata(func, data), nv, energy, domain, tau,
                       niter, vecpi, t0, xi, stepsize, trange, init);
}

Rcpp::List exec_samcfast_type0(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init) {
  const fptr_type0 func = read_energy_pointer<fptr_type0>(fptr);
  return core_samcfast_type0(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init);
}

Rcpp::List exec_samcfast_type1(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::vec data) {
  const fptr_type1 func = read_energy_pointer<fptr_type1>(fptr);
  return core_samcfast_type1(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init, data);
}

Rcpp::List exec_samcfast_type2(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::mat data) {
  const fptr_type2 func = read_energy_pointer<fptr_type2>(fptr);
  return core_samcfast_type2(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init, data);
}

Rcpp::List exec_samcfast_type3(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, Rcpp::List data) {
  const fptr_type3 func = read_energy_pointer<fptr_type3>(fptr);
  return core_samcfast_type3(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init, data);
}

Rcpp::List exec_samcfast_sexpdata(SEXP fptr, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec init, SEXP data) {
  const fptr_sexpdata func = read_energy_pointer<fptr_sexpdata>(fptr);
  return core_samcfast_sexpdata(func, nv, energy, domain, tau, niter, vecpi,
                                t0, xi, stepsize, trange, init, data);
}
