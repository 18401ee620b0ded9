// The speed-up that threads can give a compiled energy on this machine
// when nothing makes them wait for one another: the energy called on the
// same number of states by 1 thread and by `threads` threads, each thread
// on its own states, no thread ever waiting for another.
// [[Rcpp::depends(RcppArmadillo, Varnholt)]]
#include <varnholt/samc.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Calls the energy on `calls` states near x, which drift a little with
// every call so that no call can be skipped; returns the sum of the values.
double call_energy(fptr_double_type0 energy, arma::vec x, long calls) {
  double sum = 0;
  for (long i = 0; i < calls; ++i) {
    x[i % x.n_elem] += 1e-9;
    sum += energy(x);
  }
  return sum;
}

double seconds_on_threads(fptr_double_type0 energy, const arma::vec& x,
                          unsigned threads, long calls) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> sums(threads * 8);
  std::vector<std::thread> team;
  for (unsigned t = 0; t < threads; ++t) {
    team.emplace_back([&, t] {
      sums[t * 8] = call_energy(energy, x + 0.01 * t, calls / threads);
    });
  }
  for (std::thread& member : team) member.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

}  // namespace

// The best of `reps` ratios of the time of 1 thread to that of `threads`
// threads, alternating.
// [[Rcpp::export]]
double threads_ceiling(SEXP fptr, arma::vec x, int threads, double calls,
                       int reps) {
  const fptr_double_type0 energy = *Rcpp::XPtr<fptr_double_type0>(fptr);
  const long n = static_cast<long>(calls);
  double best_one = R_PosInf;
  double best_many = R_PosInf;
  for (int r = 0; r < reps; ++r) {
    best_one = std::min(best_one, seconds_on_threads(energy, x, 1, n));
    best_many = std::min(
        best_many,
        seconds_on_threads(energy, x, static_cast<unsigned>(threads), n));
  }
  return best_one / best_many;
}
