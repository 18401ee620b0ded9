# Wall time of four SAMC chains under plan(multisession, workers = 4)
# against one chain in this session, on the compiled four-minima energy.
# The first parallel run compiles the energy once on every worker; its time
# is reported apart. The later runs reuse the compiled function, and the
# four-chain and one-chain runs alternate so that both see the same state
# of the machine; the ratio of each pair and their median are printed.
# With four free cores the ratio should stay at or below 1.3.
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
niter <- as.numeric(Sys.getenv("BENCH_NITER", "2e6"))
run <- function(chains) {
  samc(energy, domain = rbind(c(-5, 5), c(-5, 5)), partition = 0:12,
       niter = niter, init = c(-3, -3), thin = 100, chains = chains)
}
cat(sprintf("cores: %d; iterations per chain: %g (every 100th state kept)\n",
            parallel::detectCores(), niter))
plan(multisession, workers = 4)
set.seed(1)
first <- elapsed_time(run(4))
cat(sprintf("first 4-chain run (starts the workers and compiles the energy on each): %.2f s\n",
            first))
pairs <- t(vapply(1:3, function(rep) {
  set.seed(rep)
  four <- elapsed_time(run(4))
  set.seed(rep)
  # One chain without `chains` runs in this session, whatever the plan.
  one <- elapsed_time(run(NULL))
  c(four = four, one = one)
}, numeric(2)))
plan(sequential)
print(round(cbind(pairs, ratio = pairs[, "four"] / pairs[, "one"]), 3))
cat(sprintf("median ratio, 4 chains in parallel / 1 chain: %.3f\n",
            stats::median(pairs[, "four"] / pairs[, "one"])))
