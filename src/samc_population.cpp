// The streams and the threads of population SAMC (samc_population.h).
#include "samc_population.h"

#include <atomic>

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

// Waits until done() holds: spinning first (an iteration of cheap chains
// takes microseconds, far less than the scheduler's wake-up), then giving
// the core away, so that waiting threads do not starve working ones on a
// machine with fewer cores than threads.
template <typename Done>
void wait_until(Done done) {
  for (int spins = 0; !done(); ++spins) {
    if (spins < 4000) {
      pause_briefly();
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace

struct chain_team::shared {
  unsigned threads;
  unsigned chains;
  std::function<void(unsigned)> work;
  std::atomic<unsigned long> round{0};
  std::atomic<unsigned> finished{0};
  std::atomic<bool> stop{false};

  void run_share(unsigned t) {
    for (unsigned k = t; k < chains; k += threads) work(k);
  }

  void serve(unsigned t) {
    unsigned long seen = 0;
    for (;;) {
      wait_until([&] {
        return round.load(std::memory_order_acquire) != seen ||
               stop.load(std::memory_order_acquire);
      });
      if (stop.load(std::memory_order_acquire)) return;
      seen = round.load(std::memory_order_acquire);
      run_share(t);
      finished.fetch_add(1, std::memory_order_release);
    }
  }
};

chain_team::chain_team(unsigned threads, unsigned chains,
                       std::function<void(unsigned)> work)
    : s_(new shared{threads, chains, std::move(work)}) {
  workers_.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) {
      workers_.emplace_back([this, t] { s_->serve(t); });
    }
  } catch (...) {
    s_->stop.store(true, std::memory_order_release);
    for (std::thread& w : workers_) w.join();
    throw;
  }
}

chain_team::~chain_team() {
  s_->stop.store(true, std::memory_order_release);
  for (std::thread& w : workers_) w.join();
}

void chain_team::run_all() {
  const unsigned helpers = static_cast<unsigned>(workers_.size());
  s_->finished.store(0, std::memory_order_relaxed);
  s_->round.fetch_add(1, std::memory_order_release);
  s_->run_share(0);
  wait_until([&] {
    return s_->finished.load(std::memory_order_acquire) == helpers;
  });
}
