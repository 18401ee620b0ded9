// The SAMC iteration, shared by the interpreted and the compiled samplers:
// the chain's state, the acceptance, one chain's move over a random source
// and the iterations of one chain.
#ifndef VARNHOLT_SAMC_ITERATION_H
#define VARNHOLT_SAMC_ITERATION_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "r_bridge/interrupt.h"
#include "samc/cells.h"
#include "samc/proposal.h"
#include "samc/settings.h"
#include "samc/weights.h"

// A chain and the working memory of its iterations. Whatever a run owns
// lives here, in a frame that outlives the iterations: the iterations
// themselves hold only plain values and references, so an R error that
// jumps out of an energy function skips no frame that owns anything. After
// the run, x is the last state, energy its energy and cell its cell.
struct samc_state {
  arma::vec frequency;
  arma::vec theta;
  arma::vec x;
  arma::vec y;
  arma::vec z;  // the proposal's normal deviates
  double energy;
  arma::uword cell;
  // The proposals refused as outside the partition (reject_outside): those
  // whose energy lay below its lowest boundary and above its highest, and
  // the lowest of the energies below with its state.
  double below = 0;
  double above = 0;
  double lowest_below = arma::datum::inf;
  arma::vec lowest_below_state{};
};

inline samc_state start_samc(const arma::vec& init, const arma::vec& theta) {
  return samc_state{arma::zeros<arma::vec>(theta.n_elem), theta, init,
                    arma::vec(init.n_elem), arma::vec(init.n_elem), 0, 0};
}

// A proposal whose energy lies in no cell: counted and refused when the
// run refuses such proposals (the cell returned is then the current one,
// whose weight leaves the ratio as it is), else the end of the run. s holds
// the counts: the chain's samc_state, or a chain of a population.
template <typename Counts, typename Recorder>
arma::uword refuse_outside(Counts& s, const samc_settings& set,
                           Recorder& rec, double value,
                           const arma::vec& state, arma::uword current) {
  if (!set.reject_outside || std::isnan(value)) rec.no_cell(value, state);
  if (value < set.boundaries[0]) {
    s.below += 1;
    if (value < s.lowest_below) {
      s.lowest_below = value;
      s.lowest_below_state = state;
    }
  } else {
    s.above += 1;
  }
  return current;
}

// b, hidden from the optimiser. A branch on a value made of several random
// comparisons is mispredicted as often as they come out either way; hidden,
// the value is computed without branches and only the one branch on it
// remains.
inline bool opaque(bool b) {
#if defined(__GNUC__)
  __asm__("" : "+r"(b));
#endif
  return b;
}

// a when which is false, b when it is true, for a value of 4 or 8 bytes:
// chosen by a mask over its bits, which the compiler cannot turn into a
// branch. A choice through memory would cost a store and a load on the
// chain of steps from one state to the next.
template <typename T>
T pick(bool which, T a, T b) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "pick() takes 4 or 8 bytes");
  using bits = typename std::conditional<sizeof(T) == 4, std::uint32_t,
                                         std::uint64_t>::type;
  bits bits_a;
  bits bits_b;
  std::memcpy(&bits_a, &a, sizeof a);
  std::memcpy(&bits_b, &b, sizeof b);
  const bits mask = bits{0} - static_cast<bits>(opaque(which));
  bits_a ^= (bits_a ^ bits_b) & mask;
  T chosen;
  std::memcpy(&chosen, &bits_a, sizeof chosen);
  return chosen;
}

// Whether the proposal is taken, for the log acceptance ratio log_r and the
// uniform u: u <= min(exp(log_r), 1). Where log_r is not below 0 (NaN
// included) the minimum is 1, which u in (0, 1) never exceeds. Below 0,
// 1 + log_r <= exp(log_r) <= 1 / (1 - log_r), and most uniforms fall
// outside that band by far more than the rounding of the bounds and of
// exp() itself (a few units in the last place, against the margin of
// 2^-40), so exp() is called only for those that fall near it or inside.
// The tests are combined without branching on them: their outcomes are
// random, and only the rare call of exp() is worth a branch.
inline bool accept_proposal(double log_r, double u) {
  constexpr double margin = 0x1p-40;
  const bool surely = !(log_r < 0) | (u <= (1 + log_r) - margin);
  const bool never = u * (1 - log_r) > 1 + margin;
  if (opaque(surely | never)) return surely;
  return u <= std::exp(log_r);
}

// R's generator, the random source of every run of one chain: normal
// deviates through the matrix library (which RcppArmadillo feeds from R),
// uniforms from R::runif().
struct r_generator {
  void normals(arma::vec& z) { z.randn(); }
  double uniform() { return R::runif(0, 1); }
};

// Where a chain stands between two moves: its current state x and its
// energy and cell, and the buffer y of its next proposal. Taking a proposal
// swaps the roles of the two buffers.
struct chain_position {
  arma::vec* x;
  arma::vec* y;
  double energy;
  arma::uword cell;
};

// What a chain's move consults: energy_of(state), the energy of a state;
// the cells of the partition; outside(value, state, current cell), which
// takes a proposal whose energy lies in no cell and returns the cell to
// weigh it by; the log-weights theta, as they stand; and the run's
// settings.
template <typename EnergyOf, typename Outside>
struct move_context {
  EnergyOf& energy_of;
  const cell_index& cells;
  Outside& outside;
  const arma::vec& theta;
  const samc_settings& set;
};

template <typename EnergyOf, typename Outside>
move_context<EnergyOf, Outside> context_of(EnergyOf& energy_of,
                                           const cell_index& cells,
                                           Outside& outside,
                                           const arma::vec& theta,
                                           const samc_settings& set) {
  return {energy_of, cells, outside, theta, set};
}

// A chain's proposal with its energy: the cell it is weighed by, whether
// its energy lies in no cell and whether it lies inside the box.
struct evaluated_proposal {
  double energy;
  arma::uword cell;
  bool out;
  bool inside;
};

// The first half of a move, which does not read the weights: the proposal
// from the chain's state and the normal deviates z, into the chain's
// proposal buffer, and its energy and cell. A proposal whose energy lies in
// no cell goes to m.outside().
template <typename EnergyOf, typename Outside>
VARNHOLT_ALWAYS_INLINE evaluated_proposal evaluate_proposal(
    const chain_position& c, const arma::vec& z,
    const move_context<EnergyOf, Outside>& m) {
  const bool inside = propose(*c.x, m.set, z, *c.y);
  const double energy = m.energy_of(*c.y);
  arma::uword cell = m.cells.locate(energy);
  const bool out = cell == no_cell;
  if (out) cell = m.outside(energy, *c.y, c.cell);
  return {energy, cell, out, inside};
}

// The second half: the Metropolis-Hastings decision on the evaluated
// proposal p under the log-weights theta, drawing its uniform from
// `source`; unless next_z is null, the deviates of the next move are drawn
// into it right after. Returns whether the chain moved to a proposal
// inside the box. A proposal whose energy lies in no cell is never taken.
template <typename Source>
VARNHOLT_ALWAYS_INLINE bool decide_move(chain_position& c,
                                        const evaluated_proposal& p,
                                        const arma::vec& theta,
                                        const samc_settings& set,
                                        Source& source, arma::vec* next_z) {
  // Both weights are read from the current vector: the weight of the
  // current state's cell has moved with every update since the state was
  // taken, and a stale copy of it would hold the chain in its cell.
  // A division by tau = 1 returns its dividend exactly; skipped, it leaves
  // the chain of steps from one state to the next, where it is the slowest.
  const double rise = p.energy - c.energy;
  const double log_r = -(set.tau == 1 ? rise : rise / set.tau) +
                       (theta(c.cell) - theta(p.cell));
  const double u = source.uniform();
  if (next_z != nullptr) source.normals(*next_z);
  const bool accepted = accept_proposal(log_r, u) & !p.out;
  // Picks rather than a branch, which would be mispredicted as often as
  // proposals are refused.
  arma::vec* const taken = pick(accepted, c.x, c.y);
  c.y = pick(accepted, c.y, c.x);
  c.x = taken;
  c.energy = pick(accepted, c.energy, p.energy);
  c.cell = pick(accepted, c.cell, p.cell);
  return accepted && p.inside;
}

// One Metropolis-Hastings move of a chain in its context m: both halves.
template <typename EnergyOf, typename Outside, typename Source>
VARNHOLT_ALWAYS_INLINE bool move_chain(
    chain_position& c, arma::vec& z, const move_context<EnergyOf, Outside>& m,
    Source& source, bool draw_ahead) {
  const evaluated_proposal p = evaluate_proposal(c, z, m);
  return decide_move(c, p, m.theta, m.set, source,
                     draw_ahead ? &z : nullptr);
}

// The cell of the energy of a chain's first state, checked as the run
// requires; a cell without a weight (vecpi shorter than the partition)
// fails here as it would when its weight is first read.
template <typename CellOf>
arma::uword first_cell(double energy, const arma::vec& state,
                       const samc_settings& set, const arma::vec& theta,
                       CellOf& cell_of) {
  if (set.check_start_range) check_partition_range(energy, set.boundaries);
  const arma::uword cell = cell_of(energy, state);
  if (cell >= theta.n_elem) raise_no_cell();
  return cell;
}

// The iterations of a chain started by start_samc(). energy_of(state)
// returns the energy of a state. The recorder rec sees the run:
//   rec.keep(i, x, energy, cell, moved)     after the decision of iteration i,
//                                           moved when a proposal inside the
//                                           box was taken
//   rec.weights(i, theta, frequency)        after its weight update, with the
//                                           visits of each cell so far
//   rec.no_cell(value, state)               a state's energy in no cell; throws
//   rec.progress(i)                         now and then, with i iterations done
// and user interrupts are looked for at least every few hundredths of a
// second of iterations.
template <typename EnergyOf, typename Recorder>
void iterate_samc(samc_state& s, EnergyOf& energy_of,
                  const samc_settings& set, Recorder& rec) {
  arma::vec& theta = s.theta;
  const cell_index cells(set.boundaries);
  const auto cell_of = [&](double value, const arma::vec& state) {
    const arma::uword cell = cells.locate(value);
    if (cell == no_cell) rec.no_cell(value, state);
    return cell;
  };
  const auto outside = [&](double value, const arma::vec& state,
                           arma::uword current) {
    return refuse_outside(s, set, rec, value, state, current);
  };
  const auto context = context_of(energy_of, cells, outside, theta, set);
  r_generator source;
  chain_position c{&s.x, &s.y, energy_of(s.x), 0};
  c.cell = first_cell(c.energy, s.x, set, theta, cell_of);

  const bool bounded = weights_can_leave_bounds(set, theta);
  r_bridge::interrupt_poll poll;
  // The deviates of the next proposal are drawn as soon as the uniform of
  // this iteration is, before the decision, which draws nothing: the
  // stream's order is the same, and the draws, which do not depend on the
  // decision, run while it is made. The first iteration (whose weight
  // update is where a bounds matrix of the wrong shape fails) and those
  // that look for an interrupt draw them at their end instead, so that a
  // run stopped there has drawn exactly what the iterations it ran draw.
  if (set.niter > 0) source.normals(s.z);
  for (long long i = 0; i < set.niter; ++i) {
    const bool more = i + 1 < set.niter;
    const bool poll_now = poll.due();
    const bool draw_ahead = more && i > 0 && !poll_now;
    const bool moved = move_chain(c, s.z, context, source, draw_ahead);
    rec.keep(i, *c.x, c.energy, c.cell, moved);
    s.frequency(c.cell) += 1;

    const double gamma = samc_gain(
        static_cast<double>(set.first_iteration + i), set.t0, set.xi);
    if (!update_weights(theta, set.vecpi, gamma, c.cell, set.trange,
                        bounded)) {
      theta = shifted_weights(theta, set.trange);
    }
    rec.weights(i, theta, s.frequency);
    if (poll_now) {
      poll.check();
      rec.progress(i + 1);
    }
    if (more && !draw_ahead) source.normals(s.z);
  }
  if (c.x != &s.x) s.x.swap(s.y);
  s.energy = c.energy;
  s.cell = c.cell;
}

#endif
