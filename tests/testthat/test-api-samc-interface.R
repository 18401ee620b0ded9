# samc() on the quadratic sum(x^2) over [-2, 2]^2, cut into eight cells.
quadratic <- function(x) sum(x^2)
square <- rbind(c(-2, 2), c(-2, 2))

samc_call <- function(...) {
  args <- list(energy = quadratic, domain = square, partition = 0:8,
               niter = 50)
  changes <- list(...)
  args[names(changes)] <- changes
  do.call(samc, args)
}

test_that("samc() names the argument that is wrong", {
  cases <- list(
    list(list(energy = "sum"), "`energy` must be an R function or a compiled energy made by samc_energy(), not \"sum\"."),
    list(list(domain = c(2, -2)), "`domain` must have its lower bound below its upper bound in every row; row 1 has 2 and -2."),
    list(list(domain = rbind(c(-2, 2), c(1, 1))), "`domain` must have its lower bound below its upper bound in every row; row 2 has 1 and 1."),
    list(list(domain = matrix(1:6, 2)), "`domain` must be a numeric matrix with one row per coordinate and two columns (lower, upper), not a 2 x 3 integer matrix."),
    list(list(domain = data.frame(a = 1, b = "x")), "`domain` given as a data frame must have two numeric columns (lower, upper)."),
    list(list(domain = rbind(c(NA, 2), c(-2, 2))), "`domain` must not hold NA or NaN bounds."),
    list(list(domain = rbind(c(-Inf, 2), c(-2, 2))), "`init` is required to choose the step on an unbounded `domain`: the pilot that chooses it starts there."),
    list(list(domain = rbind(c(-Inf, 2), c(-2, 2)), stepsize = 1), "`init` must be given when `domain` is unbounded."),
    list(list(domain = rbind(c(Inf, Inf), c(-2, 2)), stepsize = 1, init = c(0, 0)), "`domain` must have its lower bound below its upper bound in every row; row 1 has Inf and Inf."),
    list(list(partition = NULL, domain = NULL), "`init` is required to choose the partition: the pilot that chooses it starts there."),
    list(list(partition = c(0, Inf, 8)), "`partition` must hold finite numbers only; entry 2 is Inf."),
    list(list(partition = c(-Inf, 1, -Inf)), "`partition` must hold finite numbers only; entry 3 is -Inf."),
    list(list(partition = c(Inf, 1, 8)), "`partition` must hold finite numbers only; entry 1 is Inf."),
    list(list(stepsize = "tune"), "`stepsize` must be numeric or \"adapt\", not \"tune\"."),
    list(list(stepsize = matrix(c(1, 2, 2, 4), 2)), "`stepsize` given as a matrix must be non-singular: the step x + stepsize %*% z would never leave a subspace."),
    list(list(stepsize = matrix(c(1, NA, 0, 1), 2)), "`stepsize` given as a matrix must be a 2 x 2 matrix of finite numbers, not a 2 x 2 double matrix."),
    list(list(partition = c(0, 2, 1, 8)), "`partition` must be strictly ascending; entry 3 (1) is not above entry 2 (2)."),
    list(list(partition = c(0, 1, 1, 8)), "`partition` must be strictly ascending; entry 3 (1) is not above entry 2 (1)."),
    list(list(partition = 8), "`partition` must be a numeric vector of at least two cell boundaries, not 8."),
    list(list(partition = c(0, NA, 8)), "`partition` must hold finite numbers only; entry 2 is NA."),
    list(list(niter = -1), "`niter` must be a single whole number of at least 0, not -1."),
    list(list(niter = 2.5), "`niter` must be a single whole number of at least 0, not 2.5."),
    list(list(niter = 3e9), "`niter` must be a single whole number from 0 to 2147483647, not 3e+09."),
    list(list(trace_points = 2e5), "`trace_points` must be a single whole number from 0 to 100000, not 2e+05."),
    list(list(tau = 0), "`tau` must be a single finite number above 0, not 0."),
    list(list(desired = rep(0.1, 8)), "`desired` must sum to 1, not 0.8."),
    list(list(desired = rep(0.25, 4)), "`desired` must have 8 entries, not 4."),
    list(list(desired = c(-0.125, 0.375, rep(0.125, 6))), "`desired` must not hold negative shares; entry 1 is -0.125."),
    list(list(t0 = 0), "`t0` must be a single finite number above 0, not 0."),
    list(list(xi = 0.5), "`xi` must be a single finite number in (0.5, 1], not 0.5."),
    list(list(xi = 1.5), "`xi` must be a single finite number in (0.5, 1], not 1.5."),
    list(list(stepsize = c(1, 1, 1)), "`stepsize` must have 2 entries (or 1), not 3."),
    list(list(stepsize = c(1, 0)), "`stepsize` must be positive; entry 2 is 0."),
    list(list(trange = matrix(0, 3, 2)), "`trange` must be a pair (lower, upper) or a numeric matrix with one row per cell (8) and two columns, not a 3 x 2 double matrix."),
    list(list(trange = c(5, -5)), "`trange` must have its lower bound at most its upper bound in every row."),
    list(list(init = c(0, 3)), "`init` must lie in `domain`; coordinate 2 is 3, outside [-2, 2]."),
    list(list(init = 0), "`init` must have 2 entries, not 1."),
    list(list(partition = 1:8), "`init` has energy 0, outside the partition [1, 8]; choose another `init` or widen `partition`."),
    list(list(energy = function(x) stop("no energy here")), "`energy` failed at `init`: no energy here"),
    list(list(energy = function(x) "low"), "`energy` must return one number, but returned \"low\" at `init` (x1 = 0, x2 = 0)."),
    list(list(energy = function(x) NaN), "`energy` must return one number, but returned NaN at `init` (x1 = 0, x2 = 0)."),
    list(list(energy = function(x) numeric(0)), "`energy` must return one number, but returned a double vector of length 0 at `init` (x1 = 0, x2 = 0)."),
    list(list(energy = function(x) x), "`energy` must return one number, but returned a double vector of length 2 at `init` (x1 = 0, x2 = 0)."),
    list(list(data = 1:3), "`data` must be NULL: an R energy function gets the state only (use a closure).")
  )
  for (case in cases) {
    expect_error(do.call(samc_call, case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("a proposal with a NaN energy ends the run, naming its state", {
  # The start has energy 0; the energy is NaN where x1 > 1.
  set.seed(1)
  err <- tryCatch(samc_call(energy = function(x) if (x[[1]] > 1) NaN else sum(x^2),
                            niter = 2000),
                  error = identity)
  expect_match(conditionMessage(err),
               "^the state \\(x1 = [-0-9.e]+, x2 = [-0-9.e]+\\) has energy NaN, which lies in no cell")
  state <- as.numeric(regmatches(conditionMessage(err),
                                 gregexpr("-?[0-9.]+(e-?[0-9]+)?(?=[,)])", conditionMessage(err), perl = TRUE))[[1]][1:2])
  expect_gt(state[1], 1)
})

test_that("the defaults are a uniform target, tenth-of-range steps and the box centre", {
  domain <- rbind(c(-2, 2), c(0, 10))
  set.seed(3)
  fit <- samc(function(x) sum((x - c(0, 5))^2), domain, partition = 0:30,
              niter = 100)
  expect_equal(fit$desired, rep(1 / 30, 30))
  expect_equal(fit$stepsize, c(0.4, 1))
  expect_equal(fit$init, c(0, 5))
  expect_equal(fit$t0, 200)
  expect_equal(fit$xi, 1)
  expect_equal(fit$tau, 1)
  # The same run through the entry point with the defaults spelled out.
  set.seed(3)
  direct <- .Call("_Varnholt_exec_SAMC", function(x) sum((x - c(0, 5))^2),
                  2L, as.double(0:30), domain, 1, 100L, rep(1 / 30, 30), 200,
                  1, c(0.4, 1), cbind(rep(-Inf, 30), rep(Inf, 30)), c(0, 5),
                  PACKAGE = "Varnholt")
  expect_identical(unname(fit$samples), direct$samples)
  expect_identical(fit$theta, drop(direct$theta))
  expect_identical(fit$frequency, drop(direct$frequency))
})

test_that("the box may be a data frame or, for one coordinate, a pair", {
  set.seed(4)
  from_matrix <- samc_call(domain = square)
  set.seed(4)
  from_frame <- samc_call(domain = data.frame(lower = c(-2, -2), upper = c(2, 2)))
  expect_identical(from_frame$samples, from_matrix$samples)

  set.seed(5)
  line <- samc(function(x) x^2, domain = c(-2, 2), partition = 0:4,
               niter = 30)
  expect_identical(dim(as.matrix(line)), c(30L, 1L))
  expect_identical(colnames(as.matrix(line)), "x1")
})

test_that("the coordinates are named after the rows of the box", {
  set.seed(6)
  fit <- samc_call(domain = rbind(east = c(-2, 2), north = c(-2, 2)))
  expect_identical(colnames(as.matrix(fit)), c("east", "north"))
})

test_that("a run returns its kept states, visits and the share of moves", {
  set.seed(7)
  fit <- samc_call(niter = 400)
  expect_s3_class(fit, "samc")
  samples <- as.matrix(fit)
  expect_identical(dim(samples), c(400L, 2L))
  expect_equal(sum(fit$frequency), 400)
  moved <- rowSums(samples != rbind(c(0, 0), samples[-400, ])) > 0
  expect_equal(fit$acceptance, mean(moved))
  expect_gt(fit$acceptance, 0)
  expect_lt(fit$acceptance, 1)

  empty <- samc_call(niter = 0)
  expect_identical(dim(as.matrix(empty)), c(0L, 2L))
  expect_identical(empty$acceptance, NA_real_)
})

test_that("summary() turns the log-weights into log masses of the visited cells", {
  set.seed(8)
  fit <- samc(quadratic, square, partition = c(0, 1, 2, 20), niter = 300,
              desired = c(0.5, 0.25, 0.25))
  cells <- summary(fit)$cells
  expect_identical(cells$cell, c("[ 0,  1]", "[ 1,  2]", "[ 2, 20]"))
  # From the log-weights averaged over the checkpoints of the second half.
  late <- fit$trace_iteration > 150
  expected <- colMeans(fit$trace[late, ]) + log(c(0.5, 0.25, 0.25))
  expected <- expected - log(sum(exp(expected)))
  expect_equal(cells$log_mass, expected)
  expect_equal(cells$share, fit$frequency / 300)

  # A cell that cannot be reached has no estimate.
  unreached <- samc(quadratic, square, partition = c(0, 1, 2, 8, 9),
                    niter = 300)
  cells <- summary(unreached)$cells
  expect_identical(cells$visits[4], 0L)
  expect_true(is.na(cells$log_mass[4]))
  expect_equal(sum(exp(cells$log_mass[1:3])), 1)

  # Nor has a cell that the run was not asked to visit.
  skipped <- samc(quadratic, square, partition = c(0, 1, 2, 8), niter = 300,
                  desired = c(0.5, 0, 0.5))
  cells <- summary(skipped)$cells
  expect_true(is.na(cells$log_mass[2]))
  expect_equal(sum(exp(cells$log_mass[c(1, 3)])), 1)
})

test_that("samc() recovers the exact log masses of the four-minima energy", {
  set.seed(2026)
  fit <- samc(function(x) four_minima(x[1], x[2]),
              domain = rbind(c(-5, 5), c(-5, 5)), partition = 0:12,
              niter = 100000, init = c(-3, -3))
  exact <- exact_log_masses(0:12)
  # Tolerance: 0.3 on the log scale in every cell.
  expect_lt(max(abs(summary(fit)$cells$log_mass - exact)), 0.3)
  # All four wells are visited.
  wells <- table(sign(fit$samples[, 1]), sign(fit$samples[, 2]))
  expect_true(all(wells > 0.15 * 100000))
})

test_that("print and summary show the run", {
  set.seed(9)
  fit <- samc_call(partition = c(0, 1, 2, 4, 8), niter = 5000)
  expect_snapshot(print(fit))
  expect_snapshot(summary(fit))
  expect_snapshot(print(samc_call(niter = 0, partition = c(0, 4, 8))))
})

test_that("plot() draws runs of one, two and three coordinates", {
  set.seed(10)
  expect_plots(plot(samc(function(x) x^2, c(-2, 2), 0:4, niter = 200)))
  expect_plots(plot(samc_call(niter = 200)))
  expect_plots(plot(samc_call(niter = 200), max_points = 10))
  expect_plots(plot(samc(quadratic, rbind(square, c(-2, 2)), 0:12,
                         niter = 200)))
  expect_error(plot(samc_call(), max_points = 0),
               "`max_points` must be a single whole number of at least 1, not 0.",
               fixed = TRUE)
})
