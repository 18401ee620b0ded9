test_that("a run returns the kept states, visit counts and log-weights", {
  set.seed(42)
  args <- samc_args(niter = 500L)
  res <- exec_samc(args)

  expect_named(res, c("samples", "frequency", "theta"))
  expect_identical(names(attributes(res)), "names")
  expect_identical(dim(res$samples), c(500L, 2L))
  expect_identical(dim(res$frequency), c(8L, 1L))
  expect_identical(dim(res$theta), c(8L, 1L))
  expect_type(res$samples, "double")
  expect_equal(sum(res$frequency), 500)
  expect_true(all(res$samples >= -2 & res$samples <= 2))
  expect_gt(length(unique(res$samples[, 1])), 10)
})

test_that("the same seed gives the same list", {
  set.seed(7)
  first <- exec_samc(samc_args())
  set.seed(7)
  second <- exec_samc(samc_args())
  expect_identical(first, second)
  third <- exec_samc(samc_args())
  expect_false(identical(first$samples, third$samples))
})

test_that("the energy function is called once per iteration and once at the start", {
  for (niter in c(0L, 1L, 25L)) {
    # Large steps: most proposals leave the box, and are evaluated anyway.
    f <- scripted_energy(rep(0.5, niter + 1))
    res <- exec_samc(samc_args(func = f, niter = niter, stepsize = c(10, 10)))
    expect_identical(energy_calls(f), niter + 1)
    expect_equal(sum(res$frequency), niter)
  }
})

test_that("niter = 0 gives empty samples and zero counts and weights", {
  res <- exec_samc(samc_args(niter = 0L))
  expect_identical(dim(res$samples), c(0L, 2L))
  expect_identical(res$frequency, matrix(0, 8, 1))
  expect_identical(res$theta, matrix(0, 8, 1))
})

test_that("the acceptance ratio, gain, update and weight shift follow the hand-worked chain", {
  # One coordinate, cells [0, 1] and [1, 2], and an energy script that makes
  # every decision certain: tau = 1/64 turns an energy step of 0.75 into
  # exp(-48). The upper weight bound -50 forces a downward shift whenever
  # the weight of cell 0 rises above it. The ratio reads both weights from
  # the current vector.
  #
  # it  energy cell  exponent                       decision  gain  theta after
  #  0   0.5    0    0                              accept    1     (0.75, -0.75) -> shifted by 50.75 -> (-50, -51.5)
  #  1   1.25   1    -48 + (-50 - -51.5) = -46.5    reject    1     (-49.25, -52.25) -> shifted by 0.75 -> (-50, -53)
  #  2   0.5    0    0                              accept    1     (-49.25, -53.75) -> shifted by 0.75 -> (-50, -54.5)
  #  3   1.75   1    -80 + (-50 - -54.5)            reject    4/9   (-50 + 1/3, -54.5 - 1/3) -> shifted by 1/3
  #
  # Comparing with the weight stored when the state was taken (0) instead
  # would accept at iteration 1 (exponent -48 + 51.5 = 3.5).
  f <- scripted_energy(c(0.5, 0.5, 1.25, 0.5, 1.75))
  set.seed(3)
  res <- exec_samc(samc_args(
    func = f, nv = 1L, energy = c(0, 1, 2), domain = cbind(-1e6, 1e6),
    tau = 1 / 64, niter = 4L, vecpi = c(0.25, 0.75), t0 = 4, xi = 2,
    stepsize = 1, trange = cbind(c(-1000, -1000), c(-50, -50)), init = 0
  ))
  s <- res$samples[, 1]
  accepted <- c(s[1] != 0, diff(s) != 0)
  expect_identical(accepted, c(TRUE, FALSE, TRUE, FALSE))
  expect_identical(res$frequency, matrix(c(4, 0), 2, 1))
  expect_equal(res$theta, matrix(c(-50, -54.5 - 2 / 3), 2, 1), tolerance = 1e-12)
})

test_that("a NaN acceptance ratio accepts the proposal", {
  # tau = 0 with equal energies gives exp(NaN).
  set.seed(5)
  res <- exec_samc(samc_args(func = function(x) 0.5, tau = 0, niter = 20L,
                             domain = cbind(c(-1e6, -1e6), c(1e6, 1e6))))
  expect_true(all(diff(res$samples[, 1]) != 0))
})

test_that("the energy's return value is summed and coerced to double", {
  values <- list(
    list(value = c(0.25, 0.5), cell = 1),
    list(value = 1L, cell = 1),
    list(value = TRUE, cell = 1),
    list(value = numeric(0), cell = 1),
    list(value = as.raw(2), cell = 2),
    list(value = matrix(c(1, 1.5), 1), cell = 3),
    # Classes of conditions on values that are not conditions.
    list(value = structure(0.5, class = "error"), cell = 1),
    list(value = structure(2L, class = "interrupt"), cell = 2),
    list(value = structure(1.5 + 0i, class = c("error", "interrupt")), cell = 2)
  )
  for (case in values) {
    res <- exec_samc(samc_args(func = function(x) case$value, niter = 3L))
    expected <- matrix(0, 8, 1)
    expected[case$cell] <- 3
    expect_identical(res$frequency, expected, info = deparse(case$value))
  }
})

test_that("the state reaches the energy function as a one-column matrix", {
  seen <- NULL
  exec_samc(samc_args(func = function(x) { seen <<- x; sum(x^2) }, niter = 0L,
                      init = c(0.5, -0.25)))
  expect_identical(seen, matrix(c(0.5, -0.25), 2, 1))
})

test_that("the caller's objects are left unchanged, also when coerced", {
  energy <- 0:8
  init <- c(0L, 1L)
  domain <- cbind(c(-2, -2), c(2, 2))
  vecpi <- rep(1 / 8, 8)
  trange <- cbind(rep(-100, 8), rep(100, 8))
  stepsize <- c(0.5, 0.5)
  copies <- lapply(list(energy, init, domain, vecpi, trange, stepsize),
                   function(x) x + 0)
  args <- samc_args(energy = energy, init = init, domain = domain,
                    vecpi = vecpi, trange = trange, stepsize = stepsize)
  exec_samc(args)
  expect_identical(list(energy, init, domain, vecpi, trange, stepsize) ,
                   list(0:8, c(0L, 1L), copies[[3]], copies[[4]], copies[[5]],
                        copies[[6]]))
  # A failing call leaves them as well.
  caught_error(exec_samc(samc_args(energy = energy, init = init,
                                   trange = trange[, 1, drop = FALSE])))
  expect_identical(energy, 0:8)
  expect_identical(init, c(0L, 1L))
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
  expect_gte(stream_draws_made(stream, runif(4)), 51 + 50 * 3)
})

test_that("an R energy that reads, keeps or sets .Random.seed sees the run's stream as R code would", {
  # The plain-R reference draws its own deviates and uniforms from R, so an
  # energy that touches the generator there acts on the one stream; the
  # library's run must give the same states, and the function the same seeds.
  energies <- list(
    drawing = function(x) sum(x^2) + 0 * runif(1),
    reading = function(x) sum(x^2) + 0 * .Random.seed[2],
    keeping = function(x) {
      kept[[length(kept) + 1]] <<- .Random.seed
      sum(x^2)
    },
    setting = function(x) {
      calls <<- calls + 1
      if (calls == 5) assign(".Random.seed", rewound, envir = globalenv())
      sum(x^2)
    }
  )
  set.seed(7)
  rewound <- .Random.seed
  for (name in names(energies)) {
    args <- samc_args(func = energies[[name]], niter = 60L)
    kept <- list()
    calls <- 0
    set.seed(43)
    ref <- without_events(do.call(samc_reference, unname(args)))
    ref_kept <- kept
    ref_after <- .Random.seed
    kept <- list()
    calls <- 0
    set.seed(43)
    lib <- exec_samc(args)
    expect_identical(lib, ref, label = name)
    expect_identical(kept, ref_kept, label = name)
    expect_identical(.Random.seed, ref_after, label = name)
    if (name == "keeping") expect_length(unique(kept), 61)
  }
})

test_that("an R energy that keeps its argument, its call or its frame keeps every state as it was given", {
  # The registered sampler hands the state over as a matrix, samc() as a
  # named vector, after its own call at `init` (whose call and frame hold
  # no state value, so it is left out). With further arguments, samc()'s
  # call of the energy names the state by a variable, not by its value.
  run_samc <- function(f, ...) {
    samc(f, domain = cbind(c(-2, -2), c(2, 2)), partition = 0:8, niter = 60, t0 = 10,
         xi = 0.6, stepsize = 0.5, init = c(0, 0), progress = FALSE, ...)
  }
  paths <- list(
    registered = list(run = function(f) exec_samc(samc_args(func = f, niter = 60L)), own_calls = 0),
    samc = list(run = run_samc, own_calls = 1),
    further_arguments = list(run = function(f) {
      formals(f) <- c(formals(f), alist(unused = ))
      run_samc(f, unused = 0)
    }, own_calls = 1, by_value = TRUE)
  )
  store <- new.env()
  for (path in names(paths)) {
    run <- paths[[path]]$run
    set.seed(23)
    plain <- run(function(x) sum(x^2))
    energies <- keeping_energies(store)
    if (isTRUE(paths[[path]]$by_value)) {
      energies <- Filter(function(e) !isTRUE(e$by_call), energies)
    }
    for (name in names(energies)) {
      store$kept <- list()
      store$copies <- list()
      set.seed(23)
      fit <- withCallingHandlers(run(energies[[name]]$f), warning = warning_keeper(store))
      label <- paste(path, name)
      fit$energy_function <- plain$energy_function
      expect_identical(fit, plain, label = label)
      used <- -seq_len(paths[[path]]$own_calls)
      kept <- lapply(if (length(used)) store$kept[used] else store$kept, energies[[name]]$read)
      copies <- if (length(used)) store$copies[used] else store$copies
      expect_length(copies, 61)
      expect_identical(kept, copies, label = label)
      # Every energy saw the same states, attributes included.
      if (name == names(energies)[1]) seen <- copies
      expect_identical(copies, seen, label = label)
    }
  }
})
