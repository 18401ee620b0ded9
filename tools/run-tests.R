# Runs the test suite against the installed package and prints a closing
# line "N passed, N failed"; exits non-zero when anything failed. TEST_FILTER
# selects test files by a pattern of their names, TEST_EXCLUDE leaves out
# those that match it; TEST_DIR=tools/fuzz runs the fuzz test instead (make
# fuzz). Snapshot tests run here (R CMD check skips them).
Sys.setenv(NOT_CRAN = "true")
library(testthat)
library(Varnholt)

filter <- Sys.getenv("TEST_FILTER", unset = NA)
exclude <- Sys.getenv("TEST_EXCLUDE", unset = NA)
results <- test_dir(
  Sys.getenv("TEST_DIR", "tests/testthat"),
  package = "Varnholt",
  load_package = "installed",
  filter = if (!is.na(exclude)) exclude else if (is.na(filter)) NULL else filter,
  invert = !is.na(exclude),
  stop_on_failure = FALSE,
  reporter = ProgressReporter$new(show_praise = FALSE)
)
counts <- as.data.frame(results)
passed <- sum(counts$passed)
failed <- sum(counts$failed) + sum(counts$error)
cat(sprintf("\n%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
