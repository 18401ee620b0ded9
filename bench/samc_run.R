# Whole samc() calls against the floor of their work, and the peak memory
# of a long run against the size of what it keeps.
#
# 1. Compiled energy. A capped quadratic min(sum(x^2), cap), made with
#    samc_energy(), run by samc() (thin = 1, progress = FALSE) for d = 2
#    and d = 50, against a bare C++ loop (bare_loop_d() in
#    bench/samc_compiled.cpp) that calls the same compiled function through
#    the same pointer: per iteration the d normal deviates, one call of the
#    energy on a fresh vector of the state plus the step, and one uniform.
#    Target: samc() at most 1.2 times the loop. Printed for information:
#    samc() keeping one state (thin = niter), which parts the iterations'
#    own cost from that of the kept output; and the time R's garbage
#    collector takes in a call. Every energy call allocates its result,
#    and the collections those allocations set off turn into full ones
#    when the kept output fills most of R's vector heap (about 64 MB in a
#    fresh session): a cost of R's heap policy, which the bare loop,
#    keeping nothing, does not meet. Started with a larger heap
#    (R_VSIZE=256M Rscript bench/samc_run.R), R makes none of them, and
#    the figures show the run without that cost.
#
# 1b. Compiled energy that returns a double. The same capped quadratic as a
#    function that returns a double, which allocates nothing in R, run by
#    samc() for d = 2 against a bare C++ loop (bare_loop_double_kept()) that
#    calls it the same way and keeps the same output: the state, its energy
#    and a cell of every iteration, in R vectors allocated before the loop.
#    Nothing in either allocates during the run, so R's collector never
#    runs. Target: at most 1.2 times.
#
# 2. R energy. samc() with an R energy f against f called n times in a
#    bare R loop, `for (i in seq_len(n)) f(x)`, on a fixed named vector x
#    (the form in which samc() hands the state to f). This floor is the
#    stricter of the two the issue allows: samc() draws its deviates and
#    uniforms in C, for far less than the R calls rnorm(2) and runif(1)
#    cost, so a floor that calls those from R would add their interpreter
#    overhead to the floor and hide the run's own. The other floor is
#    printed as well, for information. Target: at most 1.2 times.
#
# 3. Memory. A fresh Rscript child runs samc(niter = 1e7, thin = 1) for
#    d = 2 with the compiled energy; it resets its peak resident set
#    (/proc/self/clear_refs) after set-up, reads VmRSS as the baseline, and
#    reads VmHWM after the run. The increase is set against the kept
#    output, 1e7 * (2 * 8 + 8 + 4) bytes (states, energies, cells). Target:
#    at most 1.2 times.
#
# The two contenders of each timing alternate, 15 pairs (25 for the
# energy that returns a double, whose runs are short; 9 for the R energy);
# the best time of each and the median ratio of adjacent pairs are
# printed. On a machine whose speed drifts, the median holds up better:
# the best of each can come from moments of different speed.
source("bench/support/helpers.R")

env <- new.env()
Rcpp::sourceCpp(file.path("bench", "samc_compiled.cpp"), env = env,
                cacheDir = file.path(tempdir(), "bench-cache"))

elapsed <- function(f) elapsed_time(f())

# Alternating pairs of timings; returns the best of each and the median of
# the pairwise ratios a / b.
side_by_side <- function(a, b, reps) {
  a(); b()  # warm up
  times <- vapply(seq_len(reps), function(i) c(a = elapsed(a), b = elapsed(b)),
                  c(a = 0, b = 0))
  list(a = min(times["a", ]), b = min(times["b", ]),
       best = min(times["a", ]) / min(times["b", ]),
       median = stats::median(times["a", ] / times["b", ]))
}

ns <- function(t, n) 1e9 * t / n

# The median elapsed time of 5 calls of f, each after a collection, and
# the median time R's garbage collector took within them.
collector_share <- function(f) {
  times <- vapply(1:5, function(i) {
    invisible(gc())
    before <- gc.time()[3]
    t <- system.time(f(), gcFirst = FALSE)[["elapsed"]]
    c(elapsed = t, collector = gc.time()[3] - before)
  }, c(elapsed = 0, collector = 0))
  apply(times, 1, stats::median)
}

capped_quadratic <- function(cap) {
  samc_energy(sprintf("
    SEXP energy(arma::vec x) {
      double s = 0;
      for (arma::uword k = 0; k < x.n_elem; ++k) s += x[k] * x[k];
      return Rcpp::wrap(s < %.17g ? s : %.17g);
    }", cap, cap))
}

box <- function(d, half_width) cbind(rep(-half_width, d), rep(half_width, d))

ratios <- list()

# 1. Compiled energy ------------------------------------------------------
compiled_case <- function(d, n) {
  cap <- 2 * d
  energy <- capped_quadratic(cap)
  domain <- box(d, 5)
  partition <- seq(0, cap, length.out = 11)
  stepsize <- rep(1, d)
  x0 <- rep(0, d)
  run <- function(thin) {
    invisible(samc(energy, domain, partition, niter = n, stepsize = stepsize,
                   init = x0, thin = thin, progress = FALSE))
  }
  set.seed(1)
  r <- side_by_side(
    function() run(1),
    function() env$bare_loop_d(energy$pointer, x0, stepsize, n),
    reps = 15)
  cat(sprintf("compiled energy, d = %d, %d iterations\n", d, n))
  cat(sprintf("  samc():                     %8.1f ns/iteration\n", ns(r$a, n)))
  cat(sprintf("  bare C++ loop:              %8.1f ns/iteration\n", ns(r$b, n)))
  cat(sprintf("  ratio samc / loop, best:    %8.2f (target <= 1.2)\n", r$best))
  cat(sprintf("  median ratio of pairs:      %8.2f\n", r$median))
  t_nothing_kept <- min(vapply(1:5, function(i) elapsed(function() run(n)), 0))
  cat(sprintf("  (for information: samc() keeping one state, thin = niter: %.1f ns, ratio %.2f;\n",
              ns(t_nothing_kept, n), t_nothing_kept / r$b))
  cat(sprintf("   the difference is the %.0f MB of kept output, written and collected around)\n",
              n * (d * 8 + 12) / 1e6))
  collection <- collector_share(function() run(1))
  cat(sprintf("  (for information: R's garbage collector took %.0f of the %.0f ms of the\n",
              1e3 * collection["collector"], 1e3 * collection["elapsed"]))
  cat(sprintf("   median call; without it the ratio is %.2f)\n",
              (collection["elapsed"] - collection["collector"]) / r$b))
  r
}
ratios$compiled_d2 <- compiled_case(2, 2000000L)
ratios$compiled_d50 <- compiled_case(50, 200000L)

# 1b. Compiled energy that returns a double --------------------------------
double_case <- function(d, n) {
  cap <- 2 * d
  energy <- samc_energy(sprintf("
    double energy(arma::vec x) {
      double s = 0;
      for (arma::uword k = 0; k < x.n_elem; ++k) s += x[k] * x[k];
      return s < %.17g ? s : %.17g;
    }", cap, cap))
  domain <- box(d, 5)
  partition <- seq(0, cap, length.out = 11)
  stepsize <- rep(1, d)
  x0 <- rep(0, d)
  run <- function() {
    invisible(samc(energy, domain, partition, niter = n, stepsize = stepsize,
                   init = x0, progress = FALSE))
  }
  set.seed(1)
  r <- side_by_side(
    run,
    function() env$bare_loop_double_kept(energy$pointer, x0, stepsize, n),
    reps = 25)
  cat(sprintf("compiled energy returning double, d = %d, %d iterations, every state kept\n",
              d, n))
  cat(sprintf("  samc():                     %8.1f ns/iteration\n", ns(r$a, n)))
  cat(sprintf("  bare C++ loop, same output: %8.1f ns/iteration\n", ns(r$b, n)))
  cat(sprintf("  ratio samc / loop, best:    %8.2f (target <= 1.2)\n", r$best))
  cat(sprintf("  median ratio of pairs:      %8.2f\n", r$median))
  collection <- collector_share(run)
  cat(sprintf("  (for information: R's garbage collector took %.0f of the %.0f ms of the median call)\n",
              1e3 * collection["collector"], 1e3 * collection["elapsed"]))
  r
}
ratios$double_d2 <- double_case(2, 2000000L)

# 2. R energy -------------------------------------------------------------
r_case <- function(label, f, n) {
  domain <- box(2, 5)
  partition <- seq(0, 12, by = 1)
  x <- c(x1 = 0, x2 = 0)
  set.seed(1)
  r <- side_by_side(
    function() invisible(samc(f, domain, partition, niter = n, init = c(0, 0),
                              stepsize = 0.5, thin = 1, progress = FALSE)),
    function() for (i in seq_len(n)) f(x),
    reps = 9)
  t_draws <- min(vapply(1:3, function(i) elapsed(function() {
    for (i in seq_len(n)) { z <- rnorm(2); f(x + 0.5 * z); runif(1) }
  }), 0))
  cat(sprintf("R energy %s, %d iterations\n", label, n))
  cat(sprintf("  samc():                     %8.2f us/iteration\n", 1e-3 * ns(r$a, n)))
  cat(sprintf("  bare R loop of f(x):        %8.2f us/call\n", 1e-3 * ns(r$b, n)))
  cat(sprintf("  ratio samc / loop, best:    %8.2f (target <= 1.2)\n", r$best))
  cat(sprintf("  median ratio of pairs:      %8.2f\n", r$median))
  cat(sprintf("  (for information: loop with rnorm(2), f, runif(1): %.2f us, ratio %.2f)\n",
              1e-3 * ns(t_draws, n), r$a / t_draws))
  r
}
centres <- rbind(c(-3, -3), c(-3, 3), c(3, -3), c(3, 3))
four_minima <- function(x) {
  d2 <- colSums((t(centres) - c(x))^2)
  min(-log(sum(exp(-d2 / (2 * 0.4^2)))), 12)
}
cheap <- function(x) min(sum(x^2), 12)
ratios$r_cheap <- r_case("min(sum(x^2), 12)", cheap, 100000L)
ratios$r_four_minima <- r_case("with four minima", four_minima, 50000L)

# 3. Peak memory ----------------------------------------------------------
child <- tempfile(fileext = ".R")
writeLines(c(
  "library(Varnholt)",
  "globalCallingHandlers(samc_convergence_warning = function(w) invokeRestart('muffleWarning'))",
  "status <- function(field) {",
  "  line <- grep(paste0('^', field, ':'), readLines('/proc/self/status'), value = TRUE)",
  "  1024 * as.numeric(sub('^[^0-9]*([0-9]+) kB.*$', '\\\\1', line))",
  "}",
  "energy <- samc_energy('SEXP energy(arma::vec x) { double s = x[0] * x[0] + x[1] * x[1]; return Rcpp::wrap(s < 4 ? s : 4.0); }')",
  "domain <- cbind(c(-5, -5), c(5, 5))",
  "set.seed(1)",
  "invisible(samc(energy, domain, 0:4, niter = 1000, progress = FALSE))",
  "invisible(gc())",
  "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE }, error = function(e) FALSE)",
  "before_rss <- status('VmRSS'); before_hwm <- status('VmHWM')",
  "fit <- samc(energy, domain, 0:4, niter = 1e7, thin = 1, progress = FALSE)",
  "after_hwm <- status('VmHWM')",
  "stopifnot(nrow(fit$samples) == 1e7)",
  "cat(reset, before_rss, before_hwm, after_hwm, '\\n')"
), child)
out <- system2(file.path(R.home("bin"), "Rscript"), child, stdout = TRUE)
fields <- strsplit(trimws(out[length(out)]), " +")[[1]]
reset <- as.logical(fields[1])
v <- as.numeric(fields[-1])
baseline <- if (reset) v[1] else v[2]
peak <- v[3] - baseline
kept <- 1e7 * (2 * 8 + 8 + 4)
cat("peak memory of samc(niter = 1e7, thin = 1), d = 2\n")
cat(sprintf("  peak resident increase:     %8.1f MB (%s)\n", peak / 1e6,
            if (reset) "peak reset after set-up" else "VmHWM before the run as baseline"))
cat(sprintf("  kept output:                %8.1f MB\n", kept / 1e6))
cat(sprintf("  ratio peak / kept:          %8.2f (target <= 1.2)\n", peak / kept))
