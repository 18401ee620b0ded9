// The streams and the threads of population SAMC (samc_population.h).
#include "samc_population.h"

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

// Spins until done() holds or spin_time has passed; returns done(). The
// clock is read every few hundred spins only.
template <typename Done>
bool spin_until(Done done) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned spins = 1;; ++spins) {
    if (done()) return true;
    pause_briefly();
    if (spins % 256 == 0 &&
        std::chrono::steady_clock::now() - start > spin_time) {
      return done();
    }
  }
}

}  // namespace

// The chains of a round are claimed one at a time from `next`, by whichever
// thread comes first: a thread that the system has not scheduled holds up
// no chain but the one it is running. Workers that find no round spin for
// a while, then sleep until the next round wakes them.
struct chain_team::shared {
  unsigned chains;
  std::function<void(unsigned)> work;
  std::atomic<unsigned long> round{0};
  std::atomic<unsigned> next{0};
  std::atomic<unsigned> done{0};
  std::atomic<bool> stop{false};
  std::atomic<int> sleepers{0};
  std::mutex mutex;
  std::condition_variable wake;

  shared(unsigned c, std::function<void(unsigned)> w)
      : chains(c), work(std::move(w)) {}

  void run_claimed() {
    for (unsigned k; (k = next.fetch_add(1)) < chains;) {
      work(k);
      done.fetch_add(1);
    }
  }

  bool moved_on(unsigned long seen) {
    return round.load() != seen || stop.load();
  }

  void wait_for_round(unsigned long seen) {
    if (spin_until([&] { return moved_on(seen); })) return;
    std::unique_lock<std::mutex> lock(mutex);
    ++sleepers;
    wake.wait(lock, [&] { return moved_on(seen); });
    --sleepers;
  }

  void serve() {
    unsigned long seen = 0;
    for (;;) {
      wait_for_round(seen);
      if (stop.load()) return;
      seen = round.load();
      run_claimed();
    }
  }

  void wake_sleepers() {
    if (sleepers.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    wake.notify_all();
  }
};

chain_team::chain_team(unsigned threads, unsigned chains,
                       std::function<void(unsigned)> work)
    : s_(new shared(chains, std::move(work))) {
  workers_.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) {
      workers_.emplace_back([this] { s_->serve(); });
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

// done is reset before next, so that a worker still claiming from the
// round before (and finding next past the end, or the new round's first
// chain) never counts a chain twice.
void chain_team::run_all() {
  s_->done.store(0);
  s_->next.store(0);
  ++s_->round;
  s_->wake_sleepers();
  s_->run_claimed();
  const auto all_done = [&] { return s_->done.load() == s_->chains; };
  while (!spin_until(all_done)) std::this_thread::yield();
}
