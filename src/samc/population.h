// Population SAMC: K chains that share one vector of log-weights. In every
// iteration each chain makes one move under the current weights, drawing
// from a random stream of its own; then the weights take one step by the
// mean of the chains' visit indicators,
//   theta += gamma * (n / K - vecpi),  n[j] the chains in cell j,
// with the same bounds handling as one chain. The moves of an iteration
// are independent of each other and may run on threads; the update and
// everything the recorder sees happen afterwards in chain order on the
// calling thread, so a run's result depends on its seed and K only.
#ifndef VARNHOLT_SAMC_POPULATION_H
#define VARNHOLT_SAMC_POPULATION_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <xoshiro.h>

#include "samc/iteration.h"
// After the matrix library, which must come before Rcpp.
#include "r_bridge/refusal.h"

// The random stream of one chain: dqrng's xoshiro256+, its upper 53 bits
// for a uniform in (0, 1), and normal deviates in pairs by Marsaglia's
// polar method.
class chain_stream {
 public:
  explicit chain_stream(const dqrng::xoshiro256plus& g) : g_(g) {}
  double uniform() {
    return (static_cast<double>(g_() >> 11) + 0.5) * 0x1p-53;
  }
  void normals(arma::vec& z) {
    for (arma::uword k = 0; k < z.n_elem; ++k) z[k] = normal();
  }

 private:
  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double u, v, s;
    do {
      u = 2 * uniform() - 1;
      v = 2 * uniform() - 1;
      s = u * u + v * v;
    } while (s >= 1);
    const double f = std::sqrt(-2 * std::log(s) / s);
    spare_ = v * f;
    has_spare_ = true;
    return u * f;
  }

  dqrng::xoshiro256plus g_;
  double spare_ = 0;
  bool has_spare_ = false;
};

// K streams from one 64-bit seed: stream k starts k jumps (of 2^128 draws
// each) along the generator's sequence, so no two overlap.
std::vector<chain_stream> chain_streams(std::uint64_t seed, unsigned chains);

// A seed for chain_streams() drawn from R's generator (two uniforms of 32
// bits each).
std::uint64_t seed_from_r();

// What the threads of a population do to chain k in an iteration:
// prepare(k, i) evaluates its proposal of iteration i, which does not read
// the weights; decide(k) then takes or refuses it under the weights as
// they stand. Neither may throw.
struct chain_steps {
  std::function<void(unsigned, long long)> prepare;
  std::function<void(unsigned)> decide;
};

// How a population's moves run: on `threads` threads, and from which
// iteration on the proposal step is fixed (a warm-up changes it after
// each of the iterations before).
struct thread_plan {
  unsigned threads;
  long long step_fixed_from;
};

// The iterations [first, end) of a run.
struct round_range {
  long long first;
  long long end;
};

// Runs the iterations `rounds` of `chains` chains on plan.threads threads (at
// least 2, at most chains), the caller's among them, each thread always
// with the same share of the chains. In iteration i every chain is
// prepared and decided, then after_round(i) runs on the calling thread,
// alone with the chains' decisions: it updates the weights that the next
// decisions read. Once the step is fixed, each thread prepares its chains'
// proposals of iteration i + 1 as soon as it has decided them, before or
// while after_round(i) runs, so that the threads do not wait for one
// another around it. Whatever after_round() throws ends the run, with the
// other threads stopped.
void run_on_threads(const thread_plan& plan, unsigned chains,
                    round_range rounds, const chain_steps& steps,
                    const std::function<void(long long)>& after_round);

// Runs the iterations [0, rounds) of a population, each part by one of
// two runners of the same iterations: of a run long enough to tell, the
// first few hundred on threads and the next few dozen serially, each
// timed, then the rest the faster way, so that threads that cost more
// than they save (with a cheap energy, the threads' meeting in every
// iteration outweighs the moves) are left aside. Either way gives the
// same result.
using round_runner = std::function<void(round_range)>;
void run_faster_way(long long rounds, const round_runner& serially,
                    const round_runner& on_threads);

// One chain of a population: its state buffers, where it stands, its
// stream and the outcome of its last move. Each chain lives in memory of
// its own, padded at the end, so that chains moving on different threads
// never write to one cache line.
struct population_chain {
  population_chain(const arma::vec& init, const chain_stream& s)
      : x(init), y(init.n_elem), z(init.n_elem), stream(s) {}
  population_chain(const population_chain&) = delete;
  population_chain& operator=(const population_chain&) = delete;

  arma::vec x;
  arma::vec y;
  arma::vec z;
  chain_position at{&x, &y, 0, 0};
  chain_stream stream;
  bool moved = false;
  evaluated_proposal next{};
  // The proposals refused outside the partition, as samc_state counts them.
  double below = 0;
  double above = 0;
  double lowest_below = arma::datum::inf;
  arma::vec lowest_below_state{};
  // The failure of the move of iteration failed_in; set once, after which
  // the chain stops. Read by another thread while the chain prepares its
  // next proposal, hence the atomic iteration.
  std::exception_ptr failure;
  std::atomic<long long> failed_in{-1};
  char padding[64] = {};
};

// The chains of a population and what they share.
struct samc_population {
  arma::vec frequency;  // the visits of all chains
  arma::vec theta;
  arma::vec count;  // the chains in each cell, in the latest iteration
  std::vector<std::unique_ptr<population_chain>> chains;

  // init holds the starting states of the chains one after the other, one
  // per stream.
  samc_population(const arma::vec& init, arma::uword nv,
                  const arma::vec& start_theta,
                  const std::vector<chain_stream>& streams)
      : frequency(arma::zeros<arma::vec>(start_theta.n_elem)),
        theta(start_theta),
        count(start_theta.n_elem) {
    for (arma::uword k = 0; k < streams.size(); ++k) {
      chains.emplace_back(new population_chain(
          init.subvec(k * nv, (k + 1) * nv - 1), streams[k]));
    }
  }

  arma::uword size() const { return chains.size(); }
  population_chain& chain(arma::uword k) { return *chains[k]; }
  const chain_position& at(arma::uword k) const { return chains[k]->at; }
  // The current state of chain k.
  const arma::vec& state(arma::uword k) const { return *chains[k]->at.x; }
};

// A chain's energy function object on cache lines of its own: such an
// object may hold a buffer for the state it is called on (a compiled
// energy's fresh copy), which the chains moving on different threads would
// otherwise write side by side, into one cache line.
template <typename EnergyOf>
struct apart_from_others {
  explicit apart_from_others(EnergyOf e) : energy_of(std::move(e)) {}
  double operator()(const arma::vec& x) { return energy_of(x); }

  char before[64] = {};
  EnergyOf energy_of;
  char after[64] = {};
};

// What a move throws when its proposal's energy lies in no cell and the
// run does not refuse it; the calling thread reports it through the
// recorder.
struct energy_in_no_cell {
  double value;
  arma::vec state;
};

// The recorder of refuse_outside() on a chain's thread.
struct no_cell_thrower {
  [[noreturn]] void no_cell(double value, const arma::vec& state) {
    throw energy_in_no_cell{value, state};
  }
};

// theta[j] += gamma * (n[j] / K - vecpi[j]), with n[j] the chains in cell
// j counted into p.count; returns whether every new weight lies within its
// row of trange (tested only where they can leave it).
inline bool update_population_weights(samc_population& p,
                                      const arma::vec& vecpi, double gamma,
                                      const arma::mat& trange, bool bounded) {
  arma::vec& theta = p.theta;
  arma::vec& count = p.count;
  count.zeros();
  for (arma::uword k = 0; k < p.size(); ++k) count[p.at(k).cell] += 1;
  const double chains = static_cast<double>(p.size());
  for (arma::uword j = 0; j < theta.n_elem; ++j) {
    theta[j] += gamma * (count[j] / chains - vecpi[j]);
  }
  return !bounded || within_bounds(theta, trange);
}

// Rethrows a chain's failure; a proposal in no cell goes to the recorder.
template <typename Recorder>
[[noreturn]] void raise_chain_failure(std::exception_ptr failure,
                                      Recorder& rec) {
  try {
    std::rethrow_exception(failure);
  } catch (const energy_in_no_cell& e) {
    rec.no_cell(e.value, e.state);
  }
  r_bridge::refuse("no_cell() returned");
}

// The iterations of a population. energy_for(k)(state) is the energy of a
// state for chain k; with plan.threads > 1 the chains' moves run on that
// many threads, so energy_for(k) must then neither call R nor share memory
// with another chain's. With an R energy the iterations run inside R's
// frames, which an R error leaves by a jump: nothing here holds memory of
// its own on that path. The recorder sees the run as iterate_samc() shows it,
// with rec.keep() called for every chain, in chain order, per iteration.
template <typename EnergyFor, typename Recorder>
void iterate_population(samc_population& p, EnergyFor energy_for,
                        const samc_settings& set, Recorder& rec,
                        const thread_plan& plan) {
  const unsigned chains = static_cast<unsigned>(p.size());
  const cell_index cells(set.boundaries);
  const auto report_no_cell = [&](double value, const arma::vec& state) {
    const arma::uword cell = cells.locate(value);
    if (cell == no_cell) rec.no_cell(value, state);
    return cell;
  };
  for (unsigned k = 0; k < chains; ++k) {
    chain_position& c = p.chain(k).at;
    c.energy = energy_for(k)(*c.x);
    c.cell = first_cell(c.energy, *c.x, set, p.theta, report_no_cell);
  }

  const auto prepare = [&](unsigned k, long long i) {
    population_chain& c = p.chain(k);
    if (c.failure) return;
    const auto outside = [&](double value, const arma::vec& state,
                             arma::uword current) {
      no_cell_thrower thrower;
      return refuse_outside(c, set, thrower, value, state, current);
    };
    try {
      c.stream.normals(c.z);
      c.next = evaluate_proposal(
          c.at, c.z, context_of(energy_for(k), cells, outside, p.theta, set));
    } catch (...) {
      c.failure = std::current_exception();
      c.failed_in.store(i, std::memory_order_release);
    }
  };
  const auto decide = [&](unsigned k) {
    population_chain& c = p.chain(k);
    if (c.failure) return;
    c.moved = decide_move(c.at, c.next, p.theta, set, c.stream, nullptr);
  };

  const bool bounded = weights_can_leave_bounds(set, p.theta);
  r_bridge::interrupt_poll poll;
  const auto after_round = [&](long long i) {
    for (unsigned k = 0; k < chains; ++k) {
      population_chain& c = p.chain(k);
      if (c.failed_in.load(std::memory_order_acquire) == i) {
        raise_chain_failure(c.failure, rec);
      }
    }
    for (unsigned k = 0; k < chains; ++k) {
      const chain_position& c = p.at(k);
      rec.keep(i, *c.x, c.energy, c.cell, p.chain(k).moved);
      p.frequency(c.cell) += 1;
    }
    const double gamma = samc_gain(
        static_cast<double>(set.first_iteration + i), set.t0, set.xi);
    if (!update_population_weights(p, set.vecpi, gamma, set.trange,
                                   bounded)) {
      p.theta = shifted_weights(p.theta, set.trange);
    }
    rec.weights(i, p.theta, p.frequency);
    if (poll.due()) {
      poll.check();
      rec.progress(i + 1);
    }
  };

  const auto serially = [&](round_range rounds) {
    for (long long i = rounds.first; i < rounds.end; ++i) {
      for (unsigned k = 0; k < chains && !p.chain(k).failure; ++k) {
        prepare(k, i);
        decide(k);
      }
      after_round(i);
    }
  };
  if (plan.threads <= 1 || chains <= 1) return serially({0, set.niter});
  const thread_plan used{std::min(plan.threads, chains),
                         plan.step_fixed_from};
  const auto on_threads = [&](round_range rounds) {
    run_on_threads(used, chains, rounds, chain_steps{prepare, decide},
                   after_round);
  };
  run_faster_way(set.niter, serially, on_threads);
}

#endif
