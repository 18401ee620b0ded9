# Each case changes the small problem of helper-routine-samc.R so that one
# check fails, and names the message and the class of the R error.
failures <- list(
  list(what = "start outside the partition range", args = list(init = c(0, 0), energy = seq(1, 8)),
       message = "* SAMC backend : Hxold is not within the partition range.", class = "Rcpp::exception"),
  list(what = "empty partition", args = list(energy = numeric(0)),
       message = "Mat::min(): object has no elements", class = "std::logic_error"),
  list(what = "one boundary only", args = list(energy = 0, init = c(0, 0)),
       message = "Mat::operator(): index out of bounds", class = "std::out_of_range"),
  list(what = "start in a cell beyond vecpi", args = list(init = c(1.5, 1.5), vecpi = c(0.5, 0.5)),
       message = "Mat::operator(): index out of bounds", class = "std::out_of_range"),
  list(what = "proposal above the top boundary", args = list(energy = c(0, 1, 2), vecpi = c(0.5, 0.5),
         trange = cbind(c(-100, -100), c(100, 100)), niter = 2000L),
       message = "Mat::operator(): index out of bounds", class = "std::out_of_range"),
  list(what = "state longer than nv", args = list(nv = 1L),
       message = "copy into submatrix: incompatible matrix dimensions: 1x1 and 1x2", class = "std::logic_error"),
  list(what = "trange with one column", args = list(trange = cbind(rep(-100, 8))),
       message = "Mat::col(): index out of bounds", class = "std::out_of_range"),
  list(what = "trange with too few rows", args = list(trange = cbind(rep(-100, 7), rep(100, 7))),
       message = "relational operator: incompatible matrix dimensions: 8x1 and 7x1", class = "std::logic_error"),
  list(what = "domain with one column", args = list(domain = cbind(c(2, 2))),
       message = "Mat::col(): index out of bounds", class = "std::out_of_range"),
  list(what = "domain with too many rows", args = list(domain = cbind(c(-2, -2, -2), c(2, 2, 2))),
       message = "relational operator: incompatible matrix dimensions: 2x1 and 3x1", class = "std::logic_error"),
  list(what = "stepsize shorter than the state", args = list(stepsize = 0.5),
       message = "Mat::operator(): index out of bounds", class = "std::out_of_range"),
  list(what = "energy function raising an error", args = list(func = function(x) stop("boom")),
       message = "Evaluation error: boom.", class = "Rcpp::eval_error"),
  list(what = "energy function returning an error condition", args = list(func = function(x) simpleError("made")),
       message = "Evaluation error: made.", class = "Rcpp::eval_error"),
  list(what = "energy function returning text", args = list(func = function(x) "low"),
       message = "Not compatible with requested type: [type=character; target=double].", class = "Rcpp::not_compatible"),
  list(what = "energy function returning NULL", args = list(func = function(x) NULL),
       message = "Not compatible with requested type: [type=NULL; target=double].", class = "Rcpp::not_compatible"),
  list(what = "negative niter", args = list(niter = -1L),
       message = "Mat::init(): requested size is too large", class = "std::logic_error"),
  list(what = "negative niter, one coordinate", args = list(niter = -5L, nv = 1L, init = 0, stepsize = 0.1,
         domain = cbind(-2, 2)),
       message = "arma::memory::acquire(): requested size is too large", class = "std::logic_error"),
  list(what = "negative niter, no coordinates", args = list(niter = -1L, nv = 0L),
       message = "Mat::init(): requested size is too large", class = "std::logic_error"),
  list(what = "negative nv", args = list(niter = 0L, nv = -1L),
       message = "Mat::init(): requested size is too large", class = "std::logic_error")
)

test_that("every failure raises its message as an R error of its class", {
  for (case in failures) {
    set.seed(1)
    err <- caught_error(exec_samc(do.call(samc_args, case$args)))
    expect_identical(err$message, case$message, info = case$what)
    expect_identical(err$class[1], case$class, info = case$what)
  }
})

test_that("the matrix library's errors are also printed on the error console", {
  err <- caught_error(exec_samc(samc_args(trange = cbind(rep(-100, 8)))))
  expect_match(err$printed, "error: Mat::col(): index out of bounds", fixed = TRUE)
  err <- caught_error(exec_samc(samc_args(niter = -1L)))
  expect_identical(trimws(err$printed), "error: Mat::init(): requested size is too large")
})

conversions <- list(
  list(what = "nv of length 2", args = list(nv = c(2L, 2L)),
       message = "Expecting a single value: [extent=2]."),
  list(what = "nv as text", args = list(nv = "two"),
       message = "Not compatible with requested type: [type=character; target=integer]."),
  list(what = "tau of length 0", args = list(tau = numeric(0)),
       message = "Expecting a single value: [extent=0]."),
  list(what = "energy as a list", args = list(energy = list(1, 2)),
       message = "Not compatible with requested type: [type=list; target=double]."),
  list(what = "domain without dimensions", args = list(domain = c(-2, -2, 2, 2)),
       message = "Not a matrix."),
  list(what = "trange without dimensions", args = list(trange = rep(0, 16)),
       message = "Not a matrix."),
  list(what = "stepsize as text", args = list(stepsize = c("a", "b")),
       message = "Not compatible with requested type: [type=character; target=double]."),
  list(what = "func not a function", args = list(func = 3),
       message = "Cannot convert object to a function: [type=double; target=CLOSXP, SPECIALSXP, or BUILTINSXP]."),
  # The first conversion in the fixed order is the one reported.
  list(what = "bad nv and bad energy", args = list(nv = c(1L, 2L), energy = "x"),
       message = "Expecting a single value: [extent=2]."),
  list(what = "bad func and bad stepsize", args = list(func = NULL, stepsize = list()),
       message = "Not compatible with requested type: [type=list; target=double]."),
  list(what = "bad stepsize and bad init", args = list(stepsize = "a", init = "b"),
       message = "Not compatible with requested type: [type=character; target=double]."),
  list(what = "bad init and bad trange", args = list(init = list(), trange = 1),
       message = "Not a matrix."),
  list(what = "bad xi and bad trange", args = list(xi = c(1, 2), trange = 1),
       message = "Expecting a single value: [extent=2].")
)

test_that("arguments that do not convert fail before anything runs", {
  for (case in conversions) {
    f <- scripted_energy(rep(0, 10))
    args <- do.call(samc_args, case$args)
    if (is.function(args$func)) args$func <- f
    set.seed(1)
    before <- .Random.seed
    err <- caught_error(exec_samc(args))
    expect_identical(err$message, case$message, info = case$what)
    expect_identical(energy_calls(f), 0, info = case$what)
    expect_identical(.Random.seed, before, info = case$what)
  }
})

test_that("draws made before a failure are consumed from R's stream", {
  # trange is first read after the proposal and acceptance draws of the first
  # iteration, so the failed run draws exactly what a one-iteration run does,
  # however many iterations it was asked for: none of the second proposal's.
  set.seed(11)
  exec_samc(samc_args(niter = 1L))
  after_one <- .Random.seed
  for (niter in c(1L, 5L)) {
    set.seed(11)
    caught_error(exec_samc(samc_args(niter = niter, trange = cbind(rep(0, 8)))))
    expect_identical(.Random.seed, after_one, info = niter)
  }
  expect_false(identical(after_one, {set.seed(11); .Random.seed}))
})

test_that("a proposal in a cell without a weight fails before its iteration's uniform is drawn", {
  # The third proposal lands in the last cell, to which vecpi gives no
  # weight: reading that weight fails, after the deviates of three proposals
  # and the uniforms of the two iterations before it.
  f <- scripted_energy(c(0.5, 0.5, 0.5, 7.5))
  set.seed(14)
  err <- caught_error(exec_samc(samc_args(
    func = f, niter = 10L, vecpi = rep(1 / 7, 7),
    trange = cbind(rep(-100, 7), rep(100, 7)))))
  expect_identical(err$message, "Mat::operator(): index out of bounds")
  expect_identical(energy_calls(f), 4)
  failed <- .Random.seed
  set.seed(14)
  for (i in 1:2) {
    ref_randn(2)
    runif(1)
  }
  ref_randn(2)
  expect_identical(failed, .Random.seed)
})

test_that("an error in the energy function after some iterations leaves R's stream advanced", {
  set.seed(12)
  start <- .Random.seed
  calls <- 0
  f <- function(x) {
    calls <<- calls + 1
    if (calls == 7) stop("late")
    1
  }
  err <- caught_error(exec_samc(samc_args(func = f)))
  expect_identical(err$message, "Evaluation error: late.")
  expect_identical(calls, 7)
  expect_false(identical(.Random.seed, start))
})

test_that("an interrupt in the energy function reaches R's interrupt handling", {
  interrupt <- structure(class = c("interrupt", "condition"), list())
  got <- tryCatch(
    exec_samc(samc_args(func = function(x) signalCondition(interrupt))),
    interrupt = function(i) "interrupted"
  )
  expect_identical(got, "interrupted")
})

test_that("a jump to a handler outside the run unwinds it cleanly", {
  # A warning caught by the caller's exiting handler leaves through the run.
  set.seed(13)
  start <- .Random.seed
  calls <- 0
  f <- function(x) {
    calls <<- calls + 1
    if (calls == 4) warning("leaving")
    1
  }
  got <- tryCatch(exec_samc(samc_args(func = f)), warning = conditionMessage)
  expect_identical(got, "leaving")
  expect_false(identical(.Random.seed, start))
  # The package still works afterwards.
  expect_named(exec_samc(samc_args(niter = 5L)), c("samples", "frequency", "theta"))
})

test_that("warnings from the energy function that nobody catches do not stop the run", {
  f <- function(x) {
    warning("noisy")
    sum(x^2)
  }
  warned <- 0
  res <- withCallingHandlers(
    exec_samc(samc_args(func = f, niter = 3L)),
    warning = function(w) {
      warned <<- warned + 1
      invokeRestart("muffleWarning")
    }
  )
  expect_identical(warned, 4)
  expect_equal(sum(res$frequency), 3)
})

test_that("under warn = 2 the coercion's warning fails the run as itself, the function's as an evaluation error", {
  old <- options(warn = 2)
  on.exit(options(old))
  # The fourth value is complex: the run fails in the third iteration.
  values <- list(1, 1, 1, 1 + 1i)
  f <- function(x) {
    value <- values[[1]]
    values <<- values[-1]
    value
  }
  err <- caught_error(exec_samc(samc_args(func = f)))
  expect_identical(err$message, "(converted from warning) imaginary parts discarded in coercion")
  expect_false(inherits(err, "Rcpp::eval_error"))
  err <- caught_error(exec_samc(samc_args(func = function(x) { warning("noisy"); 1 })))
  expect_identical(err$message, "Evaluation error: (converted from warning) noisy.")
  options(old)
  expect_named(exec_samc(samc_args(func = function(x) 1 + 0i, niter = 5L)),
               c("samples", "frequency", "theta"))
})

test_that("routines can only be reached through the routine table", {
  expect_error(.Call("exec_SAMC", PACKAGE = "Varnholt"))
  expect_error(.Call("R_init_Varnholt", PACKAGE = "Varnholt"))
})

test_that("a hand-made error condition whose message is not text still gives its message", {
  odd <- function(x) stop(structure(list(message = 42, call = NULL), class = c("error", "condition")))
  err <- caught_error(exec_samc(samc_args(func = odd)))
  expect_identical(err$message, "Evaluation error: 42.")
  empty <- function(x) stop(structure(list(message = character(0), call = NULL),
                                      class = c("error", "condition")))
  expect_identical(caught_error(exec_samc(samc_args(func = empty)))$message, "Evaluation error: .")
})
