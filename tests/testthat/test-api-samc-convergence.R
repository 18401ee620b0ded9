test_that("a run that converged gives no warning and says so", {
  local_convergence_warnings()
  expect_no_warning(fit <- capped_run(1, niter = 20000))
  check <- samc_convergence(fit)
  expect_true(check$converged)
  expect_true(all(check$cells$ok))
  expect_match(paste(capture.output(summary(fit)), collapse = "\n"),
               "converged: every cell within 20%")
})

test_that("a run too short to converge warns once, naming the cells", {
  local_convergence_warnings()
  # Thirty iterations from the centre: the chain cannot yet spend a quarter
  # of its time in every cell.
  warnings <- list()
  fit <- withCallingHandlers(
    capped_run(1, niter = 30),
    warning = function(w) {
      warnings[[length(warnings) + 1]] <<- w
      invokeRestart("muffleWarning")
    })
  expect_length(warnings, 1)
  expect_s3_class(warnings[[1]], "samc_convergence_warning")
  check <- samc_convergence(fit)
  expect_false(check$converged)
  failing <- c(check$unvisited, check$off)
  expect_gt(length(failing), 0)
  for (label in failing) {
    expect_match(conditionMessage(warnings[[1]]), label, fixed = TRUE)
  }
  expect_match(paste(capture.output(summary(fit)), collapse = "\n"),
               failing[1], fixed = TRUE)
})

test_that("the check flags a cell never visited and a cell off its share", {
  local_convergence_warnings()
  # Two cells that no state reaches: the energy is capped at 4.
  expect_warning(
    fit <- capped_run(2, niter = 5000, partition = 0:6),
    "never visited: [4, 5], [5, 6]", fixed = TRUE
  )
  expect_identical(samc_convergence(fit)$unvisited, Varnholt:::cell_labels(0:6)[5:6])
  # A share off by more than the tolerance in the second half only: the
  # first half does not count. (Judged on the kept states: the visits'
  # trace, which would count the run's own visits, is taken away.)
  fit <- suppressWarnings(capped_run(3, niter = 4000))
  fit$trace_visits <- NULL
  late <- seq_along(fit$cell) > 2000
  fit$cell[late] <- 1L
  check <- samc_convergence(fit)
  expect_identical(check$off, Varnholt:::cell_labels(0:4))
  fit$cell[!late] <- 1L
  fit$cell[late] <- rep(1:4, length.out = sum(late))
  expect_true(samc_convergence(fit)$converged)
  expect_error(samc_convergence(fit, tolerance = 0), "`tolerance`")
  expect_error(samc_convergence(list()), "`x`")
})

test_that("a thinned run is judged on the visits of all its iterations", {
  local_convergence_warnings()
  # The same chain kept whole and thinned to ten states: the five kept in
  # the second half cannot show four shares of 25% within 20%, but the run
  # counted the visits of every iteration.
  full <- capped_run(1, niter = 20000)
  expect_no_warning(thinned <- capped_run(1, niter = 20000, thin = 2000))
  late_shares <- function(run, after) {
    tabulate(run$cell[(after + 1):run$niter], 4) / (run$niter - after)
  }
  # The last of the 200 checkpoints at or before iteration 10,000.
  expect_identical(max(thinned$trace_iteration[thinned$trace_iteration <= 10000]), 10000)
  expect_equal(samc_convergence(thinned)$cells$share, late_shares(full, 10000))
  expect_identical(thinned$trace_visits[200, ], thinned$frequency)
  # A continuation counts on from the visits of the run it continues; the
  # joined run's middle falls after the checkpoint of iteration 9,960.
  start <- suppressWarnings(capped_run(1, niter = 12000, thin = 2000))
  joined <- update(start, niter = 8000, progress = FALSE)
  expect_identical(joined$trace_visits[400, ], full$frequency)
  expect_equal(samc_convergence(joined)$cells$share, late_shares(full, 9960))
})

test_that("a thinned run without a trace counts its kept states after the middle", {
  local_convergence_warnings()
  # Kept states are those of iterations 4, 8, ..., 4000; the 501st is the
  # first after iteration 2000.
  fit <- suppressWarnings(capped_run(3, niter = 4000, thin = 4, trace_points = 0))
  expect_length(fit$cell, 1000)
  fit$cell[] <- rep(1:4, length.out = 1000)
  fit$cell[501:1000] <- 2L
  expect_identical(samc_convergence(fit)$cells$share, c(0, 1, 0, 0))
  fit$cell[500] <- 1L
  fit$cell[501] <- 3L
  expect_equal(samc_convergence(fit)$cells$share, c(0, 499, 1, 0) / 500)
})

test_that("the cell counter counts a slice and skips values outside the cells", {
  count <- function(cell, from, cells) Varnholt:::count_cells(cell, from, cells)
  expect_identical(count(c(1L, 2L, 2L, 3L), 1, 3), c(1, 2, 1))
  expect_identical(count(c(1L, 2L, 2L, 3L), 3, 3), c(0, 1, 1))
  expect_identical(count(c(1L, 2L), 3, 2), c(0, 0))
  expect_identical(count(c(0L, NA, 5L, 2L), 1, 2), c(0, 1))
  expect_error(count(c(1, 2), 1, 2), "`cell` must be an integer vector")
  expect_error(count(1L, 0, 2), "`from`")
  expect_error(count(1L, 1, -1), "`cells`")
})

test_that("plot() takes the scatter's graphical arguments and draws the trace", {
  fit <- capped_run(5, niter = 2000)
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit({
    grDevices::dev.off()
    unlink(path)
  })
  expect_no_error(plot(fit, col = "red", pch = 1, cex = 0.5, main = "States"))
  # A run on one coordinate, and one with many cells (drawn as points).
  set.seed(1)
  many <- suppressWarnings(samc(function(x) x^2, domain = c(0, 2),
                                partition = seq(0, 4, length.out = 81),
                                niter = 2000))
  expect_no_error(plot(many))
})
