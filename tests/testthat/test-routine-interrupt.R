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
