// The run behind samc(): the iteration of the registered samplers, keeping
// what a long run needs instead of every state. It keeps every thin-th
// state with its energy and cell, counts the moves to a proposal, traces the
// log-weights and the visits of each cell at a bounded number of
// checkpoints, starts from given weights at a given iteration of the gain
// (so that a run goes on where another stopped), runs one chain or a
// population, shows a progress bar when asked and stops on a user
// interrupt.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "energy/interpreted.h"
#include "energy/kinds.h"
#include "samc/adapt.h"
#include "samc/kept_output.h"
#include "samc/kept_recorder.h"
#include "samc/population.h"
#include "samc/run_request.h"
#include "r_bridge/refusal.h"

namespace {

// The R energy function of a run, which takes the state as a named vector
// and must return one number.
r_energy r_energy_of(const run_request& r) {
  return r_energy{r.energy.func, r.output.names, true};
}

// The iterations of one chain on the energy function of the run.
template <typename Recorder>
void iterate_kind(const run_request& r, samc_state& s, Recorder& rec) {
  if (r.energy.kind == r_function) {
    return iterate_chain(r_energy_of(r), s, r.chain, rec);
  }
  with_compiled_kind(r.energy, 1, [&](auto calls, bool, auto r_value) {
    record_compiled(rec, r_value, &s, [&](auto& recorder) {
      iterate_chain<r_values::one_number>(calls(0), s, r.chain, recorder);
    });
  });
}

// The iterations of a population on an R energy function, its chains in
// turn. An error of the function ends them as energy_failed, with the
// iterations completed before it; the chains that had moved in the failed
// iteration keep their move.
template <typename Recorder>
void iterate_population_chains(const r_energy& f, samc_population& p,
                               const samc_settings& set, Recorder& rec) {
  const auto iterate = [&](const auto& energy_of, auto& latest) {
    const auto same_for_all = [&](unsigned) -> const auto& {
      return energy_of;
    };
    iterate_population(p, same_for_all, set, latest, thread_plan{1, 0});
  };
  iterate_catching(f, rec, static_cast<long long>(p.size()), iterate,
                   [](const auto&) {});
}

// The iterations of a population on the energy function of the run: on
// threads where the calls allow it, else in turn.
template <typename Recorder>
void iterate_population_kind(const run_request& r, samc_population& p,
                             Recorder& rec) {
  const arma::uword chains = p.size();
  const arma::uword nv = p.state(0).n_elem;
  if (r.energy.kind == r_function) {
    return iterate_population_chains(r_energy_of(r), p, r.chain, rec);
  }
  with_compiled_kind(r.energy, chains, [&](auto calls, bool on_threads,
                                           auto r_value) {
    constexpr r_values values = r_values::one_number;
    using energy = decltype(energy_of_call<values>(calls(0), nv));
    std::vector<apart_from_others<energy>> each;
    each.reserve(chains);
    for (arma::uword k = 0; k < chains; ++k) {
      each.emplace_back(energy_of_call<values>(calls(k), nv));
    }
    const thread_plan plan{
        on_threads ? static_cast<unsigned>(r.threads) : 1,
        static_cast<long long>(r.adapt_iterations)};
    record_compiled(rec, r_value, nullptr, [&](auto& recorder) {
      const auto own = [&](unsigned k) -> auto& { return each[k]; };
      r_bridge::run_guarded(
          [&] { iterate_population(p, own, r.chain, recorder, plan); });
    });
  });
}

// What samc() needs of a run that an R energy's error ended: the error,
// the state and the iteration of the failed call, and how much of the
// allocated output the completed iterations filled.
Rcpp::List failure_report(const energy_failed& e, const run_request& r,
                          const kept_recorder& rec) {
  Rcpp::NumericVector state(e.state.begin(), e.state.end());
  state.attr("names") = r.output.names;
  return Rcpp::List::create(
      Rcpp::Named("condition") = e.condition,
      Rcpp::Named("message") = condition_message(e.condition),
      Rcpp::Named("state") = state,
      Rcpp::Named("state_text") = describe_state(e.state, r.output.names),
      Rcpp::Named("at_start") = e.at_start,
      Rcpp::Named("iteration") = static_cast<double>(r.chain.first_iteration) +
                                 static_cast<double>(e.completed) + 1,
      Rcpp::Named("completed") = static_cast<double>(e.completed),
      Rcpp::Named("kept") = static_cast<double>(rec.kept),
      Rcpp::Named("points") = static_cast<double>(rec.point));
}

void copy_into(SEXP to, const arma::vec& from) {
  std::copy(from.begin(), from.end(), REAL(to));
}

// What a run's iterations leave besides the output: the moves counted, the
// iterations completed, and the report of an R energy's error that ended
// them (nil when none did).
struct run_outcome {
  double moves;
  double completed;
  Rcpp::RObject failure;
};

// Runs iterate(), the iterations into rec; an R energy's error that ends
// them goes into the outcome.
template <typename Recorder, typename Iterate>
void record_iterations(const run_request& r, const Recorder& rec,
                       run_outcome& outcome, Iterate iterate) {
  try {
    iterate();
  } catch (const energy_failed& e) {
    outcome.failure = failure_report(e, r, rec);
    outcome.completed = static_cast<double>(e.completed);
  }
}

// The proposals a run refused outside the partition, summed over its
// chains.
struct refusal_totals {
  double below = 0;
  double above = 0;
  double lowest_below = arma::datum::inf;
  arma::vec lowest_below_state{};

  template <typename Counts>
  void add(const Counts& c) {
    below += c.below;
    above += c.above;
    if (c.lowest_below < lowest_below) {
      lowest_below = c.lowest_below;
      lowest_below_state = c.lowest_below_state;
    }
  }

  void write(Rcpp::List& res) const {
    REAL(res["rejected_below"])[0] = below;
    REAL(res["rejected_above"])[0] = above;
    if (below > 0) {
      res["lowest_below"] = lowest_below;
      res["lowest_below_state"] = Rcpp::NumericVector(
          lowest_below_state.begin(), lowest_below_state.end());
    }
  }
};

// One chain on R's generator; the last state, its energy and cell go to
// the result.
template <typename Recorder>
void run_chain(const run_request& r, Recorder& rec, Rcpp::List& res,
               run_outcome& outcome) {
  samc_state s = start_samc(r.init, r.theta);
  record_iterations(r, rec, outcome, [&] { iterate_kind(r, s, rec); });
  copy_into(res["frequency"], s.frequency);
  copy_into(res["theta"], s.theta);
  copy_into(res["state"], s.x);
  REAL(res["state_energy"])[0] = s.energy;
  INTEGER(res["state_cell"])[0] = static_cast<int>(s.cell) + 1;
  refusal_totals refused;
  refused.add(s);
  refused.write(res);
}

// A population on streams seeded from R's generator; the last states go
// to the result one after the other, with their energies and cells.
template <typename Recorder>
void run_population(const run_request& r, Recorder& rec, Rcpp::List& res,
                    run_outcome& outcome) {
  const arma::uword chains = chain_count(r);
  const arma::uword nv = coordinates(r);
  samc_population p(r.init, nv, r.theta,
                    chain_streams(seed_from_r(), chains));
  record_iterations(r, rec, outcome,
                    [&] { iterate_population_kind(r, p, rec); });
  copy_into(res["frequency"], p.frequency);
  copy_into(res["theta"], p.theta);
  double* state = REAL(res["state"]);
  refusal_totals refused;
  for (arma::uword k = 0; k < chains; ++k) {
    copy_values(p.state(k), state + k * nv);
    REAL(res["state_energy"])[k] = p.at(k).energy;
    INTEGER(res["state_cell"])[k] = static_cast<int>(p.at(k).cell) + 1;
    refused.add(p.chain(k));
  }
  refused.write(res);
}

template <typename Recorder>
run_outcome record_run(const run_request& r, Recorder& rec,
                       Rcpp::List& res) {
  run_outcome outcome{0, static_cast<double>(r.chain.niter), R_NilValue};
  if (r.population > 0) {
    run_population(r, rec, res, outcome);
  } else {
    run_chain(r, rec, res, outcome);
  }
  rec.finish();
  outcome.moves = rec.moves;
  return outcome;
}

Rcpp::List run_samc(run_request& r) {
  kept_output out = allocate_output(r);
  r_bridge::progress_bar bar(r.output.progress,
                             static_cast<double>(r.chain.niter));
  Rcpp::List& res = out.list;
  run_outcome outcome;
  arma::mat& step_factor = r.chain.step_factor;
  if (r.adapt_iterations > 0) {
    proposal_adaptation adaptation(
        step_factor, static_cast<long long>(r.adapt_iterations),
        r.adapt_target);
    adapting_recorder<kept_recorder> rec(adaptation, r, out, bar);
    outcome = record_run(r, rec, res);
  } else {
    kept_recorder rec(r, out, bar);
    outcome = record_run(r, rec, res);
  }
  bar.set(outcome.completed);
  REAL(res["moves"])[0] = outcome.moves;
  if (!step_factor.is_empty()) res["stepsize"] = step_factor;
  if (outcome.failure != R_NilValue) {
    res.push_back(outcome.failure, "failure");
  }
  return res;
}

}  // namespace

// The routine's arguments, in this order: func, kind (0 for an R function,
// 1 to 5 for the compiled kinds type0, type1, type2, type3, sexpdata),
// data, partition, domain, tau, niter, vecpi, t0, xi, stepsize, trange,
// init, theta, first_iteration, thin, trace_points, progress, names,
// adapt, population (0 for one chain on R's generator, else the number of
// chains, whose states init holds one after the other) and threads. Kinds 6
// to 10 are the compiled kinds of functions that return a double. stepsize
// is a vector (one step per coordinate) or the matrix of a correlated step;
// adapt is NULL or c(iterations, target acceptance). Proposals whose energy
// lies in no cell are refused and counted (summed over the chains).
namespace {

// The names of a run's settings, in the order read_run_request() reads
// them.
const char* const request_names[] = {
    "func",  "kind",    "data",      "partition",       "domain",
    "tau",   "niter",   "vecpi",     "t0",              "xi",
    "stepsize", "trange", "init",    "theta",           "first_iteration",
    "thin",  "trace_points", "progress", "names",      "adapt",
    "population", "threads"};
const int request_length = sizeof(request_names) / sizeof(request_names[0]);

// The run's settings, one list from samc(): its elements by name, refused
// when one is missing.
void read_request_list(SEXP request, SEXP* args) {
  if (TYPEOF(request) != VECSXP || XLENGTH(request) != request_length) {
    r_bridge::refuse("`request` must be a list of the run's " +
           std::to_string(request_length) + " settings");
  }
  const SEXP names = Rf_getAttrib(request, R_NamesSymbol);
  for (int i = 0; i < request_length; ++i) {
    if (TYPEOF(names) != STRSXP ||
        std::strcmp(CHAR(STRING_ELT(names, i)), request_names[i]) != 0) {
      r_bridge::refuse(std::string("`request` must name its element ") +
             std::to_string(i + 1) + " `" + request_names[i] + "`");
    }
    args[i] = VECTOR_ELT(request, i);
  }
}

}  // namespace

RcppExport SEXP _Varnholt_samc_run(SEXP request) {
  BEGIN_RCPP
  // Declared before the random-number scope, so that the result stays
  // protected while the scope's end writes .Random.seed, which allocates.
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  SEXP args[request_length];
  read_request_list(request, args);
  run_request r = read_run_request(args);
  result = run_samc(r);
  return result;
  END_RCPP
}
