# An R energy that fails, leaves or returns what is not one number in the
# middle of a samc() run: the error names the iteration and the state and
# carries the run so far, and nothing of the run stays behind.

test_that("an R energy that fails during the run raises an energy error that keeps the completed iterations", {
  box <- rbind(c(-3, 3), c(-3, 3))
  plain <- function(x) min(sum(x^2), 4)
  # Fails once, at its call number `at`, by raising an error or returning
  # one; samc() calls it at `init`, at the start of the run and once per
  # iteration, so call k + 2 is that of iteration k of the run.
  failing_at <- function(at, returns = FALSE) {
    calls <- 0
    function(x) {
      calls <<- calls + 1
      if (calls != at) return(plain(x))
      seen <<- x
      if (returns) simpleError("boom") else stop("boom")
    }
  }
  run <- function(energy, niter, start = NULL) {
    set.seed(21)
    samc(energy, box, partition = 0:4, niter = niter, thin = 3, start = start,
         trace_points = 50, progress = FALSE)
  }
  # The run to continue has the same energy function, one that never fails.
  first <- run(failing_at(Inf), 300)
  cases <- list(
    list(what = "new chain", start = NULL, at = 502, returns = FALSE, where = "at iteration 500"),
    list(what = "continuation", start = first, at = 202, returns = FALSE, where = "at iteration 500"),
    list(what = "returned condition", start = NULL, at = 12, returns = TRUE, where = "at iteration 10"),
    list(what = "first iteration", start = first, at = 3, returns = FALSE, where = "at iteration 301"),
    list(what = "start of a new chain", start = NULL, at = 2, returns = FALSE,
         where = "at the start of the run"),
    list(what = "start of a continuation", start = first, at = 2, returns = FALSE,
         where = "at the start of the run")
  )
  fields <- c("samples", "energy", "cell", "frequency", "theta", "moves", "state",
              "state_energy", "state_cell", "niter", "init")
  for (case in cases) {
    seen <- NULL
    cnd <- expect_error(run(failing_at(case$at, case$returns), 1000, case$start),
                        class = "varnholt_energy_error", info = case$what)
    expect_s3_class(cnd, "varnholt_error")
    expect_match(conditionMessage(cnd),
                 paste0("`energy` failed ", case$where, " in the state (x1 = ",
                        sprintf("%.6g", seen[1]), ", x2 = ", sprintf("%.6g", seen[2]), "): boom"),
                 fixed = TRUE, info = case$what)
    expect_identical(cnd$state, seen, info = case$what)
    expect_identical(conditionMessage(cnd$energy_error), "boom")
    done <- case$at - 3
    if (done <= 0) {
      expect_identical(cnd$run, case$start, info = case$what)
      next
    }
    # The run holds exactly what a run of the completed iterations gives,
    # and the trace's checkpoints of the full run up to them.
    expect_identical(cnd$iteration, done + 1 + if (is.null(case$start)) 0 else case$start$niter)
    completed <- run(failing_at(Inf), done, case$start)
    expect_identical(cnd$run[fields], completed[fields], info = case$what)
    full <- run(failing_at(Inf), 1000, case$start)
    before <- full$trace_iteration <= cnd$run$niter
    expect_identical(cnd$run$trace, full$trace[before, , drop = FALSE], info = case$what)
    expect_identical(cnd$run$trace_visits, full$trace_visits[before, , drop = FALSE])
    expect_identical(cnd$run$trace_iteration, full$trace_iteration[before])
    more <- update(cnd$run, niter = 30, progress = FALSE)
    expect_identical(more$niter, cnd$run$niter + 30L)
    expect_identical(more$samples[seq_len(nrow(cnd$run$samples)), ], cnd$run$samples)
  }
})

test_that("an R energy that jumps out of samc() to a restart or handler of its caller leaves cleanly", {
  box <- rbind(c(-3, 3), c(-3, 3))
  leaving_at <- function(at, leave) {
    calls <- 0
    function(x) {
      calls <<- calls + 1
      if (calls == at) leave()
      min(sum(x^2), 4)
    }
  }
  exits <- list(
    restart = function(f) withRestarts(samc(f, box, 0:4, niter = 100, progress = FALSE),
                                       out = function() "left"),
    handler = function(f) tryCatch(samc(f, box, 0:4, niter = 100, progress = FALSE),
                                   warning = function(w) "left")
  )
  leaves <- list(restart = function() invokeRestart("out"), handler = function() warning("leaving"))
  for (how in names(exits)) {
    set.seed(24)
    expect_identical(exits[[how]](leaving_at(40, leaves[[how]])), "left", label = how)
    expect_s3_class(samc(function(x) min(sum(x^2), 4), box, 0:4, niter = 50, progress = FALSE), "samc")
  }
})

test_that("an R energy that returns anything but one number during the run is refused with the state", {
  box <- rbind(c(-3, 3), c(-3, 3))
  # Plain values at init and at the start; from the third call on, the case.
  returning <- function(value) {
    calls <- 0
    function(x) {
      calls <<- calls + 1
      if (calls < 3) min(sum(x^2), 4) else value
    }
  }
  cases <- list(
    list(value = numeric(0), what = "a double vector of length 0"),
    list(value = c(1, 2), what = "a double vector of length 2"),
    list(value = NULL, what = "NULL")
  )
  for (case in cases) {
    set.seed(22)
    cnd <- expect_error(samc(returning(case$value), box, partition = 0:4,
                             niter = 100, progress = FALSE),
                        class = "varnholt_energy_error")
    expect_match(conditionMessage(cnd),
                 paste0("^`energy` failed at iteration 1 in the state \\(x1 = .*\\): ",
                        "`energy` must return one number, but returned ", case$what),
                 label = case$what)
  }
  # The registered sampler keeps summing the values it is given.
  set.seed(22)
  summed <- .Call("_Varnholt_exec_SAMC", function(x) c(0.5, 0.5), 2L, c(0, 2, 4),
                  box, 1, 10L, c(0.5, 0.5), 10, 1, c(1, 1), cbind(c(-Inf, -Inf), c(Inf, Inf)),
                  c(0, 0), PACKAGE = "Varnholt")
  expect_identical(dim(summed$samples), c(10L, 2L))
})
