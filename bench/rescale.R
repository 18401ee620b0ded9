# Midpoint refinement of a 2000 x 2000 matrix in both directions: against
# the time of one copy of the output (the memory-bandwidth floor), natively
# and through the registered entry points; and refine_rows() and
# refine_cols() against the plain base R refinement (target: at least 3
# times faster).
source("bench/support/helpers.R")
native <- compile_against_varnholt("bench/support/rescale-timing.cpp")

set.seed(2024)
X <- matrix(runif(2000 * 2000), 2000)
reps <- 10

t <- native$time_native_rescale(X, reps)

hori2 <- getNativeSymbolInfo("_Varnholt_rescale_hori2", "Varnholt")
vert2 <- getNativeSymbolInfo("_Varnholt_rescale_vert2", "Varnholt")
wide <- matrix(runif(2000 * 3999), 2000)
tall <- matrix(runif(3999 * 2000), 3999)
duplicate <- function(m) {
  m[1] <- 0  # forces R to copy m
  m
}
r_hori <- elapsed_time(.Call(hori2, X), reps)
r_vert <- elapsed_time(.Call(vert2, X), reps)
r_copy_wide <- elapsed_time(duplicate(wide), reps)
r_copy_tall <- elapsed_time(duplicate(tall), reps)

report <- function(label, took, copy) {
  cat(sprintf("  %-22s %7.1f ms   copy %7.1f ms   ratio %4.2f (target <= 3)\n",
              label, 1000 * took, 1000 * copy, took / copy))
}
cat("refinement of a 2000 x 2000 matrix, best of", reps, "\n")
cat("native (by-value argument, arma::mat result):\n")
report("rescale_hori2", t[["hori2"]], t[["copy_wide"]])
report("rescale_vert2", t[["vert2"]], t[["copy_tall"]])
cat("from R through the entry points (conversion and wrap included):\n")
report("_Varnholt_rescale_hori2", r_hori, r_copy_wide)
report("_Varnholt_rescale_vert2", r_vert, r_copy_tall)

# refine_rows() and refine_cols() against base R, in alternating pairs: the
# base R refinement fills a new matrix with the columns (rows) of x and the
# means of neighbouring ones.
base_refine_rows <- function(x) {
  n <- ncol(x)
  out <- matrix(0, nrow(x), 2 * n - 1)
  out[, seq(1, by = 2, length.out = n)] <- x
  out[, seq(2, by = 2, length.out = n - 1)] <- (x[, -n] + x[, -1]) / 2
  out
}
base_refine_cols <- function(x) {
  n <- nrow(x)
  out <- matrix(0, 2 * n - 1, ncol(x))
  out[seq(1, by = 2, length.out = n), ] <- x
  out[seq(2, by = 2, length.out = n - 1), ] <- (x[-n, ] + x[-1, ]) / 2
  out
}
stopifnot(identical(refine_rows(X), base_refine_rows(X)),
          identical(refine_cols(X), base_refine_cols(X)))

against_base <- function(label, package, base) {
  times <- vapply(seq_len(reps), function(i) {
    c(package = elapsed_time(package(X)), base = elapsed_time(base(X)))
  }, c(package = 0, base = 0))
  best <- apply(times, 1, min)
  cat(sprintf("  %-13s %7.1f ms   base R %7.1f ms   %5.1f times faster (target >= 3)\n",
              label, 1000 * best[["package"]], 1000 * best[["base"]],
              best[["base"]] / best[["package"]]))
}
cat("the R functions against base R, best of", reps, "alternating pairs:\n")
against_base("refine_rows()", refine_rows, base_refine_rows)
against_base("refine_cols()", refine_cols, base_refine_cols)
