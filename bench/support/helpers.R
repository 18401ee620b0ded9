# Shared set-up of the benchmarks: run from the repository root after
# `make install`, as `R_LIBS=build/lib Rscript bench/<name>.R`.
library(Varnholt)

# The benchmarks time short runs on test energies, many of which end
# unconverged. samc() still checks every run, as for a user, but its
# warnings are muffled so that they do not bury the figures.
globalCallingHandlers(samc_convergence_warning = function(w) {
  invokeRestart("muffleWarning")
})

# Compiles a C++ file with Rcpp against the loaded package's headers, as
# the tests do for their native helpers; it reaches the library's routines
# through them.
compile_against_varnholt <- function(file) {
  env <- new.env()
  Varnholt:::with_package_headers(Rcpp::sourceCpp(file, env = env))
  env
}

# The timer of every benchmark: the elapsed seconds of evaluating expr in
# the caller's frame, each time after a garbage collection; with reps
# evaluations, the summary of their times (by default the best).
elapsed_time <- function(expr, reps = 1, summary = min) {
  expr <- substitute(expr)
  frame <- parent.frame()
  summary(vapply(seq_len(reps), function(i) {
    system.time(eval(expr, frame), gcFirst = TRUE)[["elapsed"]]
  }, numeric(1)))
}
