energies <- compile_native("native-energies.cpp")

# The problem of helper-routine-samc.R with a compiled energy in place of func.
exec_compiled <- function(kind, fptr, args = samc_args(), data = NULL) {
  call_args <- c(list(fptr), unname(args[-1]))
  if (kind != "type0") call_args <- c(call_args, list(data))
  do.call(.Call, c(list(compiled_entry[[kind]]), call_args, PACKAGE = "Varnholt"))
}

# Data that make each kind's energy equal to sum(x^2) + 0.
zero_data <- function(kind) {
  switch(kind,
    type0 = NULL,
    type1 = c(0, 5),
    type2 = matrix(c(0, 5, 5, 5), 2),
    type3 = list(shift = 0, count = 0),
    sexpdata = list2env(list(shift = 0, count = 0))
  )
}

test_that("compiled energies of every kind run the same chain as the R function", {
  set.seed(21)
  interpreted <- exec_samc(samc_args(niter = 300L))
  for (kind in names(compiled_entry)) {
    set.seed(21)
    compiled <- exec_compiled(kind, energies$compiled_energy(kind),
                              samc_args(niter = 300L), zero_data(kind))
    expect_identical(compiled, interpreted, info = kind)
  }
})

test_that("the compiled function is called niter + 1 times", {
  for (niter in c(0L, 1L, 40L)) {
    energies$reset_energy_calls()
    res <- exec_compiled("type0", energies$compiled_energy("type0"),
                         samc_args(niter = niter))
    expect_identical(energies$energy_calls(), niter + 1L)
    expect_identical(dim(res$samples), c(niter, 2L))
  }
  expect_identical(res$frequency, matrix(res$frequency, 8, 1))
  res0 <- exec_compiled("type0", energies$compiled_energy("type0"), samc_args(niter = 0L))
  expect_identical(res0$frequency, matrix(0, 8, 1))
  expect_identical(res0$theta, matrix(0, 8, 1))
})

test_that("the returned value is summed, coerced, or refused", {
  # The start (0, 0) has energy 0, so its cell is the first one: a constant
  # energy of 1 stays in that cell too, the empty value counts as 0.
  set.seed(22)
  reference <- exec_samc(samc_args(niter = 50L))
  set.seed(22)
  expect_identical(exec_compiled("type0", energies$compiled_energy("two_values"),
                                 samc_args(niter = 50L))$frequency,
                   reference$frequency)
  for (kind in c("integer", "empty")) {
    res <- exec_compiled("type0", energies$compiled_energy(kind), samc_args(niter = 10L))
    expect_identical(res$frequency, matrix(c(10, rep(0, 7)), 8, 1), info = kind)
  }
  err <- caught_error(exec_compiled("type0", energies$compiled_energy("text")))
  expect_identical(err$message, "Not compatible with requested type: [type=character; target=double].")
})

test_that("a handle that is no external pointer fails before anything runs", {
  cases <- list(
    list(fptr = function(x) sum(x^2), message = "Expecting an external pointer: [type=closure]."),
    list(fptr = NULL, message = "Expecting an external pointer: [type=NULL]."),
    list(fptr = 3, message = "Expecting an external pointer: [type=double]."),
    list(fptr = energies$null_energy_pointer(), message = "external pointer is not valid")
  )
  for (kind in names(compiled_entry)) {
    for (case in cases) {
      set.seed(23)
      before <- .Random.seed
      energies$reset_energy_calls()
      err <- caught_error(exec_compiled(kind, case$fptr, samc_args(), zero_data(kind)))
      expect_identical(err$message, case$message, info = kind)
      expect_identical(.Random.seed, before, info = kind)
    }
  }
})

test_that("the handle's tag and protected value are left as the caller set them", {
  tag <- quote(my_tag)
  prot <- list(1, "two")
  p <- energies$tagged_energy_pointer(tag, prot)
  exec_compiled("type0", p, samc_args(niter = 5L))
  expect_identical(energies$pointer_tag_and_protected(p), list(tag, prot))
  caught_error(exec_compiled("type0", p, samc_args(trange = cbind(rep(0, 8)))))
  expect_identical(energies$pointer_tag_and_protected(p), list(tag, prot))
})

test_that("an energy outside the partition fails at the cell lookup", {
  err <- caught_error(exec_compiled("type0", energies$compiled_energy("far")))
  expect_identical(err$message, "Mat::operator(): index out of bounds")
  # Compiled runs make no range check of their own on the partition.
  err <- caught_error(exec_compiled("type0", energies$compiled_energy("type0"),
                                    samc_args(energy = numeric(0))))
  expect_identical(err$message, "Mat::operator(): index out of bounds")
})

test_that("vector and matrix data reach every call as passed, and stay the caller's", {
  for (kind in c("type1", "type2")) {
    data <- zero_data(kind)
    copy <- data + 0
    # The function spoils its data after reading it; had that reached a
    # later call, the shifted energy would leave the partition.
    res <- exec_compiled(kind, energies$compiled_energy(kind), samc_args(niter = 100L), data)
    expect_equal(sum(res$frequency), 100, info = kind)
    expect_identical(data, copy, info = kind)
  }
})

test_that("the data of a run shift its energy", {
  # The state stays at (1, 1): energy 2 + 5.5 lies in the cell [7, 8].
  shifted <- exec_compiled("type1", energies$compiled_energy("type1"),
                           samc_args(niter = 1L, init = c(1, 1), stepsize = c(0, 0)),
                           c(5.5, 0))
  expect_identical(shifted$frequency, matrix(c(rep(0, 7), 1), 8, 1))
  err <- caught_error(exec_compiled("type1", energies$compiled_energy("type1"),
                                    samc_args(niter = 0L), c(9, 0)))
  expect_identical(err$message, "Mat::operator(): index out of bounds")
})

test_that("list data is one list shared by all calls, and any object is passed itself", {
  data <- list(shift = 0, count = 0)
  energies$reset_energy_calls()
  exec_compiled("type3", energies$compiled_energy("type3"), samc_args(niter = 30L), data)
  expect_identical(energies$energy_calls(), 31L)
  env <- list2env(list(shift = 0, count = 0))
  exec_compiled("sexpdata", energies$compiled_energy("sexpdata"), samc_args(niter = 30L), env)
  expect_identical(env$count, 31)
  # A data frame is turned into a list by as.list: its column shift reaches
  # every call. The state stays at (1, 1): energy 2 + 5.5 lies in the cell
  # [7, 8], where no unshifted energy of that state would.
  energies$reset_energy_calls()
  shifted <- exec_compiled("type3", energies$compiled_energy("type3"),
                           samc_args(niter = 3L, init = c(1, 1), stepsize = c(0, 0)),
                           data.frame(shift = 5.5, count = 0))
  expect_identical(shifted$frequency, matrix(c(rep(0, 7), 3), 8, 1))
  expect_identical(energies$energy_calls(), 4L)
})

test_that("an exception from the compiled function reaches R with its message", {
  energies$reset_energy_calls()
  set.seed(25)
  start <- .Random.seed
  err <- caught_error(exec_compiled("type0", energies$compiled_energy("throwing")))
  expect_identical(err$message, "compiled energy failed")
  expect_identical(energies$energy_calls(), 5L)
  expect_false(identical(.Random.seed, start))
})

test_that("an R error inside the compiled function leaves the run cleanly", {
  energies$reset_energy_calls()
  set.seed(26)
  start <- .Random.seed
  err <- caught_error(exec_compiled("type0", energies$compiled_energy("r_error")))
  expect_identical(err$message, "R error inside the energy")
  expect_false(identical(.Random.seed, start))
  # The draws of the four completed iterations were saved: a run that stops
  # at the same call with an exception leaves the same stream.
  after_r_error <- .Random.seed
  energies$reset_energy_calls()
  set.seed(26)
  caught_error(exec_compiled("type0", energies$compiled_energy("throwing")))
  expect_identical(.Random.seed, after_r_error)
  expect_named(exec_compiled("type0", energies$compiled_energy("type0"), samc_args(niter = 3L)),
               c("samples", "frequency", "theta"))
})

test_that("compiled entries convert their arguments in the fixed order", {
  p <- energies$compiled_energy("type1")
  cases <- list(
    list(args = samc_args(nv = c(1L, 2L), energy = "x"), data = "d",
         message = "Expecting a single value: [extent=2]."),
    list(args = samc_args(trange = 1), data = "d", message = "Not a matrix."),
    # data comes before init and stepsize.
    list(args = samc_args(init = "x", stepsize = "y"), data = "d",
         message = "Not compatible with requested type: [type=character; target=double]."),
    list(args = samc_args(init = list(), stepsize = "y"), data = 1,
         message = "Not compatible with requested type: [type=list; target=double]."),
    list(args = samc_args(stepsize = list()), data = 1,
         message = "Not compatible with requested type: [type=list; target=double].")
  )
  for (case in cases) {
    err <- caught_error(exec_compiled("type1", p, case$args, case$data))
    expect_identical(err$message, case$message)
  }
  err <- caught_error(exec_compiled("type2", energies$compiled_energy("type2"), samc_args(), c(1, 2)))
  expect_identical(err$message, "Not a matrix.")
})

run_type3 <- function(data, niter = 3L) {
  args <- c(list(energies$compiled_energy("list_length")), unname(samc_args(niter = niter)[-1]),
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
    args <- c(list(energies$compiled_energy(energy)), unname(samc_args(...)[-1]), list(list(env)))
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
    list(energy = "list_length", init = c(1i, 1i),
         message = "(converted from warning) imaginary parts discarded in coercion"),
    list(energy = "list_length", niter = 1e10,
         message = "(converted from warning) NAs introduced by coercion to integer range"),
    list(energy = "complex",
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
