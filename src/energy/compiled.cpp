// The registered samplers on compiled energy functions, one per kind of
// data that travels with the state: each reads the function from its
// pointer and runs the chain from init, keeping every state.
#include "energy/compiled.h"
#include "samc/row_recorder.h"

// Runs a sampling chain on a compiled energy function, with one pair of functions for each form of
// data: an exec function turns the external pointer into a callable, and a core template does the
// run. Each core wraps the callable, together with its data if it has any, in a call object, so
// iterate_chain is handed the same kinds of arguments whatever the energy's signature. The
// recorder ties the steps together: it is built from init, lends its chain to the iteration,
// receives what the iteration records and yields the result list last.
template <typename F>
Rcpp::List core_samcfast_type0(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init) {
  every_row_recorder rec(niter, nv, init, vecpi.n_elem);
  // The braced settings go by position and in another order than the parameters above: niter comes
  // last and vecpi follows tau. t0 and xi are both doubles, so exchanging them would still
  // compile.
  iterate_chain(call_type0(func), rec.chain,
                {energy, domain, tau, vecpi, t0, xi, stepsize, trange, niter},
                rec);
  // Read only after the iteration has returned; an exception thrown during the run leaves without
  // a partial result.
  return rec.result();
}

template <typename F>
Rcpp::List core_samcfast_type1(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, arma::vec data) {
  // The energy's signature takes its data by value, so a call needs a vector of its own. This one
  // matches data in length (5 elements give 5) and is allocated once, ahead of the chain.
  arma::vec scratch(data.n_elem);
  every_row_recorder rec(niter, nv, init, vecpi.n_elem);
  // data and scratch are locals of this function, so both outlive the call object, which lasts
  // until iterate_chain returns.
  iterate_chain(call_type1(func, data, scratch), rec.chain,
                {energy, domain, tau, vecpi, t0, xi, stepsize, trange, niter},
                rec);
  return rec.result();
}

template <typename F>
Rcpp::List core_samcfast_type2(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, arma::mat data) {
  // Shaped like data in rows and columns, not just in element count: 3 x 2 data gets a 3 x 2
  // scratch, never 2 x 3.
  arma::mat scratch(data.n_rows, data.n_cols);
  every_row_recorder rec(niter, nv, init, vecpi.n_elem);
  iterate_chain(call_type2(func, data, scratch), rec.chain,
                {energy, domain, tau, vecpi, t0, xi, stepsize, trange, niter},
                rec);
  return rec.result();
}

template <typename F>
Rcpp::List core_samcfast_type3(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, Rcpp::List data) {
  every_row_recorder rec(niter, nv, init, vecpi.n_elem);
  // No scratch here: copying an Rcpp::List copies a handle to the same R object, not its contents.
  // An energy that modifies the list in place would therefore change what later iterations see.
  iterate_chain(call_type3(func, data), rec.chain,
                {energy, domain, tau, vecpi, t0, xi, stepsize, trange, niter},
                rec);
  return rec.result();
}

template <typename F>
Rcpp::List core_samcfast_sexpdata(F func, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec& init, SEXP data) {
  every_row_recorder rec(niter, nv, init, vecpi.n_elem);
  // The raw SEXP is passed on without conversion, so the energy must itself check the type. No
  // protection is added here; the caller keeps data reachable for the whole run.
  iterate_chain(call_sexpdata(func, data), rec.chain,
                {energy, domain, tau, vecpi, t0, xi, stepsize, trange, niter},
                rec);
  return rec.result();
}

Rcpp::List exec_samcfast_type0(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init) {
  // An external pointer carries no C++ type, so the template argument is what states the
  // signature: state only, no data.
  const auto func = read_energy_pointer<fptr_type0>(fptr);
  return core_samcfast_type0(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init);
}

Rcpp::List exec_samcfast_type1(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::vec data) {
  // The function read here must take a vector after the state; the choice of entry point settles
  // that, not the type of data.
  const auto func = read_energy_pointer<fptr_type1>(fptr);
  return core_samcfast_type1(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init, data);
}

Rcpp::List exec_samcfast_type2(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::mat data) {
  const auto func = read_energy_pointer<fptr_type2>(fptr);
  return core_samcfast_type2(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init, data);
}

Rcpp::List exec_samcfast_type3(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, Rcpp::List data) {
  const auto func = read_energy_pointer<fptr_type3>(fptr);
  return core_samcfast_type3(func, nv, energy, domain, tau, niter, vecpi, t0,
                             xi, stepsize, trange, init, data);
}

Rcpp::List exec_samcfast_sexpdata(SEXP fptr, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec init, SEXP data) {
  const auto func = read_energy_pointer<fptr_sexpdata>(fptr);
  // init is this function's own parameter, bound by reference in the core, and stays alive until
  // the result list has been built.
  return core_samcfast_sexpdata(func, nv, energy, domain, tau, niter, vecpi,
                                t0, xi, stepsize, trange, init, data);
}
