# Cost of an interpreted SAMC run against the bare cost of its energy calls.
#
# A run of n iterations calls the R energy function n + 1 times. The same
# function is called n + 1 times in a plain R loop in the same process; the
# figures are the medians of five repetitions. Two energies: one with four
# separated minima, and a very cheap one, where the run's own overhead
# shows most.
#
# Then samc() itself with the cheap energy, against a bare R loop doing the
# energy's work, `for (i in seq_len(n)) f(x)` on a fixed named vector x
# (the form in which samc() hands the state over). The two alternate, 9
# pairs; the best time of each and the median ratio of adjacent pairs are
# printed. Target: at most 1.2. The same with the energy's cap given as a
# further argument of samc(), which it passes on in every call.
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

samc_against_loop <- function(label, f, n, ..., reps = 9) {
  domain <- cbind(c(-5, -5), c(5, 5))
  x <- c(x1 = 0, x2 = 0)
  through_samc <- function() {
    invisible(samc(f, domain, partition, niter = n, init = c(0, 0),
                   stepsize = 0.5, progress = FALSE, ...))
  }
  bare_loop <- function() for (i in seq_len(n)) f(x, ...)
  set.seed(1)
  through_samc(); bare_loop()  # warm up
  times <- vapply(seq_len(reps), function(i) {
    c(samc = elapsed_time(through_samc()), loop = elapsed_time(bare_loop()))
  }, c(samc = 0, loop = 0))
  best <- apply(times, 1, min)
  cat(sprintf("samc() with the cheap energy%s, %d iterations\n", label, n))
  cat(sprintf("  samc():                     %6.2f us/iteration\n",
              1e6 * best[["samc"]] / n))
  cat(sprintf("  bare R loop of f(x):        %6.2f us/call\n",
              1e6 * best[["loop"]] / n))
  cat(sprintf("  ratio samc / loop, best:    %6.2f (target <= 1.2)\n",
              best[["samc"]] / best[["loop"]]))
  cat(sprintf("  median ratio of pairs:      %6.2f\n",
              stats::median(times["samc", ] / times["loop", ])))
}
samc_against_loop("", cheap, 100000L)
samc_against_loop(" and a further argument", function(x, cap) min(sum(x^2), cap),
                  100000L, cap = 12)
