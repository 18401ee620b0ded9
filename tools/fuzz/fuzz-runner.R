# The child R processes of the fuzz test: the compiled energies they share,
# and the parent's watch over them (crashes, hangs).

# The compiled energies of native-fuzz.cpp, built once into cache_dir and
# reused by every child process. sourceCpp() rewrites the cache's index even
# when it finds the build there, so the children take turns: a directory
# made atomically serves as the lock (given up after a minute, so that a
# child that died holding it cannot stall the others).
fuzz_compile_energies <- function(file, cache_dir) {
  dir.create(cache_dir, showWarnings = FALSE, recursive = TRUE)
  lock <- file.path(cache_dir, "lock")
  for (k in 1:1200) {
    if (dir.create(lock, showWarnings = FALSE)) break
    Sys.sleep(0.05)
  }
  on.exit(unlink(lock, recursive = TRUE))
  source_native(file, cache_dir)
}

# The test suite's directory, whose helpers the harness uses (samc_args(),
# source_native(), running_children()), seen from this directory.
fuzz_tests_dir <- function(fuzz_dir) {
  normalizePath(file.path(fuzz_dir, "..", "..", "tests", "testthat"))
}

# Starts a child R process on the calls `todo` (indices into the cases that
# fuzz_case_sets[[set]] builds), as a child of this process: it sees the
# child's end at once, and the test can count its children. Under the
# sanitizers the child gets their runtime preloaded, as the parent had it.
fuzz_start <- function(fuzz_dir, todo, cache_dir, set = "all") {
  progress <- tempfile("fuzz-progress")
  writeLines(as.character(todo), paste0(progress, ".todo"))
  preload <- Sys.getenv("VARNHOLT_CHILD_PRELOAD")
  env <- c("current", R_LIBS = paste(normalizePath(.libPaths()), collapse = .Platform$path.sep),
           if (nzchar(preload)) c(LD_PRELOAD = preload))
  process <- processx::process$new(
    file.path(R.home("bin"), "Rscript"),
    c(file.path(fuzz_dir, "worker.R"), fuzz_dir, paste0(progress, ".todo"), progress,
      cache_dir, set, getNamespaceInfo("Varnholt", "path")),
    stdout = paste0(progress, ".out"), stderr = "2>&1", env = env, cleanup = TRUE
  )
  list(process = process, todo = todo, progress = progress, seen = 0L, changed = Sys.time())
}

fuzz_read_progress <- function(progress) {
  if (!file.exists(progress)) return(character())
  readLines(progress, warn = FALSE)
}

# Runs calls 1..n of a case set in `workers` child processes, dealt out in
# turn. A child that dies in a call is recorded as a crash of that call, one
# that stays in one call for hang_limit seconds as a hang (and is killed);
# either way a new child goes on with the next call. The limits only tell a
# call that never ends from a slow one, so they are far beyond what any call
# takes on a loaded machine: a child that has not begun its first call after
# start_limit seconds (loading the package and the compiled energies) is
# reported as one that never started. Returns one row per call, with the
# attribute "most_children": the most child processes of this one that ran
# at once, as the system counts them.
fuzz_run <- function(n, fuzz_dir, cache_dir, workers = 4, hang_limit = 300,
                     start_limit = 600, set = "all") {
  start <- function(todo) fuzz_start(fuzz_dir, todo, cache_dir, set)
  running <- lapply(split(seq_len(n), (seq_len(n) - 1) %% workers), start)
  records <- list()
  failed_calls <- list()
  most_children <- 0L
  finish <- function(w, crashed_at = NULL, why = NULL) {
    lines <- fuzz_read_progress(w$progress)
    done <- grep("^D\t", lines, value = TRUE)
    records[[length(records) + 1]] <<- done
    if (!is.null(crashed_at)) {
      failed_calls[[length(failed_calls) + 1]] <<- c(crashed_at, why,
        paste(utils::tail(readLines(paste0(w$progress, ".out"), warn = FALSE), 20), collapse = "\n"))
    }
  }
  while (length(running) > 0) {
    Sys.sleep(0.2)
    most_children <- max(most_children, running_children())
    still <- list()
    for (w in running) {
      lines <- fuzz_read_progress(w$progress)
      if (length(lines) != w$seen) {
        w$seen <- length(lines)
        w$changed <- Sys.time()
      }
      started <- sub("^S ", "", grep("^S ", lines, value = TRUE))
      finished <- sub("^D\t([0-9]+)\t.*", "\\1", grep("^D\t", lines, value = TRUE))
      open_call <- setdiff(started, finished)
      if ("END" %in% lines) {
        finish(w)
        next
      }
      alive <- w$process$is_alive()
      quiet <- difftime(Sys.time(), w$changed, units = "secs")
      stuck <- quiet > if (length(open_call) > 0) hang_limit else start_limit
      if (alive && !stuck) {
        still[[length(still) + 1]] <- w
        next
      }
      if (alive) w$process$kill()
      Sys.sleep(0.1)
      lines <- fuzz_read_progress(w$progress)
      if ("END" %in% lines) {
        finish(w)
        next
      }
      if (length(open_call) == 0) stop("a fuzz worker ended outside a call: ",
                                       paste(readLines(paste0(w$progress, ".out")), collapse = "\n"))
      at <- as.integer(open_call[1])
      finish(w, at, if (alive) "hang" else "crash")
      rest <- w$todo[seq_along(w$todo) > match(at, w$todo)]
      if (length(rest) > 0) still[[length(still) + 1]] <- start(rest)
    }
    running <- still
  }
  fields <- strsplit(unlist(records), "\t", fixed = TRUE)
  rows <- data.frame(
    index = as.integer(vapply(fields, `[`, "", 2)),
    kind = vapply(fields, `[`, "", 3),
    elapsed = as.numeric(vapply(fields, `[`, "", 4)),
    problems = vapply(fields, function(f) if (length(f) >= 5) f[5] else "", ""),
    message = vapply(fields, function(f) if (length(f) >= 6) f[6] else NA_character_, ""),
    stringsAsFactors = FALSE
  )
  for (f in failed_calls) {
    rows <- rbind(rows, data.frame(index = as.integer(f[1]), kind = f[2], elapsed = NA,
                                   problems = paste(f[2], "\n", f[3]), message = NA_character_))
  }
  rows <- rows[order(rows$index), ]
  attr(rows, "most_children") <- most_children
  rows
}
