# Runs the fuzz test of the registered routines (test-fuzz.R) against the
# installed package, from the repository's root: make fuzz and CI run it,
# R CMD check and make test do not. Prints a closing line "N passed, N
# failed" and exits non-zero when anything failed. FUZZ_WORKERS and
# VARNHOLT_TEST_CORES bound its child processes (test-fuzz.R).
Sys.setenv(NOT_CRAN = "true")
library(testthat)
library(Varnholt)

results <- test_dir(
  "tools/fuzz",
  package = "Varnholt",
  load_package = "installed",
  stop_on_failure = FALSE,
  reporter = ProgressReporter$new(show_praise = FALSE)
)
counts <- as.data.frame(results)
passed <- sum(counts$passed)
failed <- sum(counts$failed) + sum(counts$error)
cat(sprintf("\n%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
