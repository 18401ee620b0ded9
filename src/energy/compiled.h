// SAMC on a compiled energy function, handed over as an external pointer.
//
// Every evaluation is a direct native call, and the iterations run under one
// unwind protection (r_frames.h): if the function raises an R error, the
// run's C++ frames unwind, freeing the run's memory, and the entry layer
// closes the random-number scope before the error continues. The arguments
// the function receives are fresh copies in memory the run owns.
#ifndef VARNHOLT_SAMC_COMPILED_H
#define VARNHOLT_SAMC_COMPILED_H

#include <varnholt_samc.h>

#include <algorithm>

#include "energy/value.h"
#include "r_bridge/frames.h"
#include "samc/iteration.h"

template <typename F>
F read_energy_pointer(SEXP fptr) {
  Rcpp::XPtr<F> handle(fptr);
  return *handle;
}

inline arma::vec fresh_copy(arma::vec& scratch, const arma::vec& x) {
  copy_values(x, scratch.memptr());
  return arma::vec(scratch.memptr(), scratch.n_elem, false, false);
}

inline arma::mat fresh_copy(arma::mat& scratch, const arma::mat& x) {
  std::copy(x.begin(), x.end(), scratch.begin());
  return arma::mat(scratch.memptr(), scratch.n_rows, scratch.n_cols, false,
                   false);
}

// The energy a compiled function returned: a double as it is, an R value
// as the sum of its elements.
inline double energy_value(double e) { return e; }
inline double energy_value(SEXP value) { return sum_energy(value); }

// The energy of a state for the call of a compiled function: call(state,
// x) calls it on a fresh copy of x, made in `state`, with the variant's
// data.
template <typename Call>
struct compiled_energy {
  Call call;
  arma::vec state;

  VARNHOLT_ALWAYS_INLINE double operator()(const arma::vec& x) {
    return energy_value(call(state, x));
  }
};

template <typename Call>
compiled_energy<Call> energy_of_call(Call call, arma::uword nv) {
  return compiled_energy<Call>{call, arma::vec(nv)};
}

// The iterations of a chain on a compiled function; call(scratch, x) calls
// it on a fresh copy of the state x, made in scratch, with the variant's
// data.
template <typename Call, typename Recorder>
void iterate_chain(Call call, samc_state& s, const samc_settings& set,
                   Recorder& rec) {
  auto energy_of = energy_of_call(call, s.x.n_elem);
  r_bridge::run_guarded([&] { iterate_samc(s, energy_of, set, rec); });
}

// The calls of the five variants, for functions that return an R value or
// a double, each on a fresh copy of the state x made in st (built straight
// into the function's argument, with no vector moved on the way). A vector
// or matrix of data reaches the function as a fresh copy too, made in
// scratch; a list gets a new handle on the one list for each call, so
// changes the function makes to its elements are seen by later calls.
template <typename F>
auto call_type0(F f) {
  return [f](arma::vec& st, const arma::vec& x) {
    return f(fresh_copy(st, x));
  };
}

template <typename F>
auto call_type1(F f, const arma::vec& data, arma::vec& scratch) {
  return [f, &data, &scratch](arma::vec& st, const arma::vec& x) {
    return f(fresh_copy(st, x), fresh_copy(scratch, data));
  };
}

template <typename F>
auto call_type2(F f, const arma::mat& data, arma::mat& scratch) {
  return [f, &data, &scratch](arma::vec& st, const arma::vec& x) {
    return f(fresh_copy(st, x), fresh_copy(scratch, data));
  };
}

template <typename F>
auto call_type3(F f, const Rcpp::List& data) {
  return [f, &data](arma::vec& st, const arma::vec& x) {
    return f(fresh_copy(st, x), data);
  };
}

template <typename F>
auto call_sexpdata(F f, SEXP data) {
  return [f, data](arma::vec& st, const arma::vec& x) {
    return f(fresh_copy(st, x), data);
  };
}

// The registered compiled samplers, by the data that travels with the state
// (their arguments are those of the registered routines).
template <typename... Data>
using compiled_sampler =
    Rcpp::List(SEXP fptr, int nv, arma::vec& energy, arma::mat& domain,
               double tau, int niter, arma::vec& vecpi, double t0, double xi,
               arma::vec stepsize, arma::mat& trange, arma::vec init,
               Data... data);

compiled_sampler<> exec_samcfast_type0;
compiled_sampler<arma::vec> exec_samcfast_type1;
compiled_sampler<arma::mat> exec_samcfast_type2;
compiled_sampler<Rcpp::List> exec_samcfast_type3;
compiled_sampler<SEXP> exec_samcfast_sexpdata;

#endif
