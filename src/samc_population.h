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
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// dqrng's header wants its own <mystdint.h> before <cstdint>'s macros.
#include <xoshiro.h>
#include <boost/random/normal_distribution.hpp>

#include "samc_iteration.h"

// The random stream of one chain: xoshiro256+ (its upper 53 bits for a
// uniform in (0, 1)), normal deviates by the ziggurat method of
// boost::random, as dqrng draws them.
class chain_stream {
 public:
  explicit chain_stream(const dqrng::xoshiro256plus& g) : g_(g) {}
  double uniform() {
    return (static_cast<double>(g_() >> 11) + 0.5) * 0x1p-53;
  }
  void normals(arma::vec& z) {
    for (arma::uword k = 0; k < z.n_elem; ++k) z[k] = normal_(g_);
  }

 private:
  dqrng::xoshiro256plus g_;
  boost::random::normal_distribution<double> normal_;
};

// K streams from one 64-bit seed: stream k starts k jumps (of 2^128 draws
// each) along the generator's sequence, so no two overlap.
std::vector<chain_stream> chain_streams(std::uint64_t seed, unsigned chains);

// A seed for chain_streams() drawn from R's generator (two uniforms of 32
// bits each).
std::uint64_t seed_from_r();

// Runs work(k) for k = 0 ... chains - 1 on `threads` threads, the caller's
// among them, each time run_all() is called, and returns when all are
// done. Which thread runs which chain is left to chance, so work(k) must
// depend on k only. The other threads live as long as the team. work must
// not throw.
class chain_team {
 public:
  chain_team(unsigned threads, unsigned chains,
             std::function<void(unsigned)> work);
  ~chain_team();
  chain_team(const chain_team&) = delete;
  chain_team& operator=(const chain_team&) = delete;
  void run_all();

 private:
  void stop_workers();
  struct shared;
  std::unique_ptr<shared> s_;
  std::vector<std::thread> workers_;
};

// The chains of a population and what they share. The state buffers are
// allocated once; positions point into them.
struct samc_population {
  arma::vec frequency;  // the visits of all chains
  arma::vec theta;
  std::vector<arma::vec> x;
  std::vector<arma::vec> y;
  std::vector<arma::vec> z;
  std::vector<chain_position> at;
  std::vector<chain_stream> streams;

  samc_population(const samc_population&) = delete;
  samc_population& operator=(const samc_population&) = delete;

  // init holds the K starting states one after the other.
  samc_population(const arma::vec& init, arma::uword nv,
                  const arma::vec& start_theta,
                  std::vector<chain_stream> chain_streams)
      : frequency(arma::zeros<arma::vec>(start_theta.n_elem)),
        theta(start_theta),
        streams(std::move(chain_streams)) {
    const arma::uword chains = streams.size();
    for (arma::uword k = 0; k < chains; ++k) {
      x.push_back(init.subvec(k * nv, (k + 1) * nv - 1));
      y.emplace_back(nv);
      z.emplace_back(nv);
    }
    for (arma::uword k = 0; k < chains; ++k) {
      at.push_back(chain_position{&x[k], &y[k], 0, 0});
    }
  }

  arma::uword size() const { return at.size(); }

  // The current state of chain k.
  const arma::vec& state(arma::uword k) const { return *at[k].x; }
};

// What a move throws when its proposal's energy lies in no cell; the
// calling thread reports it through the recorder.
struct energy_in_no_cell {
  double value;
  arma::vec state;
};

// theta[j] += gamma * (n[j] / K - vecpi[j]), with n[j] the chains in cell
// j counted into `count`; returns whether every new weight lies within its
// row of trange (tested only where they can leave it).
inline bool update_population_weights(arma::vec& theta,
                                      const arma::vec& vecpi, double gamma,
                                      const std::vector<chain_position>& at,
                                      arma::vec& count,
                                      const arma::mat& trange, bool bounded) {
  count.zeros();
  for (const chain_position& c : at) count[c.cell] += 1;
  const double chains = static_cast<double>(at.size());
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
  throw std::logic_error("no_cell() returned");
}

// The iterations of a population. energy_of[k](state) is the energy of a
// state for chain k; with threads > 1 the chains' moves run on that many
// threads, so energy_of[k] must then neither call R nor share memory with
// another chain's. The recorder sees the run as iterate_samc() shows it,
// with rec.keep() called for every chain, in chain order, per iteration.
template <typename EnergyOf, typename Recorder>
void iterate_population(samc_population& p, std::vector<EnergyOf>& energy_of,
                        const samc_settings& set, Recorder& rec,
                        unsigned threads) {
  const unsigned chains = static_cast<unsigned>(p.size());
  const cell_index cells(set.energy);
  const auto report_no_cell = [&](double value, const arma::vec& state) {
    const arma::uword cell = cells.locate(value);
    if (cell == no_cell) rec.no_cell(value, state);
    return cell;
  };
  for (unsigned k = 0; k < chains; ++k) {
    chain_position& c = p.at[k];
    c.energy = energy_of[k](*c.x);
    c.cell = first_cell(c.energy, *c.x, set, p.theta, report_no_cell);
  }

  const auto throw_no_cell = [&](double value, const arma::vec& state) {
    const arma::uword cell = cells.locate(value);
    if (cell == no_cell) throw energy_in_no_cell{value, state};
    return cell;
  };
  std::vector<std::exception_ptr> failure(chains);
  std::vector<char> moved(chains, 0);
  const auto move = [&](unsigned k) {
    try {
      p.streams[k].normals(p.z[k]);
      moved[k] = move_chain(p.at[k], p.z[k], energy_of[k], throw_no_cell,
                            p.theta, set, p.streams[k], false);
    } catch (...) {
      failure[k] = std::current_exception();
    }
  };
  std::unique_ptr<chain_team> team;
  if (threads > 1 && chains > 1) {
    team.reset(new chain_team(std::min(threads, chains), chains, move));
  }

  const bool bounded = weights_can_leave_bounds(set, p.theta);
  arma::vec count(p.theta.n_elem);
  interrupt_poll poll;
  for (long long i = 0; i < set.niter; ++i) {
    if (team) {
      team->run_all();
    } else {
      for (unsigned k = 0; k < chains && !failure[k]; ++k) move(k);
    }
    for (unsigned k = 0; k < chains; ++k) {
      if (failure[k]) raise_chain_failure(failure[k], rec);
    }
    for (unsigned k = 0; k < chains; ++k) {
      const chain_position& c = p.at[k];
      rec.keep(i, *c.x, c.energy, c.cell, moved[k] != 0);
      p.frequency(c.cell) += 1;
    }
    const double gamma = samc_gain(
        static_cast<double>(set.first_iteration + i), set.t0, set.xi);
    if (!update_population_weights(p.theta, set.vecpi, gamma, p.at, count,
                                   set.trange, bounded)) {
      p.theta = adjust_weights(p.theta, set.trange);
    }
    rec.weights(i, p.theta, p.frequency);
    if (poll.due()) {
      poll.check();
      rec.progress(i + 1);
    }
  }
}

#endif
