# The routine behind samc(), _Varnholt_samc_run, called directly: its counts
# of kept states and checkpoints at the edge of a double's whole numbers, and
# the protection of its result, and the list of settings it takes.

# The settings of a run of sum(x^2) on [-2, 2]^2 in eight cells.
run_request <- function(niter, first, thin, trace_points) {
  list(func = function(x) sum(x^2), kind = 0L, data = NULL, partition = 0:8,
       domain = cbind(c(-2, -2), c(2, 2)), tau = 1, niter = niter,
       vecpi = rep(1 / 8, 8), t0 = 10, xi = 0.6, stepsize = c(0.5, 0.5),
       trange = cbind(rep(-Inf, 8), rep(Inf, 8)), init = c(0, 0),
       theta = rep(0, 8), first_iteration = first, thin = thin,
       trace_points = trace_points, progress = FALSE, names = c("x1", "x2"),
       adapt = NULL, population = 0, threads = 1)
}

test_that("the settings are one list of named elements, in their order", {
  good <- run_request(niter = 5, first = 0, thin = 1, trace_points = 2)
  cases <- list(
    list(request = unname(good), message = "`request` must name its element 1 `func`"),
    list(request = good[-3], message = "`request` must be a list of the run's 22 settings"),
    list(request = good[c(1:7, 9, 8, 10:22)], message = "`request` must name its element 8 `vecpi`"),
    list(request = unlist(good[2:22]), message = "`request` must be a list of the run's 22 settings")
  )
  for (case in cases) {
    expect_error(.Call("_Varnholt_samc_run", case$request, PACKAGE = "Varnholt"),
                 case$message, fixed = TRUE)
  }
  expect_identical(nrow(.Call("_Varnholt_samc_run", good, PACKAGE = "Varnholt")$samples), 5L)
})

test_that("the kept states and checkpoints are counted exactly at iteration counts near 2^53", {
  run_from <- function(first, thin, niter = 10) {
    .Call("_Varnholt_samc_run", run_request(niter = niter, first = first, thin = thin,
                                           trace_points = 7), PACKAGE = "Varnholt")
  }
  for (case in list(c(2^53 - 10, 3), c(2^53 - 10, 7), c(2^53 - 11, 1), c(2^52 + 1, 2))) {
    first <- case[1]
    thin <- case[2]
    res <- run_from(first, thin)
    expect_identical(nrow(res$samples), as.integer((first + 10) %/% thin - first %/% thin),
                     label = paste(first, thin))
    expect_identical(res$trace_iteration, first + ceiling(10 * (1:7) / 7))
  }
})

test_that("the result stays protected until the routine has returned", {
  # The routine's last allocation is the one that writes .Random.seed back.
  # A collection forced at each of the call's last allocations in turn
  # (gctorture2(gap, wait) forces one at the wait-th allocation from now)
  # would free a result left unprotected there; the lists allocated next
  # then take its memory, and the result no longer equals that of a call
  # without the collection.
  run <- function() {
    .Call("_Varnholt_samc_run", run_request(niter = 0, first = 0, thin = 1,
                                           trace_points = 3), PACKAGE = "Varnholt")
  }
  # A file with R's report of its collections during a call of run() with
  # one forced at the w-th allocation, and a line written once it returned.
  reported <- function(w) {
    path <- tempfile()
    con <- file(path, open = "w")
    sink(con, type = "message")
    old <- gcinfo(TRUE)
    on.exit({
      gctorture2(0)
      gcinfo(old)
      sink(type = "message")
      close(con)
    })
    gctorture2(1e8, w)
    run()
    cat("returned\n", file = stderr())
    path
  }
  # Whether that collection fell before run() returned: its report, in
  # whatever language, comes first.
  collects_within <- function(w) {
    path <- reported(w)
    on.exit(unlink(path))
    isTRUE(match("returned", readLines(path)) > 1)
  }
  last <- 1
  beyond <- 2
  while (collects_within(beyond)) {
    last <- beyond
    beyond <- 2 * beyond
  }
  while (beyond - last > 1) {
    mid <- (last + beyond) %/% 2
    if (collects_within(mid)) last <- mid else beyond <- mid
  }
  # Each call below is made as in reported(), so that the allocations are
  # counted alike.
  set.seed(1)
  wanted <- run()
  for (w in max(1, last - 200):last) {
    set.seed(1)
    gctorture2(1e8, w)
    res <- run()
    gctorture2(0)
    reuse <- lapply(1:20, function(i) as.list(as.double(1:11)))
    expect_identical(res, wanted, label = paste("result with a collection at allocation", w))
  }
})

