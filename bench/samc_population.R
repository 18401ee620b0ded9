# Population SAMC on threads: samc(population = 8) on a compiled d = 10
# energy that returns a double, on 8 threads against 1 thread, alternating
# (5 pairs); the best time of each and the median ratio of the pairs are
# printed. The two runs give identical results (checked here as well).
#
# The threads meet once per iteration, when the weights are updated from
# all eight moves, so the speed-up depends on what a move costs: the
# headline energy is a mixture of 32 Gaussian bumps in d = 10 (3 to 5
# microseconds a call), for which 8 threads should be at least 5 times as
# fast as one on an idle machine with 8 free cores. For information the
# same is timed for the capped quadratic min(|x|^2 / 2, 12) (some tens of
# nanoseconds a call), where meeting costs about as much as moving, and for
# the mixture with population = 64, where each thread has 8 chains to move
# between two meetings.
#
# Also printed, as the ceiling of what this machine allows: the same
# energy called as often by 8 threads that never wait for one another
# (bench/support/threads-ceiling.cpp) against 1 thread. On a virtual
# machine whose cores share their hosts' caches and clocks this may lie
# well below 8.
source("bench/support/helpers.R")
ceiling <- compile_against_varnholt(file.path("bench", "support",
                                              "threads-ceiling.cpp"))

bumps <- samc_energy("
  double energy(arma::vec x) {
    double mass = 0;
    for (int j = 0; j < 32; ++j) {
      double d2 = 0;
      for (arma::uword k = 0; k < x.n_elem; ++k) {
        const double t = x[k] - std::sin(1.0 + 7 * j + k);
        d2 += t * t;
      }
      mass += std::exp(-d2 / 2);
    }
    const double e = -std::log(mass + 1e-300);
    return e < 12 ? e : 12;
  }")
quadratic <- samc_energy("
  double energy(arma::vec x) {
    const double e = arma::dot(x, x) / 2;
    return e < 12 ? e : 12;
  }")

d <- 10
domain <- cbind(rep(-4, d), rep(4, d))
run <- function(energy, partition, threads, niter, population) {
  set.seed(1)
  samc(energy, domain, partition, niter = niter, population = population,
       threads = threads, stepsize = 0.4, init = rep(0, d), thin = 100,
       progress = FALSE)
}

case <- function(label, energy, partition, niter, population = 8) {
  one <- run(energy, partition, 1, niter, population)
  eight <- run(energy, partition, 8, niter, population)
  stopifnot(identical(one$theta, eight$theta),
            identical(one$samples, eight$samples))
  times <- vapply(1:5, function(i) {
    c(one = elapsed_time(run(energy, partition, 1, niter, population)),
      eight = elapsed_time(run(energy, partition, 8, niter, population)))
  }, c(one = 0, eight = 0))
  moves <- population * niter
  cat(sprintf("%s, d = %d, population = %d, %d iterations (%d moves)\n",
              label, d, population, niter, moves))
  cat(sprintf("  1 thread:                   %8.1f ns/move\n",
              1e9 * min(times["one", ]) / moves))
  cat(sprintf("  8 threads:                  %8.1f ns/move\n",
              1e9 * min(times["eight", ]) / moves))
  cat(sprintf("  speed-up 1 / 8 threads, best: %6.2f\n",
              min(times["one", ]) / min(times["eight", ])))
  cat(sprintf("  median speed-up of pairs:   %8.2f\n",
              stats::median(times["one", ] / times["eight", ])))
  cat(sprintf("  ceiling: 8 threads that never wait, speed-up %.2f\n",
              ceiling$threads_ceiling(energy$pointer, rep(0.5, d), 8L,
                                      moves, 5L)))
}

cat(sprintf("cores: %d\n", parallel::detectCores()))
case("mixture of 32 bumps (target: speed-up >= 5)", bumps, seq(-4, 12, by = 1),
     20000L)
case("capped quadratic (for information)", quadratic, seq(0, 12, by = 1),
     200000L)
case("mixture of 32 bumps (for information)", bumps, seq(-4, 12, by = 1),
     2500L, population = 64)
