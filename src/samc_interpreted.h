// SAMC on an energy function written in R.
#ifndef VARNHOLT_SAMC_INTERPRETED_H
#define VARNHOLT_SAMC_INTERPRETED_H

#include <functional>

#include "deferred_seed.h"
#include "samc_iteration.h"

// An R energy function and how it receives the state: as a one-column
// matrix when names is R_NilValue, else as a plain numeric vector with
// these names.
struct r_energy {
  SEXP func;
  SEXP names;
};

// The energy of state: the function evaluated in the global environment,
// under R's unwind protection with the run's continuation token, the
// generator's state deferred by `seed`. An error condition it returns or
// raises fails as "Evaluation error: <message>."; `coercing` is set while
// its value is coerced to double.
double evaluate_energy(const r_energy& f, const arma::vec& state, SEXP token,
                       deferred_seed& seed, bool& coercing);

// Runs run() inside one tryCatch for the R errors and interrupts of the
// energy function; an error raised while `coercing` is set is the
// coercion's, and is signalled again as it was.
void run_catching_conditions(std::function<void()> run, const bool& coercing);

// run(energy_of) with energy_of(state), the energy of a state by the R
// energy function, inside the handling of its conditions.
template <typename Run>
void with_r_energy(const r_energy& f, Run run) {
  Rcpp::Shield<SEXP> token(R_MakeUnwindCont());
  deferred_seed seed;
  bool coercing = false;
  const auto energy_of = [&](const arma::vec& x) {
    return evaluate_energy(f, x, token, seed, coercing);
  };
  run_catching_conditions([&] { run(energy_of); }, coercing);
}

// The iterations of a chain on an R energy function.
template <typename Recorder>
void iterate_interpreted(const r_energy& f, samc_state& s,
                         const samc_settings& set, Recorder& rec) {
  with_r_energy(f, [&](const auto& energy_of) {
    iterate_samc(s, energy_of, set, rec);
  });
}

#endif
