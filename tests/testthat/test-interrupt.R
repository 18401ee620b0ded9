# Ctrl-C during a long SAMC run (compiled or R energy), or a long RSA
# estimation: the run stops, and R goes on. The runs happen in a child R
# process, which gets SIGINT as a terminal would send
# it; each run would take many minutes if it were not interrupted.

child_script <- '
library(Varnholt)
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
# seconds (a bound far beyond any run that was stopped, not a speed test).
wait_for_line <- function(out, line, patience = 300) {
  for (k in seq_len(patience * 10)) {
    if (file.exists(out) && line %in% trimws(readLines(out, warn = FALSE))) return(TRUE)
    Sys.sleep(0.1)
  }
  FALSE
}

test_that("an interrupt stops a long native run, and R answers after", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  pid_file <- tempfile()
  writeLines(child_script, script)
  libs <- paste(normalizePath(.libPaths()), collapse = ":")
  rscript <- file.path(R.home("bin"), "Rscript")
  # Under the sanitizers the child gets their runtime preloaded, as the
  # parent had it.
  preload <- Sys.getenv("VARNHOLT_CHILD_PRELOAD")
  command <- paste("echo $$ >", shQuote(pid_file), "; exec env",
                   paste0("R_LIBS=", shQuote(libs)),
                   if (nzchar(preload)) paste0("LD_PRELOAD=", shQuote(preload)),
                   shQuote(rscript), shQuote(script), ">", shQuote(out), "2>&1")
  file.create(pid_file)
  system2("bash", c("-c", shQuote(command)), wait = FALSE)
  for (k in 1:300) if (length(readLines(pid_file, warn = FALSE)) == 1) break else Sys.sleep(0.1)
  pid <- as.integer(readLines(pid_file, warn = FALSE)[1])
  expect_false(is.na(pid))
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)

  for (run in c("samc", "samc-r", "registered", "rsa")) {
    expect_true(wait_for_line(out, paste("ready", run)), label = paste(run, "started"))
    Sys.sleep(1)
    tools::pskill(pid, tools::SIGINT)
    expect_true(wait_for_line(out, paste(run, "interrupted")),
                label = paste(run, "interrupted"))
  }
  expect_true(wait_for_line(out, "answer 2"), label = paste(readLines(out), collapse = "\n"))
})
