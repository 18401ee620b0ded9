// The compiled energies of the routine behind samc(), by kind: the
// function read from its pointer, its data converted once, and the calls
// of each chain.
#ifndef VARNHOLT_ENERGY_KINDS_H
#define VARNHOLT_ENERGY_KINDS_H

#include <type_traits>
#include <vector>

#include "energy/compiled.h"
#include "energy/interpreted.h"
#include "r_bridge/coercion.h"
#include "samc/run_request.h"

// The pointer types of the compiled kinds of functions that return a
// Result (SEXP: fptr_type0 ... fptr_sexpdata; double: fptr_double_*), by
// the data they take.
template <typename Result>
struct energy_pointers {
  using none = Result (*)(arma::vec);
  using vector = Result (*)(arma::vec, arma::vec);
  using matrix = Result (*)(arma::vec, arma::mat);
  using list = Result (*)(arma::vec, Rcpp::List);
  using object = Result (*)(arma::vec, SEXP);
};

// run(calls) with calls(k), the call of the compiled function of the
// energy for chain k < chains: the data converted once, and for a vector
// or matrix a scratch copy per chain, so that chains may call it at once.
template <typename Pointers, typename Run>
void with_compiled_calls(const energy_source& e, int data_kind,
                         arma::uword chains, Run run) {
  switch (data_kind) {
    case type0: {
      const auto f = read_energy_pointer<typename Pointers::none>(e.func);
      return run([f](arma::uword) { return call_type0(f); });
    }
    case type1: {
      const auto f = read_energy_pointer<typename Pointers::vector>(e.func);
      const arma::vec data = r_bridge::copied_vector(e.data);
      std::vector<arma::vec> scratch(chains, arma::vec(data.n_elem));
      return run([&](arma::uword k) {
        return call_type1(f, data, scratch[k]);
      });
    }
    case type2: {
      const auto f = read_energy_pointer<typename Pointers::matrix>(e.func);
      const arma::mat data = r_bridge::copied_matrix(e.data);
      std::vector<arma::mat> scratch(chains,
                                     arma::mat(data.n_rows, data.n_cols));
      return run([&](arma::uword k) {
        return call_type2(f, data, scratch[k]);
      });
    }
    case type3: {
      const auto f = read_energy_pointer<typename Pointers::list>(e.func);
      const Rcpp::List data(r_bridge::as_list(e.data));
      return run([&](arma::uword) { return call_type3(f, data); });
    }
    default: {
      const auto f = read_energy_pointer<typename Pointers::object>(e.func);
      return run([&](arma::uword) { return call_sexpdata(f, e.data); });
    }
  }
}

// run(calls, on_threads, r_value) for the compiled function of e, with
// calls as with_compiled_calls() makes them; on_threads says whether its
// calls may run on threads: those of a function that returns a double and
// takes no R object; r_value, std::true_type or std::false_type, whether
// it returns an R value.
template <typename Run>
void with_compiled_kind(const energy_source& e, arma::uword chains,
                        Run run) {
  if (e.kind > double_offset) {
    const int data_kind = e.kind - double_offset;
    const bool on_threads = data_kind != type3 && data_kind != sexpdata;
    return with_compiled_calls<energy_pointers<double>>(
        e, data_kind, chains,
        [&](auto calls) { run(calls, on_threads, std::false_type()); });
  }
  with_compiled_calls<energy_pointers<SEXP>>(
      e, e.kind, chains,
      [&](auto calls) { run(calls, false, std::true_type()); });
}

// run(recorder), the iterations on a compiled function into recorder: rec
// itself for a function that returns a double; for one that returns an R
// value, a latest_decision on rec, so that a value that is not one number
// ends the iterations as energy_failed, as an R energy's error does (with
// *s, when given, holding the chain after the iterations completed before).
template <typename Recorder, typename Run>
void record_compiled(Recorder& rec, std::false_type, samc_state*, Run run) {
  run(rec);
}

template <typename Recorder, typename Run>
void record_compiled(Recorder& rec, std::true_type, samc_state* s, Run run) {
  latest_decision<Recorder> latest{rec};
  try {
    run(latest);
  } catch (const not_one_number& e) {
    if (s != nullptr) take_up_latest(*s, latest);
    throw energy_failed{one_number_error(e.type, e.length), e.state,
                        latest.completed, e.first_call};
  }
}

#endif
