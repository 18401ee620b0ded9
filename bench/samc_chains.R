# Wall time of four SAMC chains under plan(multisession, workers = 4)
# against one chain in this session, on the compiled four-minima energy.
# The first parallel run compiles the energy once on every worker; its time
# is reported apart. The later runs reuse the compiled function, and the
# four-chain and one-chain runs alternate so that both see the same state
# of the machine; the ratio of each pair and their median are printed.
#
# The chains draw from parallel streams of R's L'Ecuyer-CMRG generator
# (future.seed = TRUE), which costs a chain about a quarter more time on
# this energy than R's default Mersenne-Twister. The one chain set against
# them therefore draws from L'Ecuyer-CMRG as well, so that the ratio
# measures what running in parallel costs. With four free cores it should
# stay at or below 1.3. A chain on the default generator, what samc()
# without `chains` runs, is timed as well and its ratio printed for
# information.
#
# Each call through the future framework costs a fixed time (sending the
# chains' arguments, collecting the results; about 0.1 to 0.4 s here),
# which is printed apart, from runs of ten iterations. The ratio is
# measured on chains long enough to be worth running in parallel: 2e7
# iterations, about 5 s each on this energy (BENCH_NITER sets another
# length).
source("bench/support/helpers.R")
library(future)

energy <- samc_energy("
  SEXP energy(arma::vec x) {
    static const double c[4][2] = {{-3, -3}, {-3, 3}, {3, -3}, {3, 3}};
    double bumps = 0;
    for (int k = 0; k < 4; ++k) {
      const double d2 = std::pow(x(0) - c[k][0], 2) + std::pow(x(1) - c[k][1], 2);
      bumps += std::exp(-d2 / (2 * 0.4 * 0.4));
    }
    return Rcpp::wrap(std::min(-std::log(bumps), 12.0));
  }
")
niter <- as.numeric(Sys.getenv("BENCH_NITER", "2e7"))
run <- function(chains, iterations = niter) {
  samc(energy, domain = rbind(c(-5, 5), c(-5, 5)), partition = 0:12,
       niter = iterations, init = c(-3, -3), thin = 100, chains = chains)
}
cat(sprintf("cores: %d; iterations per chain: %g (every 100th state kept)\n",
            parallel::detectCores(), niter))
plan(multisession, workers = 4)
set.seed(1)
first <- elapsed_time(run(4))
cat(sprintf("first 4-chain run (starts the workers and compiles the energy on each): %.2f s\n",
            first))
fixed <- t(vapply(1:5, function(rep) {
  suppressWarnings(c(four = elapsed_time(run(4, 10)),
                     one = elapsed_time(run(NULL, 10))))
}, numeric(2)))
cat(sprintf("fixed cost of a call of ten iterations: 4 chains %.3f s, 1 chain %.3f s (medians of 5)\n",
            stats::median(fixed[, "four"]), stats::median(fixed[, "one"])))
# One chain without `chains` runs in this session, whatever the plan, on
# the session's generator.
one_chain <- function(seed, kind) {
  set.seed(seed, kind = kind)
  on.exit(RNGkind("Mersenne-Twister"))
  elapsed_time(run(NULL))
}
pairs <- t(vapply(1:3, function(rep) {
  set.seed(rep)
  four <- elapsed_time(run(4))
  c(four = four, one = one_chain(rep, "L'Ecuyer-CMRG"),
    one_default = one_chain(rep, "Mersenne-Twister"))
}, numeric(3)))
plan(sequential)
print(round(cbind(pairs, ratio = pairs[, "four"] / pairs[, "one"],
                  ratio_default = pairs[, "four"] / pairs[, "one_default"]), 3))
cat(sprintf("median ratio, 4 chains in parallel / 1 chain on the same generator: %.3f (target <= 1.3)\n",
            stats::median(pairs[, "four"] / pairs[, "one"])))
cat(sprintf("(for information: against 1 chain on the default generator: %.3f)\n",
            stats::median(pairs[, "four"] / pairs[, "one_default"])))
