# Ctrl-C during a long SAMC run (compiled or R energy), or a long RSA
# estimation: the run stops, and R goes on. The runs happen in a child R
# process, which gets SIGINT as a terminal would send
# it; each run would take many minutes if it were not interrupted.

# The package is loaded first, as this process has it (load_package_code()).
child_script <- '
slow <- samc_energy("
  SEXP energy(arma::vec x) {
    double s = 0;
    for (int k = 0; k < 20000; ++k) s += std::sin(x[0] + k);
    return Rcpp::wrap(arma::dot(x, x) + 0 * s);
  }
")
box <- rbind(c(-2, 2), c(-2, 2))
announce <- function(what) { cat(what, "\\n"); flush(stdout()) }
announce("ready samc")
r <- tryCatch(samc(slow, box, 0:8, niter = 1e7, thin = 1e6, progress = FALSE),
              interrupt = function(i) "interrupted")
announce(paste("samc", r))
slow_r <- function(x) { s <- 0; for (k in 1:200) s <- s + sin(x[1] + k); sum(x^2) + 0 * s }
announce("ready samc-r")
r <- tryCatch(samc(slow_r, box, 0:8, niter = 1e7, thin = 1e6, progress = FALSE),
              interrupt = function(i) "interrupted")
announce(paste("samc-r", r))
announce("ready registered")
r <- tryCatch(.Call("_Varnholt_exec_samcfast_type0", slow$pointer, 2L, as.double(0:8),
                    box, 1, 10000000L, rep(1 / 8, 8), 200, 1, c(0.4, 0.4),
                    cbind(rep(-Inf, 8), rep(Inf, 8)), c(0, 0), PACKAGE = "Varnholt"),
              interrupt = function(i) "interrupted")
announce(paste("registered", r))
set.seed(1)
n <- 2000
sites <- c(runif(n), runif(n), rnorm(n), rnorm(n))
announce("ready rsa")
r <- tryCatch(.Call("_Varnholt_RSAarma", sites, 4L, n, 300L, 10L, 1000000L, 0L,
                    PACKAGE = "Varnholt"),
              interrupt = function(i) "interrupted")
announce(paste("rsa", r))
announce(paste("answer", 1 + 1))
'

# Waits until the child's output holds `line`, for at most `patience`
# seconds (a bound far beyond any run that was stopped, not a speed test);
# fails at once, with the child's output, when the child has ended.
wait_for_line <- function(child, out, line, patience = 300) {
  has_line <- function() file.exists(out) && line %in% trimws(readLines(out, warn = FALSE))
  for (k in seq_len(patience * 10)) {
    if (has_line()) return(TRUE)
    if (!child$is_alive()) {
      if (has_line()) return(TRUE)
      stop(sprintf("the child R process ended (exit status %s) before it printed \"%s\":\n%s",
                   child$get_exit_status(), line, paste(readLines(out, warn = FALSE), collapse = "\n")),
           call. = FALSE)
    }
    Sys.sleep(0.1)
  }
  FALSE
}

test_that("an interrupt stops a long native run, and R answers after", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  writeLines(c(load_package_code(), child_script), script)
  child <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
                                 stdout = out, stderr = "2>&1",
                                 env = c("current", child_env()), cleanup = TRUE)
  on.exit(child$kill(), add = TRUE)

  for (run in c("samc", "samc-r", "registered", "rsa")) {
    expect_true(wait_for_line(child, out, paste("ready", run)), label = paste(run, "started"))
    Sys.sleep(1)
    child$signal(tools::SIGINT)
    expect_true(wait_for_line(child, out, paste(run, "interrupted")),
                label = paste(run, "interrupted"))
  }
  expect_true(wait_for_line(child, out, "answer 2"), label = paste(readLines(out), collapse = "\n"))
})

test_that("the wait for the child gives up as soon as the child ends", {
  skip_if_not_installed("processx")
  out <- tempfile()
  child <- processx::process$new(file.path(R.home("bin"), "Rscript"),
                                 c("-e", "cat('starting\\n'); quit(status = 3)"),
                                 stdout = out, stderr = "2>&1", cleanup = TRUE)
  on.exit(child$kill(), add = TRUE)
  expect_error(wait_for_line(child, out, "ready samc"),
               "ended \\(exit status 3\\) before it printed \"ready samc\":\nstarting")
})

# The state of process `pid` ("R" running, "S" sleeping, "Z" ended and not
# yet reaped, ...), from /proc; NA when there is no such process.
process_state <- function(pid) {
  line <- suppressWarnings(tryCatch(readLines(sprintf("/proc/%d/stat", pid), n = 1L),
                                    error = function(e) NA_character_))
  if (length(line) == 0 || is.na(line)) return(NA_character_)
  strsplit(sub("^.*\\) ", "", line), " ", fixed = TRUE)[[1]][1]
}

# Polls, every tenth of a second for at most `patience` seconds (a bound far
# beyond what the condition needs, not a speed test), until `condition()`.
eventually <- function(condition, patience = 60) {
  for (k in seq_len(patience * 10)) {
    if (condition()) return(TRUE)
    Sys.sleep(0.1)
  }
  condition()
}

test_that("an interrupt of chains on parallel workers ends their runs, and the plan works on", {
  skip_on_os("windows")
  skip_on_cran()
  skip_if_not_installed("processx")
  skip_if_not_installed("future.apply")
  skip_if(!dir.exists("/proc/self"), "the test reads the workers' state from /proc")
  skip_if(nzchar(Sys.getenv("VARNHOLT_CHILD_PRELOAD")), "workers cannot load a sanitized build")
  skip_if(test_cores(2) < 2, "the tests may use one core only")
  # Two chains of a slow R energy on two workers, each of which would run
  # for hours; the child learns its workers' ids before.
  script_lines <- c(load_package_code(), sprintf('
future::plan(future::multisession, workers = 2, rscript_libs = .libPaths(),
             rscript_startup = %s)
announce <- function(what) { cat(what, "\\n"); flush(stdout()) }
workers <- future.apply::future_sapply(1:2, function(i) Sys.getpid())
announce(paste("workers", paste(workers, collapse = " ")))
slow_r <- function(x) { s <- 0; for (k in 1:2000) s <- s + sin(x[1] + k); sum(x^2) + 0 * s }
box <- rbind(c(-2, 2), c(-2, 2))
announce("ready chains")
r <- tryCatch(samc(slow_r, box, 0:8, niter = 1e7, thin = 1e6, chains = 2),
              interrupt = function(i) "interrupted")
announce(paste("chains", r))
fits <- suppressWarnings(samc(function(x) sum(x^2), box, 0:8, niter = 2000, chains = 2))
announce(paste("again", class(fits)[1], length(fits$chains)))
r <- tryCatch({
  announce("ready early")
  samc(slow_r, box, 0:8, niter = 1e7, thin = 1e6, chains = 2)
}, interrupt = function(i) "interrupted")
announce(paste("early", r))
fits <- suppressWarnings(samc(function(x) sum(x^2), box, 0:8, niter = 2000, chains = 2))
announce(paste("after early", class(fits)[1], length(fits$chains)))
', deparse(load_package_code())))
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  writeLines(script_lines, script)
  child <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
                                 stdout = out, stderr = "2>&1",
                                 env = c("current", child_env()), cleanup = TRUE)
  # The child and every process it started, its workers among them.
  on.exit(child$kill_tree(), add = TRUE)

  expect_true(wait_for_line(child, out, "ready chains"), label = "the chains started")
  line <- grep("^workers ", trimws(readLines(out)), value = TRUE)
  workers <- as.integer(strsplit(line, " ")[[1]][-1])
  expect_length(unique(workers), 2)
  running <- function() vapply(workers, process_state, "") %in% "R"
  expect_true(eventually(function() all(running())), label = "both workers run a chain")
  child$signal(tools::SIGINT)
  expect_true(wait_for_line(child, out, "chains interrupted"), label = "the chains interrupted")
  ended <- function() all(vapply(workers, process_state, "") %in% c(NA, "Z"))
  expect_true(eventually(ended), label = "the workers of the interrupted chains ended")
  expect_true(wait_for_line(child, out, "again samc_chains 2", patience = 120),
              label = paste(readLines(out), collapse = "\n"))
  # At once, while the futures are sent or the workers begin their chains:
  # a worker sent its future but not yet running its chain must neither
  # start it nor answer the next call's futures.
  expect_true(wait_for_line(child, out, "ready early"), label = "the early chains started")
  child$signal(tools::SIGINT)
  expect_true(wait_for_line(child, out, "early interrupted"), label = "the early chains interrupted")
  expect_true(wait_for_line(child, out, "after early samc_chains 2", patience = 120),
              label = paste(readLines(out), collapse = "\n"))
})
