# Population SAMC (samc(population = K)): K chains sharing one weight
# vector, on threads for compiled energies that return a double; and the
# compiled energies that return a double, in one chain.

test_that("a compiled energy that returns a double runs as the same energy returning an R value", {
  for (kind in names(interface_kind)) {
    set.seed(41)
    as_value <- run_reference(kind, "SEXP")
    set.seed(41)
    as_double <- run_reference(kind, "double")
    expect_identical(the_run(as_double), the_run(as_value), label = kind)
  }
})

test_that("a population runs the same chains on an R energy, a compiled one and on threads", {
  # Every kind of energy draws the chains' moves from the same streams: the
  # energies are bit-identical, so the runs must be too, whether the chains
  # run in turn (R, SEXP, list and object data) or on threads.
  for (kind in names(interface_kind)) {
    runs <- list(
      R = function() run_reference(kind, "R", population = 5),
      SEXP = function() run_reference(kind, "SEXP", population = 5, threads = threads),
      one_thread = function() run_reference(kind, "double", population = 5, threads = 1),
      threads = function() run_reference(kind, "double", population = 5, threads = threads)
    )
    fits <- lapply(runs, function(run) {
      set.seed(42)
      run()
    })
    for (name in names(fits)[-1]) {
      expect_identical(the_run(fits[[name]]), the_run(fits$R), label = paste(kind, name))
    }
  }
})

test_that("an R energy of a population may draw from R's generator", {
  # The chains' own streams come from R's seed; the energy's draws continue
  # R's stream between the chains' moves, in chain order.
  noisy <- function(x) sum(x^2) + stats::runif(1, 0, 1e-3)
  runs <- lapply(1:2, function(i) {
    set.seed(50)
    fit <- samc(noisy, box, 0:13, niter = 200, population = 3)
    list(fit = the_run(fit), after = stats::runif(1))
  })
  expect_identical(runs[[2]], runs[[1]])
  set.seed(50)
  expect_false(identical(stats::runif(1), runs[[1]]$after))
})

test_that("a population keeps the states of all its chains, tagged by chain", {
  set.seed(43)
  fit <- run_reference("type1", "double", population = 3, thin = 4, threads = threads)
  f <- kind_energy("type1", kind_data("type1", 2))
  expect_equal(fit$population, 3)
  expect_identical(fit$chain, rep(1:3, 75))
  expect_identical(dim(fit$samples), c(225L, 2L))
  expect_identical(fit$energy, apply(fit$samples, 1, f))
  expect_identical(sum(fit$frequency), 900)
  expect_identical(dim(fit$state), c(3L, 2L))
  expect_identical(unname(fit$state), unname(fit$samples[223:225, ]))
  expect_identical(fit$state_energy, fit$energy[223:225])
  expect_equal(fit$acceptance, fit$moves / 900)
  # Every thin-th iteration, all chains: the same as keeping all and
  # thinning afterwards.
  set.seed(43)
  full <- run_reference("type1", "double", population = 3, threads = 1)
  keep <- rep(seq(4, 300, by = 4), each = 3) * 3 - rep(2:0, 75)
  expect_identical(fit$samples, full$samples[keep, ])
  expect_identical(fit$theta, full$theta)
})

test_that("the weights step by the mean of the chains' visits", {
  # Chains that cannot leave their cells (energy x on [0, 2], steps of
  # 1e-9): three in [0, 1], one in [1, 2]. Every iteration moves theta by
  # gain * (c(3, 1) / 4 - 1 / 2).
  set.seed(44)
  fit <- samc(function(x) x, c(0, 2), 0:2, niter = 50, t0 = 5, xi = 1,
              stepsize = 1e-9, init = matrix(c(0.5, 0.4, 0.6, 1.5), 4),
              population = 4)
  gains <- 5 / pmax(5, 0:49)
  expect_equal(fit$theta, sum(gains) * c(0.25, -0.25), tolerance = 1e-12)
  expect_identical(fit$frequency, c(150, 50))
  expect_identical(as.vector(table(fit$cell)), c(150L, 50L))
  # The bounds are enforced on the shared vector as for one chain.
  set.seed(44)
  bounded <- samc(function(x) x, c(0, 2), 0:2, niter = 50, t0 = 5, xi = 1,
                  stepsize = 1e-9, init = matrix(c(0.5, 0.4, 0.6, 1.5), 4),
                  population = 4, trange = c(-1, 1))
  expect_true(all(bounded$theta >= -1))
  expect_true(max(bounded$theta) > 1)
})

test_that("a population goes on from where it stopped", {
  set.seed(45)
  fit <- run_reference("type2", "double", population = 4, threads = threads)
  more <- update(fit, niter = 100)
  expect_equal(more$niter, 400)
  expect_equal(more$population, 4)
  expect_identical(nrow(more$samples), 1600L)
  expect_identical(more$chain, rep(1:4, 400))
  expect_identical(sum(more$frequency), 1600)
  expect_identical(more$samples[1:1200, ], fit$samples)
  expect_equal(more$acceptance, more$moves / 1600)
})

test_that("samc() checks the arguments of a population", {
  cases <- list(
    list(list(population = 0), "`population` must be a single whole number of at least 1, not 0."),
    list(list(population = 2.5), "`population` must be a single whole number of at least 1, not 2.5."),
    list(list(threads = 2), "`threads` applies to a population of chains only"),
    list(list(population = 2, threads = 0), "`threads` must be a single whole number of at least 1, not 0."),
    list(list(population = 3, init = matrix(0, 2, 2)),
         "`init` given as a matrix must have one row per chain (3) and one column per coordinate (2), not 2 x 2."),
    list(list(population = 2, init = rbind(c(0, 0), c(5, 0))),
         "`init` must lie in `domain`; coordinate 1 is 5, outside [-2, 2].")
  )
  for (case in cases) {
    err <- expect_error(do.call(samc, c(list(function(x) sum(x^2), rbind(c(-2, 2), c(-2, 2)),
                                             0:8, niter = 10), case[[1]])),
                        case[[2]], fixed = TRUE)
    expect_s3_class(err, "varnholt_argument_error")
  }
  set.seed(46)
  single <- samc(function(x) sum(x^2), rbind(c(-2, 2), c(-2, 2)), 0:8, niter = 10)
  expect_error(samc(function(x) sum(x^2), rbind(c(-2, 2), c(-2, 2)), 0:8,
                    niter = 10, start = single, population = 2),
               "`start` ran one chain, not a population of 2 chains", fixed = TRUE)
})

test_that("each chain refuses proposals outside the partition, counted over the chains, on threads too", {
  energy <- reference_energy("type0", NULL, "double")
  runs <- lapply(c(1, threads), function(n) {
    set.seed(47)
    samc(energy, rbind(c(-2, 2), c(-2, 2)), seq(0, 1, by = 0.25),
         niter = 200, stepsize = 0.5, population = 4, threads = n,
         progress = FALSE)
  })
  fit <- runs[[1]]
  expect_identical(the_run(runs[[2]]), the_run(fit))
  expect_identical(runs[[2]]$rejected, fit$rejected)
  expect_true(all(fit$energy >= 0 & fit$energy <= 1))
  expect_gt(fit$rejected[["above"]], 0)
  expect_identical(fit$rejected[["below"]], 0)
  # Every chain's refusals are counted: more than one chain's share of the
  # proposals (200 of 800) could not have been refused by one chain.
  one <- samc(energy, rbind(c(-2, 2), c(-2, 2)), seq(0, 1, by = 0.25),
              niter = 200, stepsize = 0.5, progress = FALSE)
  expect_gt(fit$rejected[["above"]], one$rejected[["above"]])
})

test_that("a population's proposals below the partition are refused, with the lowest one kept", {
  set.seed(50)
  fit <- suppressWarnings(samc(function(x) sum(x^2), rbind(c(-2, 2), c(-2, 2)),
                               c(0.5, 1, 2, 8), niter = 300, stepsize = 0.5,
                               init = c(1, 1), population = 3, progress = FALSE))
  expect_true(all(fit$energy >= 0.5))
  expect_gt(fit$rejected[["below"]], 0)
  expect_lt(fit$lowest_below$energy, 0.5)
  expect_equal(sum(fit$lowest_below$state^2), fit$lowest_below$energy)
})

test_that("a NaN energy ends a population's run with its state", {
  set.seed(51)
  nan_right <- function(x) if (x[1] > 1) NaN else sum(x^2)
  expect_error(samc(nan_right, rbind(c(-2, 2), c(-2, 2)), 0:8, niter = 500,
                    stepsize = 0.5, population = 3, progress = FALSE),
               "has energy NaN, which lies in no cell", fixed = TRUE)
})

test_that("a population's chains take the step matrix", {
  # A step matrix with a second row of 1e-12 all but never moves the second
  # coordinate.
  set.seed(52)
  step <- rbind(c(0.5, 0), c(0, 1e-12))
  fit <- samc(function(x) sum(x^2), rbind(c(-2, 2), c(-2, 2)), 0:8,
              niter = 200, stepsize = step, init = rbind(c(0, 0.3), c(0, -0.7)),
              population = 2, progress = FALSE)
  expect_lt(max(abs(fit$samples[fit$chain == 1, 2] - 0.3)), 1e-9)
  expect_lt(max(abs(fit$samples[fit$chain == 2, 2] + 0.7)), 1e-9)
  expect_gt(length(unique(fit$samples[, 1])), 10)
  expect_identical(fit$stepsize, step)
})

test_that("a population tunes one step from all its chains, the same on threads", {
  energy <- reference_energy("type1", kind_data("type1", 2), "double")
  runs <- lapply(c(1, threads), function(n) {
    set.seed(55)
    samc(energy, box, seq(0, 20, length.out = 7), niter = 400, t0 = 200,
         stepsize = "adapt", init = c(0.1, -0.2), data = kind_data("type1", 2),
         population = 4, threads = n, progress = FALSE)
  })
  fit <- runs[[1]]
  expect_identical(the_run(runs[[2]]), the_run(fit))
  expect_identical(runs[[2]]$stepsize, fit$stepsize)
  # The tuned step is a matrix, moved away from the diagonal one it
  # started from (a tenth of the box's widths).
  expect_identical(dim(fit$stepsize), c(2L, 2L))
  expect_false(isTRUE(all.equal(fit$stepsize, diag(c(0.4, 0.4)))))
  # A continuation goes on with the tuned step.
  more <- update(fit, niter = 50)
  expect_identical(more$stepsize, fit$stepsize)
})

test_that("an R energy that fails in a population's run raises an energy error with the run so far", {
  calls <- 0
  fails_once <- function(x) {
    calls <<- calls + 1
    if (calls == 200) stop("broken")
    sum(x^2)
  }
  set.seed(53)
  err <- expect_error(samc(fails_once, rbind(c(-2, 2), c(-2, 2)), 0:8,
                           niter = 100, stepsize = 0.5, population = 3,
                           progress = FALSE),
                      "broken")
  expect_s3_class(err, "varnholt_energy_error")
  # The run holds the iterations completed before the failed one, every
  # chain's states of each.
  done <- err$run$niter
  expect_gt(done, 0)
  expect_lt(done, 100)
  expect_equal(err$iteration, done + 1)
  expect_identical(nrow(err$run$samples), 3L * done)
  expect_identical(err$run$chain, rep(1:3, done))
  expect_equal(sum(err$run$frequency), 3 * done)
  more <- update(err$run, niter = 10)
  expect_identical(more$niter, done + 10L)
  expect_identical(more$samples[seq_len(3 * done), ], err$run$samples)
})

test_that("a population's kept states carry the iteration that kept them", {
  set.seed(54)
  fit <- samc(function(x) sum(x^2), rbind(c(-2, 2), c(-2, 2)), 0:8,
              niter = 10, thin = 2, stepsize = 0.5, population = 3,
              progress = FALSE)
  expect_identical(Varnholt:::kept_iterations(fit), rep(c(2, 4, 6, 8, 10), each = 3))
  more <- update(fit, niter = 4)
  expect_identical(Varnholt:::kept_iterations(more),
                   rep(c(2, 4, 6, 8, 10, 12, 14), each = 3))
  # The warm-up leaves out whole iterations, every chain's state of each.
  expect_identical(which(Varnholt:::after_warmup(more, 6)), 10:21)
  w <- weights(more, warmup = 6)
  expect_identical(w[1:9], rep(0, 9))
  expect_equal(sum(w), 1)
})

test_that("a run long enough to time its threads gives the same result whichever way it runs", {
  # Its first iterations run on threads and then on one thread, timed, and
  # the rest the faster way: with a cheap energy most often on one thread,
  # with a slow one on threads; the warm-up goes on across the parts.
  energy <- Varnholt:::new_samc_energy(targets$double_energy("slow_bowl"), "vector",
                                       value = function(x, data) sum(x^2),
                                       returns = "double")
  for (work in c(0, 2000)) {
    runs <- lapply(c(1, threads), function(n) {
      set.seed(60)
      samc(energy, box, 0:11, niter = 3000, t0 = 1000, stepsize = "adapt",
           init = c(0, 0), data = work, population = 4, threads = n, thin = 10,
           progress = FALSE)
    })
    expect_identical(the_run(runs[[2]]), the_run(runs[[1]]), label = work)
    expect_identical(runs[[2]]$stepsize, runs[[1]]$stepsize, label = work)
  }
})
