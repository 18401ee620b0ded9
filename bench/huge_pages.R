# Whether the huge-page advice on large fresh outputs pays: the same calls
# with the advice and without it (VARNHOLT_NO_HUGE_PAGES set), side by side:
# refine_rows() and refine_cols() of a 3000 x 3000 matrix (outputs of
# 144 MB), which write their whole result at once.
#
# samc()'s kept output had the advice too, until this benchmark (as of
# commit a46a22b, which has the samc() case) measured a run that keeps
# every state (a compiled energy returning a double, d = 2, niter = 1e7,
# thin = 1: 280 MB written over the run) 1.40 times slower with it (median
# of 11 pairs; median times 1.65 s against 1.04 s; slower in 10 of the
# 11), where the refinements ran 6 times faster: the advice is kept for
# the refinements only.
#
# The advice is read once per process, so every timing runs in a fresh
# Rscript child; the children alternate, with and without, 7 pairs. Each
# child prints its best time of 5 calls of each refinement and the minor
# page faults a call took. The median of the pairs' ratios (with / without)
# is printed with the median and best times; below 1 the advice pays.
source("bench/support/helpers.R")

child <- tempfile(fileext = ".R")
writeLines(c(
  "suppressPackageStartupMessages(library(Varnholt))",
  "minor_faults <- function() as.numeric(strsplit(readLines('/proc/self/stat'), ' ')[[1]][10])",
  "timed <- function(f, reps) {",
  "  faults <- minor_faults()",
  "  t <- min(vapply(seq_len(reps), function(i) system.time(f(), gcFirst = TRUE)[['elapsed']], 0))",
  "  c(t, (minor_faults() - faults) / reps)",
  "}",
  "set.seed(1)",
  "X <- matrix(runif(3000 * 3000), 3000)",
  "cat(timed(function() refine_rows(X), 5), timed(function() refine_cols(X), 5), '\\n')"
), child)

rscript <- file.path(R.home("bin"), "Rscript")
run_child <- function(advice) {
  env <- if (advice) character() else "VARNHOLT_NO_HUGE_PAGES=1"
  out <- system2(rscript, child, stdout = TRUE, env = env)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}

pairs <- 7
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

labels <- c("refine_rows(), 3000 x 3000", "refine_cols(), 3000 x 3000")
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
