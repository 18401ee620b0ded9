# Every routine, every argument, values of every kind: each call returns a
# well-formed result or raises an R error, in child processes so that a
# crash or a hang is seen. The harness lives in fuzz/, where testthat does
# not source it for every test file.
source(test_path("fuzz", "harness.R"), local = TRUE)

test_that("no argument crashes, hangs, corrupts or goes unreported", {
  test_dir <- normalizePath(test_path("."))
  cache_dir <- file.path(tempdir(), "fuzz-cache")
  energies <- fuzz_compile_energies(file.path(test_dir, "fuzz", "native-fuzz.cpp"), cache_dir)
  cases <- fuzz_cases(energies)
  labels <- vapply(cases, `[[`, "", "label")
  workers <- as.integer(Sys.getenv("FUZZ_WORKERS", min(8L, parallel::detectCores())))
  rows <- fuzz_run(length(cases), test_dir, cache_dir, workers = workers)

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
  succeed()
})

test_that("a call that never returns is killed and reported as a hang", {
  test_dir <- normalizePath(test_path("."))
  cache_dir <- file.path(tempdir(), "fuzz-cache")
  rows <- fuzz_run(1L, test_dir, cache_dir, workers = 1L, hang_limit = 5, set = "hang")
  expect_identical(rows$index, 1L)
  expect_identical(rows$kind, "hang")
})
