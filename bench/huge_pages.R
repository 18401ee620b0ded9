# Whether the huge-page advice on large fresh outputs pays: the same calls
# with the advice and without it (VARNHOLT_NO_HUGE_PAGES set), side by side.
#
# 1. A long samc() run that keeps every state: a compiled energy that
#    returns a double, d = 2, niter = 1e7, thin = 1, so that the kept
#    output (states, energies, cells: 280 MB) is written once, page by
#    page.
# 2. refine_rows() and refine_cols() of a 3000 x 3000 matrix (outputs of
#    144 MB).
#
# The advice is read once per process, so every timing runs in a fresh
# Rscript child; the children alternate, with and without, 11 pairs. Each
# child prints its best time of the call (samc() once, the refinements 5
# times each) and the minor page faults the calls took. The median of the
# pairs' ratios (with / without) is printed with the median and best
# times; below 1 the advice pays.
source("bench/support/helpers.R")

cache <- file.path(tempdir(), "bench-cache")
dir.create(cache, showWarnings = FALSE)

child <- tempfile(fileext = ".R")
writeLines(c(
  "suppressPackageStartupMessages(library(Varnholt))",
  "globalCallingHandlers(samc_convergence_warning = function(w) invokeRestart('muffleWarning'))",
  sprintf("options(rcpp.cache.dir = %s)", deparse(cache)),
  "minor_faults <- function() as.numeric(strsplit(readLines('/proc/self/stat'), ' ')[[1]][10])",
  "timed <- function(f, reps) {",
  "  faults <- minor_faults()",
  "  t <- min(vapply(seq_len(reps), function(i) system.time(f(), gcFirst = TRUE)[['elapsed']], 0))",
  "  c(t, (minor_faults() - faults) / reps)",
  "}",
  "energy <- samc_energy('double energy(arma::vec x) { double s = x[0] * x[0] + x[1] * x[1]; return s < 4 ? s : 4; }')",
  "run <- function() invisible(samc(energy, cbind(c(-5, -5), c(5, 5)), seq(0, 4, length.out = 11),",
  "  niter = 1e7, stepsize = c(1, 1), init = c(0, 0), thin = 1, progress = FALSE))",
  "set.seed(1)",
  "X <- matrix(runif(3000 * 3000), 3000)",
  "cat(timed(run, 1), timed(function() refine_rows(X), 5), timed(function() refine_cols(X), 5), '\\n')"
), child)

rscript <- file.path(R.home("bin"), "Rscript")
run_child <- function(advice) {
  env <- if (advice) character() else "VARNHOLT_NO_HUGE_PAGES=1"
  out <- system2(rscript, child, stdout = TRUE, env = env)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}

invisible(run_child(TRUE))  # compiles the energy into the cache
pairs <- 11
figures <- lapply(seq_len(pairs), function(i) {
  if (i %% 2 == 1) {
    with <- run_child(TRUE)
    without <- run_child(FALSE)
  } else {
    without <- run_child(FALSE)
    with <- run_child(TRUE)
  }
  rbind(with = with, without = without)
})

labels <- c("samc(), 1e7 states kept", "refine_rows(), 3000 x 3000",
            "refine_cols(), 3000 x 3000")
cat("huge-page advice, with against without,", pairs, "alternating pairs of",
    "fresh processes\n")
for (k in seq_along(labels)) {
  time <- 2 * k - 1
  with <- vapply(figures, function(f) f["with", time], 0)
  without <- vapply(figures, function(f) f["without", time], 0)
  faults <- vapply(figures, function(f) f[, time + 1], c(with = 0, without = 0))
  cat(sprintf("  %-28s with %7.1f ms   without %7.1f ms   median ratio %4.2f\n",
              labels[k], 1000 * stats::median(with),
              1000 * stats::median(without), stats::median(with / without)))
  cat(sprintf("  %-28s (best with %.1f ms, without %.1f ms)\n", "",
              1000 * min(with), 1000 * min(without)))
  cat(sprintf("  %-28s minor page faults a call: with %.0f, without %.0f\n",
              "", stats::median(faults["with", ]),
              stats::median(faults["without", ])))
}
