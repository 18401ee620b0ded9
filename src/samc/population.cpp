// The streams and the threads of population SAMC (samc/population.h).
#include "samc/population.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// A thread's progress through the iterations, on a cache line of its own:
// the last iteration whose decisions it has made.
struct thread_progress {
  std::atomic<long long> decided{-1};
  char gap[64];
};

// The threads of run_on_threads(). The calling thread publishes iteration
// i once the weights that its decisions read are in place; each thread
// then decides its share of the chains, says so in its own progress, and
// prepares their next proposals, or, while the step still changes, does
// so once the next iteration is published. Threads waiting for a
// publication spin for a while, then sleep until it wakes them.
struct thread_pipeline {
  unsigned chains;
  unsigned threads;
  round_range rounds;
  long long step_fixed_from;
  const chain_steps& steps;
  std::vector<thread_progress> progress;
  char gap1[64];
  std::atomic<long long> published{-1};
  char gap2[64];
  std::atomic<bool> stop{false};
  std::atomic<int> sleepers{0};
  std::mutex mutex;
  std::condition_variable wake;

  thread_pipeline(const thread_plan& plan, unsigned c, round_range n,
                  const chain_steps& s)
      : chains(c),
        threads(plan.threads),
        rounds(n),
        step_fixed_from(plan.step_fixed_from),
        steps(s),
        progress(plan.threads) {}

  unsigned share_start(unsigned t) const {
    return static_cast<unsigned>(static_cast<unsigned long long>(t) * chains /
                                 threads);
  }

  // Whether iteration i may be prepared before after_round(i - 1).
  bool ahead(long long i) const {
    return i == rounds.first || i > step_fixed_from;
  }

  void prepare_ahead(unsigned t, long long i) {
    if (i < rounds.end && ahead(i)) prepare_share(t, i);
  }

  void prepare_late(unsigned t, long long i) {
    if (!ahead(i)) prepare_share(t, i);
  }

  void prepare_share(unsigned t, long long i) {
    for (unsigned k = share_start(t); k < share_start(t + 1); ++k) {
      steps.prepare(k, i);
    }
  }

  void decide_share(unsigned t, long long i) {
    for (unsigned k = share_start(t); k < share_start(t + 1); ++k) {
      steps.decide(k);
    }
    progress[t].decided.store(i, std::memory_order_release);
  }

  bool can_go_on(long long i) { return published.load() >= i || stop.load(); }

  void wait_for_publication(long long i) {
    if (spin_until([&] { return can_go_on(i); })) return;
    std::unique_lock<std::mutex> lock(mutex);
    ++sleepers;
    wake.wait(lock, [&] { return can_go_on(i); });
    --sleepers;
  }

  void wake_sleepers() {
    if (sleepers.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    wake.notify_all();
  }

  void publish(long long i) {
    published.store(i);
    wake_sleepers();
  }

  void end() {
    stop.store(true);
    wake_sleepers();
  }

  void serve(unsigned t) {
    prepare_ahead(t, rounds.first);
    for (long long i = rounds.first; i < rounds.end; ++i) {
      wait_for_publication(i);
      if (stop.load()) return;
      prepare_late(t, i);
      decide_share(t, i);
      prepare_ahead(t, i + 1);
    }
  }

  bool all_decided(long long i) {
    for (unsigned t = 1; t < threads; ++t) {
      if (progress[t].decided.load(std::memory_order_acquire) != i) {
        return false;
      }
    }
    return true;
  }

  void wait_for_decisions(long long i) {
    while (!spin_until([&] { return all_decided(i); })) {
      std::this_thread::yield();
    }
  }
};

// The other threads of a pipeline, stopped and joined however the run
// ends.
class pipeline_workers {
 public:
  explicit pipeline_workers(thread_pipeline& p) : p_(p) {
    workers_.reserve(p.threads - 1);
    for (unsigned t = 1; t < p.threads; ++t) {
      workers_.emplace_back([this, t] { p_.serve(t); });
    }
  }
  ~pipeline_workers() {
    p_.end();
    for (std::thread& w : workers_) w.join();
  }
  pipeline_workers(const pipeline_workers&) = delete;
  pipeline_workers& operator=(const pipeline_workers&) = delete;

 private:
  thread_pipeline& p_;
  std::vector<std::thread> workers_;
};

// The calling thread prepares its own chains' next proposals right after
// deciding them, as the other threads do, and only then waits for the
// others' decisions, which by then are most often made. Waiting first
// would add the trip of their decisions to this thread, and of its
// publication back to them, to every iteration.
void run_on_threads(const thread_plan& plan, unsigned chains,
                    round_range rounds, const chain_steps& steps,
                    const std::function<void(long long)>& after_round) {
  thread_pipeline p(plan, chains, rounds, steps);
  pipeline_workers workers(p);
  p.prepare_ahead(0, rounds.first);
  p.publish(rounds.first);
  for (long long i = rounds.first; i < rounds.end; ++i) {
    p.prepare_late(0, i);
    p.decide_share(0, i);
    p.prepare_ahead(0, i + 1);
    p.wait_for_decisions(i);
    after_round(i);
    if (i + 1 < rounds.end) p.publish(i + 1);
  }
}

namespace {

// The iterations timed on threads before the rest runs the faster way, the
// most timed on one thread, and the fewest iterations of a run for which
// that is done. The iterations on threads also wait for the threads to
// start; those on one thread stop as soon as they have taken as long as
// `patience` iterations on threads, which tells that they are slower.
const long long threaded_trial = 200;
const long long serial_trial = 50;
const double patience = 20;
const long long timed_from = 10 * (serial_trial + threaded_trial);

double seconds_of(const round_runner& run, round_range rounds) {
  const auto start = std::chrono::steady_clock::now();
  run(rounds);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

}  // namespace

void run_faster_way(long long rounds, const round_runner& serially,
                    const round_runner& on_threads) {
  if (rounds < timed_from) return on_threads({0, rounds});
  const double threaded =
      seconds_of(on_threads, {0, threaded_trial}) / threaded_trial;
  double serial_seconds = 0;
  long long i = threaded_trial;
  while (i < threaded_trial + serial_trial &&
         serial_seconds <= patience * threaded) {
    serial_seconds += seconds_of(serially, {i, i + 1});
    ++i;
  }
  const double serial =
      serial_seconds / static_cast<double>(i - threaded_trial);
  if (serial < threaded) return serially({i, rounds});
  on_threads({i, rounds});
}
