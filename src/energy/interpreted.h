// SAMC on an energy function written in R.
#ifndef VARNHOLT_SAMC_INTERPRETED_H
#define VARNHOLT_SAMC_INTERPRETED_H

#include <functional>

#include "r_bridge/deferred_seed.h"
#include "energy/value.h"
#include "samc/iteration.h"

// An R energy function and how it receives the state: as a one-column
// matrix when names is R_NilValue, else as a plain numeric vector with
// these names. With one_number, a value that is not of length one is the
// function's error (the registered sampler sums the values it returns).
struct r_energy {
  SEXP func;
  SEXP names;
  bool one_number;
};

// The calls of an R energy function during a run. One call object and one
// argument vector serve every call: the argument is refilled with each
// state as long as R's reference counts show that nothing but the call
// holds it, and nothing at all holds the call. When R code kept either
// (stored the state, its call, a warning naming the call), both are made
// anew, so that what was kept goes on holding the state it was given.
// Lives in a frame outside every R call of the run, as its deferred
// .Random.seed must.
class energy_calls {
 public:
  explicit energy_calls(const r_energy& f);
  ~energy_calls();
  energy_calls(const energy_calls&) = delete;
  energy_calls& operator=(const energy_calls&) = delete;

  // The energy of state: the function evaluated in the global environment,
  // the generator's state deferred. Runs inside the run's tryCatch, with no
  // unwind protection of its own: an R error or interrupt in the function
  // jumps straight there, past the iterations' frames, which own nothing.
  // An error condition it returns is thrown as returned_error.
  double energy_of(const arma::vec& state);

  // The state of the latest call, and the number of calls begun.
  const arma::vec& latest_state() const { return *state_; }
  long long calls() const { return calls_; }
  // Whether the latest value is being coerced to double: an R error then is
  // the coercion's, not the function's.
  bool coercing() const { return coercing_; }
  // The latest value the function returned.
  SEXP value() const { return value_; }

 private:
  void renew();

  const r_energy& f_;
  r_bridge::deferred_seed seed_;
  SEXP call_;
  SEXP arg_;
  SEXP value_;
  PROTECT_INDEX call_slot_;
  PROTECT_INDEX value_slot_;
  const arma::vec* state_ = nullptr;
  long long calls_ = 0;
  bool coercing_ = false;
};

// Thrown by energy_calls::energy_of() for an error condition the function
// returned; the condition is the calls' value().
struct returned_error {};

// An R energy function's error that ended a run: the condition, the state
// of the failed call, and the run's iterations completed before it (none
// when it failed at the start). The chain's state after those iterations
// is in the run's samc_state. Registered samplers report it as
// "Evaluation error: <message>.".
struct energy_failed {
  Rcpp::RObject condition;
  arma::vec state;
  long long completed;
  bool at_start;
};

// The error condition of an energy that returned a value of the type and
// length given, which is not one number.
SEXP one_number_error(SEXPTYPE type, R_xlen_t length);

// The message of a condition, as conditionMessage() gives it; a message
// that is not text reads as as.character() shows it.
std::string condition_message(SEXP condition);

// Runs run() inside one tryCatch for the R errors and interrupts of the
// energy function; returns the error condition the function raised or
// returned, or R_NilValue. An error raised while the calls are coercing is
// the coercion's, and is signalled again as it was.
Rcpp::RObject run_catching_conditions(std::function<void()> run,
                                      const energy_calls& calls);

// A recorder that passes everything on to rec and remembers the chain's
// latest decision, from which a run that its energy ended is taken up.
template <typename Recorder>
struct latest_decision {
  Recorder& rec;
  const arma::vec* x = nullptr;
  double energy = 0;
  arma::uword cell = 0;
  long long completed = 0;

  void keep(long long i, const arma::vec& state, double e, arma::uword c,
            bool moved) {
    x = &state;
    energy = e;
    cell = c;
    completed = i + 1;
    rec.keep(i, state, e, c, moved);
  }
  void weights(long long i, const arma::vec& theta,
               const arma::vec& frequency) {
    rec.weights(i, theta, frequency);
  }
  void no_cell(double value, const arma::vec& state) {
    rec.no_cell(value, state);
  }
  void progress(long long done) { rec.progress(done); }
};

// The chain of s as it stood after the iterations that latest saw
// completed, once a failed call ended them.
template <typename Recorder>
void take_up_latest(samc_state& s, const latest_decision<Recorder>& latest) {
  if (latest.completed == 0) return;
  if (latest.x != &s.x) s.x = *latest.x;
  s.energy = latest.energy;
  s.cell = latest.cell;
}

// Runs iterate(energy_of, latest), the iterations on the calls of f into
// the recorder latest (which passes everything on to rec), inside one
// tryCatch. An error of the function ends them as energy_failed (at the
// start when the function had been called no more than `starting` times),
// after restore(latest) has set the chains back to where the iterations
// completed before it left them.
template <typename Recorder, typename Iterate, typename Restore>
void iterate_catching(const r_energy& f, Recorder& rec, long long starting,
                      Iterate iterate, Restore restore) {
  energy_calls calls(f);
  latest_decision<Recorder> latest{rec};
  const auto energy_of = [&](const arma::vec& x) {
    return calls.energy_of(x);
  };
  const Rcpp::RObject error =
      run_catching_conditions([&] { iterate(energy_of, latest); }, calls);
  if (error == R_NilValue) return;
  const energy_failed failure{error, calls.latest_state(), latest.completed,
                              calls.calls() <= starting};
  restore(latest);
  throw failure;
}

// The iterations of a chain on an R energy function. An error of the
// function ends them as energy_failed, with s holding the chain as it
// stood after the iterations completed before it.
template <typename Recorder>
void iterate_chain(const r_energy& f, samc_state& s, const samc_settings& set,
                   Recorder& rec) {
  const auto iterate = [&](const auto& energy_of, auto& latest) {
    iterate_samc(s, energy_of, set, latest);
  };
  const auto restore = [&](const latest_decision<Recorder>& latest) {
    take_up_latest(s, latest);
  };
  iterate_catching(f, rec, 1, iterate, restore);
}

// The registered interpreted sampler (its arguments are those of the
// registered routine).
Rcpp::List exec_SAMC(Rcpp::Function func, int nv, arma::vec& energy,
                     arma::mat& domain, double tau, int niter,
                     arma::vec& vecpi, double t0, double xi,
                     arma::vec stepsize, arma::mat& trange, arma::vec& init);

#endif
