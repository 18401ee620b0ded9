// The streams and the threads of population SAMC (samc/population.h).
#include "samc/population.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

std::vector<chain_stream> chain_streams(std::uint64_t seed, unsigned chains) {
  std::vector<chain_stream> streams;
  streams.reserve(chains);
  dqrng::xoshiro256plus g(seed);
  for (unsigned k = 0; k < chains; ++k) {
    streams.emplace_back(g);
    g.jump();
  }
  return streams;
}

std::uint64_t seed_from_r() {
  const auto word = [] {
    return static_cast<std::uint64_t>(R::unif_rand() * 4294967296.0);
  };
  const std::uint64_t high = word();
  return (high << 32) ^ word();
}

namespace {

// A short pause while spinning on a flag that another core will set.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a thread spins on a flag before it gives the core away: longer
// than an iteration of a population takes with any energy worth running on
// threads, and far longer than a wake-up by the scheduler, which would
// otherwise come in every iteration.
const std::chrono::microseconds spin_time(2000);

// How long it spins without yielding. A wait longer than a move takes is
// most often one for a thread the system has not scheduled: on a machine
// with more runnable threads than cores, a spinner that keeps its core
// holds up the very thread it waits for. Beyond this, it offers the core
// to other threads every few hundred spins.
const std::chrono::microseconds busy_time(50);

// Spins until done() holds or spin_time has passed; returns done(). The
// clock is read every few hundred spins only.
template <typename Done>
bool spin_until(Done done) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned spins = 1;; ++spins) {
    if (done()) return true;
    pause_briefly();
    if (spins % 256 != 0) continue;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > spin_time) return done();
    if (waited > busy_time) std::this_thread::yield();
  }
}

}  // namespace

// A thread's claim on a chain in a round: the round in which it was last
// claimed, and in which it was last finished. Each on a cache line of its
// own, so that claims on different chains never meet.
struct chain_slot {
  std::atomic<unsigned long> claimed{0};
  char gap1[64];
  std::atomic<unsigned long> finished{0};
  char gap2[64];
};

// Each thread runs its own share of the chains first (thread t the t-th of
// `threads` equal blocks), then any chain of the round that no thread has
// claimed yet, so that a thread the system has not scheduled holds up no
// chain but the one it is running. A chain is claimed by a compare-and-swap
// on its own slot, and counted as finished there, so that the threads
// share no counter. Workers that find no round spin for a while, then
// sleep until the next round wakes them.
struct chain_team::shared {
  unsigned chains;
  unsigned threads;
  std::function<void(unsigned)> work;
  std::vector<chain_slot> slots;
  char gap1[64];
  std::atomic<unsigned long> round{0};
  char gap2[64];
  std::atomic<bool> stop{false};
  std::atomic<int> sleepers{0};
  std::mutex mutex;
  std::condition_variable wake;

  shared(unsigned c, unsigned t, std::function<void(unsigned)> w)
      : chains(c), threads(t), work(std::move(w)), slots(c) {}

  void run_round(unsigned t, unsigned long r) {
    const unsigned first = static_cast<unsigned>(
        static_cast<unsigned long long>(t) * chains / threads);
    for (unsigned j = 0; j < chains; ++j) {
      const unsigned k = (first + j) % chains;
      unsigned long before = r - 1;
      if (slots[k].claimed.load(std::memory_order_relaxed) != before ||
          !slots[k].claimed.compare_exchange_strong(before, r)) {
        continue;
      }
      work(k);
      slots[k].finished.store(r, std::memory_order_release);
    }
  }

  bool moved_on(unsigned long seen) {
    return round.load(std::memory_order_acquire) != seen || stop.load();
  }

  void wait_for_round(unsigned long seen) {
    if (spin_until([&] { return moved_on(seen); })) return;
    std::unique_lock<std::mutex> lock(mutex);
    ++sleepers;
    wake.wait(lock, [&] { return moved_on(seen); });
    --sleepers;
  }

  void serve(unsigned t) {
    unsigned long seen = 0;
    for (;;) {
      wait_for_round(seen);
      if (stop.load()) return;
      seen = round.load(std::memory_order_acquire);
      run_round(t, seen);
    }
  }

  bool all_finished(unsigned long r) {
    for (const chain_slot& slot : slots) {
      if (slot.finished.load(std::memory_order_acquire) != r) return false;
    }
    return true;
  }

  void wake_sleepers() {
    if (sleepers.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    wake.notify_all();
  }
};

chain_team::chain_team(unsigned threads, unsigned chains,
                       std::function<void(unsigned)> work)
    : s_(new shared(chains, threads, std::move(work))) {
  workers_.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) {
      workers_.emplace_back([this, t] { s_->serve(t); });
    }
  } catch (...) {
    stop_workers();
    throw;
  }
}

void chain_team::stop_workers() {
  s_->stop.store(true);
  s_->wake_sleepers();
  for (std::thread& w : workers_) w.join();
}

chain_team::~chain_team() { stop_workers(); }

// A worker late for a round can only claim chains of the round it has
// seen, which then are all claimed: a claim needs the chain's slot to hold
// the round before.
void chain_team::run_all() {
  const unsigned long r = ++s_->round;
  s_->wake_sleepers();
  s_->run_round(0, r);
  while (!spin_until([&] { return s_->all_finished(r); })) {
    std::this_thread::yield();
  }
}
