// SAMC on a compiled energy function, handed over as an external pointer.
//
// Every evaluation is a direct native call, and the iterations run under
// R's unwind protection: if the function raises an R error, the run's C++
// frames unwind (freeing the run's memory) and the entry layer closes the
// random-number scope before the error continues. The jump out of the
// function skips only frames that own nothing: the chain and its working
// memory belong to the frame that sets up the protection, and the
// arguments the function receives are fresh copies in memory the run owns.
#include <algorithm>
#include <exception>

#include "samc_run.h"

namespace {

template <typename F>
F read_energy_pointer(SEXP fptr) {
  Rcpp::XPtr<F> handle(fptr);
  return *handle;
}

arma::vec fresh_copy(arma::vec& scratch, const arma::vec& x) {
  std::copy(x.begin(), x.end(), scratch.begin());
  return arma::vec(scratch.memptr(), scratch.n_elem, false, false);
}

arma::mat fresh_copy(arma::mat& scratch, const arma::mat& x) {
  std::copy(x.begin(), x.end(), scratch.begin());
  return arma::mat(scratch.memptr(), scratch.n_rows, scratch.n_cols, false,
                   false);
}

template <typename Body>
struct guarded_body {
  Body& body;
  std::exception_ptr failure;
};

// A C++ exception may not cross R's frames: it is carried out of them and
// rethrown by run_guarded().
template <typename Body>
SEXP invoke_guarded(void* data) {
  guarded_body<Body>* g = static_cast<guarded_body<Body>*>(data);
  try {
    g->body();
  } catch (...) {
    g->failure = std::current_exception();
  }
  return R_NilValue;
}

// body() under one unwind protection for the whole run; protecting each
// call instead would cost about as much as the rest of an iteration.
template <typename Body>
void run_guarded(Body body) {
  guarded_body<Body> g{body, nullptr};
  Rcpp::unwindProtect(invoke_guarded<Body>, &g);
  if (g.failure) std::rethrow_exception(g.failure);
}

// The run shared by all compiled variants; call(state) calls the compiled
// function on a fresh copy of the state.
template <typename Call>
Rcpp::List run_compiled(Call call, int nv, arma::vec& energy,
                        arma::mat& domain, double tau, int niter,
                        arma::vec& vecpi, double t0, double xi,
                        arma::vec& stepsize, arma::mat& trange,
                        arma::vec& init) {
  samc_state s = start_samc(nv, niter, vecpi.n_elem, init);
  arma::vec state(init.n_elem);
  const auto energy_of = [&](const arma::vec& x) {
    Rcpp::Shield<SEXP> value(call(fresh_copy(state, x)));
    return sum_energy(value);
  };
  run_guarded([&] {
    iterate_samc(s, energy_of, energy, domain, tau, niter, vecpi, t0, xi,
                 stepsize, trange, false);
  });
  return samc_result(s.chain);
}

}  // namespace

template <typename F>
Rcpp::List core_samcfast_type0(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init) {
  return run_compiled([&](arma::vec s) { return func(std::move(s)); }, nv,
                      energy, domain, tau, niter, vecpi, t0, xi, stepsize,
                      trange, init);
}

template <typename F>
Rcpp::List core_samcfast_type1(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, arma::vec data) {
  arma::vec copy(data.n_elem);
  return run_compiled(
      [&](arma::vec s) { return func(std::move(s), fresh_copy(copy, data)); },
      nv, energy, domain, tau, niter, vecpi, t0, xi, stepsize, trange, init);
}

template <typename F>
Rcpp::List core_samcfast_type2(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, arma::mat data) {
  arma::mat copy(data.n_rows, data.n_cols);
  return run_compiled(
      [&](arma::vec s) { return func(std::move(s), fresh_copy(copy, data)); },
      nv, energy, domain, tau, niter, vecpi, t0, xi, stepsize, trange, init);
}

// Each call gets a new handle on the one list, so changes the function makes
// to the list's elements are seen by later calls.
template <typename F>
Rcpp::List core_samcfast_type3(F func, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec& init, Rcpp::List data) {
  return run_compiled([&](arma::vec s) { return func(std::move(s), data); },
                      nv, energy, domain, tau, niter, vecpi, t0, xi, stepsize,
                      trange, init);
}

template <typename F>
Rcpp::List core_samcfast_sexpdata(F func, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec& init, SEXP data) {
  return run_compiled([&](arma::vec s) { return func(std::move(s), data); },
                      nv, energy, domain, tau, niter, vecpi, t0, xi, stepsize,
                      trange, init);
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
