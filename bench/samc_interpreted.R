# Cost of an interpreted SAMC run against the bare cost of its energy calls.
#
# A run of n iterations calls the R energy function n + 1 times. The same
# function is called n + 1 times in a plain R loop in the same process; the
# figures are the medians of five repetitions. Two energies: one with four
# separated minima, and a very cheap one, where the run's own overhead
# shows most.
source("bench/support/helpers.R")

centres <- rbind(c(-3, -3), c(-3, 3), c(3, -3), c(3, 3))
four_minima <- function(x) {
  d2 <- colSums((t(centres) - c(x))^2)
  min(-log(sum(exp(-d2 / (2 * 0.4^2)))), 12)
}
cheap <- function(x) min(sum(x^2), 12)

partition <- seq(0, 12, by = 1)
cells <- length(partition) - 1
niter <- 20000L

samc_run <- function(energy_fn) {
  .Call("_Varnholt_exec_SAMC", energy_fn, 2L, partition, cbind(c(-5, -5), c(5, 5)),
        1, niter, rep(1 / cells, cells), 200, 1, c(0.5, 0.5),
        cbind(rep(-1000, cells), rep(1000, cells)), c(-3, -3), PACKAGE = "Varnholt")
}
plain_calls <- function(energy_fn) {
  x <- matrix(c(-3, -3), 2, 1)
  for (i in seq_len(niter + 1L)) energy_fn(x)
}

median_time <- function(f, reps = 5) {
  elapsed_time(f(), reps, summary = stats::median)
}

report <- function(label, energy_fn) {
  set.seed(1)
  invisible(samc_run(energy_fn))  # warm up
  t_samc <- median_time(function() samc_run(energy_fn))
  t_plain <- median_time(function() plain_calls(energy_fn))
  cat(sprintf("%s\n", label))
  cat(sprintf("  SAMC run, %d iterations:   %6.3f s (%5.2f us/iteration)\n",
              niter, t_samc, 1e6 * t_samc / niter))
  cat(sprintf("  plain R loop, %d calls:    %6.3f s (%5.2f us/call)\n",
              niter + 1L, t_plain, 1e6 * t_plain / (niter + 1L)))
  cat(sprintf("  ratio SAMC / plain calls:     %6.2f (target <= 1.5)\n",
              t_samc / t_plain))
}

report("energy with four minima", four_minima)
report("cheap energy min(sum(x^2), 12)", cheap)
