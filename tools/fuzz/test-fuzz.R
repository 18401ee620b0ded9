# Every routine, every argument, values of every kind: each call returns a
# well-formed result or raises an R error, in child processes so that a
# crash or a hang is seen. make fuzz runs this folder through
# tools/run-tests.R (TEST_DIR=tools/fuzz), with the harness and the
# test suite's helpers it needs (helper-fuzz.R).
skip_if_not_installed("processx")

# The fuzz test's child processes: FUZZ_WORKERS of them, at most eight by
# default, and never more than test_cores() allows.
fuzz_workers <- function() {
  given <- Sys.getenv("FUZZ_WORKERS")
  wanted <- if (nzchar(given)) suppressWarnings(as.integer(given)) else 8L
  if (is.na(wanted) || wanted < 1) {
    stop("FUZZ_WORKERS must be a positive whole number, not \"", given, "\"")
  }
  test_cores(wanted)
}

test_that("no argument crashes, hangs, corrupts or goes unreported", {
  fuzz_dir <- normalizePath(test_path("."))
  cache_dir <- file.path(tempdir(), "fuzz-cache")
  energies <- fuzz_compile_energies(file.path(fuzz_dir, "native-fuzz.cpp"), cache_dir)
  cases <- fuzz_cases(energies)
  labels <- vapply(cases, `[[`, "", "label")
  workers <- fuzz_workers()
  rows <- fuzz_run(length(cases), fuzz_dir, cache_dir, workers = workers)
  # Counted by the system, not by the harness's own book-keeping.
  expect_lte(attr(rows, "most_children"), workers)

  expect_identical(sort(rows$index), seq_along(cases))
  bad <- rows[nzchar(rows$problems), ]
  report <- sprintf("%s: %s (message: %s)", labels[bad$index], bad$problems, bad$message)
  expect(length(report) == 0, paste(c(sprintf("%d faulty calls:", length(report)), report),
                                    collapse = "\n"))
  entries <- vapply(cases, `[[`, "", "entry")
  kinds <- unique(sub("^[^ ]+ ([^ ]+ )?", "", labels[!grepl(" mixed ", labels)]))
  outcome <- table(rows$kind)
  cat(sprintf("\nfuzz: %d calls of %d kinds to %d routines: %s\n",
              nrow(rows), length(kinds), length(unique(entries)),
              paste(names(outcome), outcome, sep = " ", collapse = ", ")))
})

test_that("a call that never returns is killed and reported as a hang", {
  fuzz_dir <- normalizePath(test_path("."))
  cache_dir <- file.path(tempdir(), "fuzz-cache")
  rows <- fuzz_run(1L, fuzz_dir, cache_dir, workers = 1L, hang_limit = 5, set = "hang")
  expect_identical(rows$index, 1L)
  expect_identical(rows$kind, "hang")
})

test_that("under R CMD check's core limit at most two workers run at once", {
  withr::local_envvar(c("_R_CHECK_LIMIT_CORES_" = "TRUE", VARNHOLT_TEST_CORES = "8",
                        FUZZ_WORKERS = "8"))
  fuzz_dir <- normalizePath(test_path("."))
  cache_dir <- file.path(tempdir(), "fuzz-cache")
  workers <- fuzz_workers()
  expect_identical(workers, 2L)
  rows <- fuzz_run(6L, fuzz_dir, cache_dir, workers = workers)
  expect_identical(rows$index, 1:6)
  # The count sees the workers, and never more than two of them.
  expect_gte(attr(rows, "most_children"), 1L)
  expect_lte(attr(rows, "most_children"), 2L)
})
