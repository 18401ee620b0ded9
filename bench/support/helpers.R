# Shared set-up of the benchmarks: run from the repository root after
# `make install`, as `R_LIBS=build/lib Rscript bench/<name>.R`.
library(Varnholt)

# Compiles a C++ file with Rcpp and links it against the loaded library, as
# the tests do for their native helpers.
compile_against_varnholt <- function(file) {
  dll <- getLoadedDLLs()[["Varnholt"]][["path"]]
  Sys.setenv(PKG_LIBS = shQuote(dll))
  env <- new.env()
  Rcpp::sourceCpp(file, env = env)
  env
}

# Best elapsed time in seconds of reps evaluations of expr.
best_time <- function(expr, reps = 5) {
  expr <- substitute(expr)
  frame <- parent.frame()
  min(vapply(seq_len(reps), function(i) {
    system.time(eval(expr, frame), gcFirst = TRUE)[["elapsed"]]
  }, numeric(1)))
}
