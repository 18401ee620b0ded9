# Estimates of a run against exact answers, with their defaults: the
# warm-up the run determines, log masses from averaged log-weights, and the
# convergence check.
#
# 1. P(core) of the capped Gaussian min(|x|^2 / 2, 7.5) on [-5, 5]^5 (the
#    core: |x|^2 / 2 < 7.5, a chi-squared probability), 1e7 iterations, 40
#    seeds: root mean squared error with the determined warm-up and with
#    none, the coverage of plus or minus 1.96 standard errors over the runs
#    without a warning, and how many runs with a log mass more than 1 nat
#    off went unwarned.
# 2. A ramp, energy 2x on [0, 10] in ten cells of width 2, whose masses
#    fall by e^-2 from cell to cell, 1e6 iterations, 40 seeds: the worst
#    cell's log-mass error of the unwarned runs, from averaged and from
#    final log-weights.
# Set BENCH_SEEDS for fewer seeds.
source("bench/support/helpers.R")
seeds <- seq_len(as.integer(Sys.getenv("BENCH_SEEDS", "40")))
checked <- function(expr) {
  warned <- FALSE
  value <- withCallingHandlers(expr, samc_convergence_warning = function(w) {
    warned <<- TRUE
    invokeRestart("muffleWarning")
  })
  list(value = value, warned = warned)
}
exact_log_masses <- function(mass) log(mass / sum(mass))
final_log_masses <- function(fit) {
  Varnholt:::log_masses_at(fit$theta, fit$frequency, fit$desired)
}

capped <- samc_energy("
  SEXP energy(arma::vec x) {
    const double e = 0.5 * arma::dot(x, x);
    return Rcpp::wrap(e < 7.5 ? e : 7.5);
  }
")
core <- (2 * pi)^2.5 * pchisq(15, 5)
ball <- 8 * pi^2 / 15 * 15^2.5
box <- exp(-7.5) * (10^5 - ball)
truth <- core / (core + box)
cells <- (2 * pi)^2.5 * diff(pchisq(2 * 0:7, 5))
lm_exact <- exact_log_masses(c(cells, (2 * pi)^2.5 * (pchisq(15, 5) - pchisq(14, 5)) + box))
runs <- t(vapply(seeds, function(seed) {
  set.seed(seed)
  run <- checked(samc(capped, domain = matrix(c(-5, 5), 5, 2, byrow = TRUE),
                      partition = 0:8, niter = 1e7, thin = 100))
  fit <- run$value
  core_of <- function(x) as.numeric(rowSums(x^2) / 2 < 7.5)
  auto <- suppressWarnings(samc_expectation(fit, core_of))
  none <- suppressWarnings(samc_expectation(fit, core_of, warmup = 0))
  c(auto = auto$estimate, se = auto$se, none = none$estimate,
    warned = run$warned,
    worst = max(abs(Varnholt:::log_masses(fit) - lm_exact), na.rm = TRUE))
}, numeric(5)))
unwarned <- runs[, "warned"] == 0
cat(sprintf("capped Gaussian, d = 5, 1e7 iterations, %d seeds (P(core) = %.4f)\n",
            length(seeds), truth))
cat(sprintf("  RMSE of P(core): %.4f with the determined warm-up, %.4f with none\n",
            sqrt(mean((runs[, "auto"] - truth)^2)), sqrt(mean((runs[, "none"] - truth)^2))))
cat(sprintf("  coverage of +-1.96 se over the %d unwarned runs: %.3f (mean se %.4f)\n",
            sum(unwarned), mean(abs(runs[unwarned, "auto"] - truth) <= 1.96 * runs[unwarned, "se"]),
            mean(runs[, "se"])))
cat(sprintf("  runs more than 1 nat off in a log mass: %d, of which unwarned: %d\n",
            sum(runs[, "worst"] > 1), sum(runs[, "worst"] > 1 & unwarned)))

ramp <- samc_energy("SEXP energy(arma::vec x) { return Rcpp::wrap(2.0 * x[0]); }")
lm_ramp <- exact_log_masses(exp(-2 * (0:9)) - exp(-2 * (1:10)))
errors <- t(vapply(seeds, function(seed) {
  set.seed(seed)
  run <- checked(samc(ramp, domain = rbind(c(0, 10)), partition = seq(0, 20, 2),
                      niter = 1e6, stepsize = 0.3, thin = 100))
  c(averaged = max(abs(Varnholt:::log_masses(run$value) - lm_ramp)),
    final = max(abs(final_log_masses(run$value) - lm_ramp)),
    warned = run$warned)
}, numeric(3)))
quiet <- errors[, "warned"] == 0
cat(sprintf("ramp, 10 cells, 1e6 iterations, %d seeds, %d unwarned\n",
            length(seeds), sum(quiet)))
cat(sprintf("  worst-cell log-mass error of the unwarned runs: %.3f (averaged log-weights), %.3f (final)\n",
            max(errors[quiet, "averaged"]), max(errors[quiet, "final"])))
cat(sprintf("  mean worst-cell error: %.3f (averaged), %.3f (final)\n",
            mean(errors[, "averaged"]), mean(errors[, "final"])))
