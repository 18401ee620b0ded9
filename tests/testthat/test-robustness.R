# Faults that the fuzz test (test-fuzz.R) found, one test each.
source(test_path("fuzz", "harness.R"), local = TRUE)
fuzz_energies <- compile_native(file.path("fuzz", "native-fuzz.cpp"))

run_type3 <- function(data, niter = 3L) {
  args <- c(list(fuzz_energies$fuzz_energy("list_length")), unname(samc_args(niter = niter)[-1]),
            list(data))
  do.call(.Call, c(list("_Varnholt_exec_samcfast_type3"), args, PACKAGE = "Varnholt"),
          quote = TRUE)
}

test_that("list data that is a call or a symbol is converted by as.list, not evaluated", {
  ran <- FALSE
  assign("fuzz_probe", function() ran <<- TRUE, envir = globalenv())
  on.exit(rm("fuzz_probe", envir = globalenv()))
  # as.list(quote(fuzz_probe())) has one element: the energy is 1 throughout.
  res <- run_type3(quote(fuzz_probe()))
  expect_false(ran)
  expect_identical(res$frequency, matrix(c(3, rep(0, 7)), 8, 1))
  # A call of two parts is a list of two.
  res <- run_type3(quote(f(x)))
  expect_identical(res$frequency, matrix(c(0, 3, rep(0, 6)), 8, 1))
  # A symbol is a list of one, whether or not it names an object.
  expect_identical(run_type3(quote(no_such_object))$frequency, matrix(c(3, rep(0, 7)), 8, 1))
  # Lists and objects that are not calls are converted as before.
  expect_identical(run_type3(list(1, 2, 3))$frequency, matrix(c(0, 0, 3, rep(0, 5)), 8, 1))
  expect_identical(run_type3(c(a = 1, b = 2))$frequency, matrix(c(0, 3, rep(0, 6)), 8, 1))
})

# Calls run_type3 with data that holds an environment and with the SAMC
# arguments changed as given, under options(warn = 2); returns the error and
# whether the environment was collected once nothing held it.
type3_under_warn2 <- function(energy, ...) {
  collected <- FALSE
  message <- local({
    env <- new.env()
    reg.finalizer(env, function(e) collected <<- TRUE)
    args <- c(list(fuzz_energies$fuzz_energy(energy)), unname(samc_args(...)[-1]), list(list(env)))
    old <- options(warn = 2)
    on.exit(options(old))
    err <- tryCatch(
      do.call(.Call, c(list("_Varnholt_exec_samcfast_type3"), args, PACKAGE = "Varnholt")),
      error = identity
    )
    conditionMessage(err)
  })
  gc()
  list(message = message, collected = collected)
}

test_that("a warning turned into an error releases what the call holds", {
  # The coercion of init warns after data was converted; the coercion of the
  # complex energy warns inside the run.
  cases <- list(
    list(energy = "type3", init = c(1i, 1i),
         message = "(converted from warning) imaginary parts discarded in coercion"),
    list(energy = "type3", niter = 1e10,
         message = "(converted from warning) NAs introduced by coercion to integer range"),
    list(energy = "complex_type3",
         message = "(converted from warning) imaginary parts discarded in coercion")
  )
  for (case in cases) {
    res <- do.call(type3_under_warn2, case[names(case) != "message"])
    expect_identical(res$message, case$message)
    expect_true(res$collected, info = case$message)
  }
  set.seed(3)
  expect_named(run_type3(list(1)), c("samples", "frequency", "theta"))
})

test_that("an R energy function that uses the generator continues the run's stream", {
  # A function that draws, and one that calls a routine of this library
  # (which opens the generator's scope itself), must neither restart the
  # run's stream nor repeat their own draws.
  drawn <- numeric()
  drawing <- function(x) {
    drawn <<- c(drawn, runif(1))
    sum(x^2)
  }
  nested <- function(x) sum(.Call("_Varnholt_rescale_hori2", matrix(x, 1), PACKAGE = "Varnholt")[, c(1, 3)]^2)
  set.seed(41)
  plain <- exec_samc(samc_args(niter = 50L))
  after_plain <- .Random.seed
  set.seed(41)
  expect_identical(exec_samc(samc_args(func = nested, niter = 50L)), plain)
  expect_identical(.Random.seed, after_plain)

  set.seed(41)
  stream <- runif(10000)
  set.seed(41)
  res <- exec_samc(samc_args(func = drawing, niter = 50L))
  expect_identical(sum(res$frequency), 50)
  # One stream: the function's 51 draws and the run's own (at least two
  # normals and one uniform per iteration) take distinct places in it.
  expect_identical(drawn, stream[match(drawn, stream)])
  expect_gte(fuzz_draws_made(stream, runif(4)), 51 + 50 * 3)
})

test_that("a hand-made error condition whose message is not text still gives its message", {
  odd <- function(x) stop(structure(list(message = 42, call = NULL), class = c("error", "condition")))
  err <- caught_error(exec_samc(samc_args(func = odd)))
  expect_identical(err$message, "Evaluation error: 42.")
  empty <- function(x) stop(structure(list(message = character(0), call = NULL),
                                      class = c("error", "condition")))
  expect_identical(caught_error(exec_samc(samc_args(func = empty)))$message, "Evaluation error: .")
})
