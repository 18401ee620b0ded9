// SAMC on a compiled energy function, handed over as an external pointer.
//
// Every evaluation is a direct native call, and the iterations run under one
// unwind protection (r_bridge/frames.h): if the function raises an R error, the
// run's C++ frames unwind, freeing the run's memory, and the entry layer
// closes the random-number scope before the error continues. The arguments
// the function receives are fresh copies in memory the run owns.
#ifndef VARNHOLT_ENERGY_COMPILED_H
#define VARNHOLT_ENERGY_COMPILED_H

#include <varnholt/samc.h>

#include <algorithm>

#include "energy/value.h"
#include "r_bridge/frames.h"
#include "samc/iteration.h"

template <typename F>
F read_energy_pointer(SEXP fptr) {
  Rcpp::XPtr<F> handle(fptr);
  return *handle;
}

// A vector over v's memory, made where it is passed: a function that takes
// its argument by value gets it without a move.
VARNHOLT_ALWAYS_INLINE arma::vec alias_of(arma::vec& v) {
  return arma::vec(v.memptr(), v.n_elem, false, false);
}

VARNHOLT_ALWAYS_INLINE arma::vec fresh_copy(arma::vec& scratch,
                                            const arma::vec& x) {
  copy_values(x, scratch.memptr());
  return alias_of(scratch);
}

inline arma::mat fresh_copy(arma::mat& scratch, const arma::mat& x) {
  std::copy(x.begin(), x.end(), scratch.begin());
  return arma::mat(scratch.memptr(), scratch.n_rows, scratch.n_cols, false,
                   false);
}

// What a run makes of an R value of other than one element that a compiled
// function returned: the registered samplers sum its elements; samc()'s
// runs refuse it, as they refuse such a value of an R energy.
enum class r_values { summed, one_number };

// Thrown by the call of a compiled function whose R value is not one number
// in a run that refuses it: the value's type and length, the state, and
// whether the call was the chain's first.
struct not_one_number {
  SEXPTYPE type;
  R_xlen_t length;
  arma::vec state;
  bool first_call;
};

// The energy of a state for the call of a compiled function: call(state)
// calls it on the fresh copy of the state made in `state`, with the
// variant's data. A double is the energy as it is; an R value is the sum of
// its elements, or refused when it is not one number (with r_values::
// one_number), which counts the calls for the refusal.
template <typename Call, r_values Values = r_values::summed>
struct compiled_energy {
  Call call;
  arma::vec state;
  long long calls = 0;

  VARNHOLT_ALWAYS_INLINE double operator()(const arma::vec& x) {
    copy_values(x, state.memptr());
    return energy_value(call(state), x);
  }

  double energy_value(double e, const arma::vec&) { return e; }

  double energy_value(SEXP value, const arma::vec& x) {
    if (Values == r_values::one_number) {
      ++calls;
      const R_xlen_t n = Rf_xlength(value);
      if (n != 1) {
        throw not_one_number{static_cast<SEXPTYPE>(TYPEOF(value)), n, x,
                             calls == 1};
      }
    }
    return sum_energy(value);
  }
};

template <r_values Values = r_values::summed, typename Call>
compiled_energy<Call, Values> energy_of_call(Call call, arma::uword nv) {
  return compiled_energy<Call, Values>{call, arma::vec(nv)};
}

// The iterations of a chain on a compiled function; call(state) calls it
// on a vector over the memory of state, a fresh copy of the chain's, with
// the variant's data.
template <r_values Values = r_values::summed, typename Call,
          typename Recorder>
void iterate_chain(Call call, samc_state& s, const samc_settings& set,
                   Recorder& rec) {
  auto energy_of = energy_of_call<Values>(call, s.x.n_elem);
  r_bridge::run_guarded([&] { iterate_samc(s, energy_of, set, rec); });
}

// The calls of the five variants, for functions that return an R value or
// a double, on a state copied into s. A vector or matrix of data reaches
// the function as a fresh copy, made in scratch; a list gets a new handle
// on the one list for each call, so changes the function makes to its
// elements are seen by later calls.
template <typename F>
auto call_type0(F f) {
  return [f](arma::vec& s) { return f(alias_of(s)); };
}

template <typename F>
auto call_type1(F f, const arma::vec& data, arma::vec& scratch) {
  return [f, &data, &scratch](arma::vec& s) {
    return f(alias_of(s), fresh_copy(scratch, data));
  };
}

template <typename F>
auto call_type2(F f, const arma::mat& data, arma::mat& scratch) {
  return [f, &data, &scratch](arma::vec& s) {
    return f(alias_of(s), fresh_copy(scratch, data));
  };
}

template <typename F>
auto call_type3(F f, const Rcpp::List& data) {
  return [f, &data](arma::vec& s) { return f(alias_of(s), data); };
}

template <typename F>
auto call_sexpdata(F f, SEXP data) {
  return [f, data](arma::vec& s) { return f(alias_of(s), data); };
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
