# Faults that the fuzz test (test-fuzz.R) found, one test each.
fuzz_energies <- compile_native("native-fuzz.cpp")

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
