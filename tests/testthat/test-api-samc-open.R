# samc() on open end cells and unbounded domains, and the proposals it
# refuses as outside a finite partition.

# The log mass of each cell of the energy |x|^2 / 2 + shift on R^d, or on a
# half-space (by symmetry the same shares): chi-square probabilities.
gaussian_log_mass <- function(partition, d, shift = 0) {
  p <- stats::pchisq(2 * pmax(partition - shift, 0), d)
  log(diff(p))
}

log_sum_exp <- function(v) max(v) + log(sum(exp(v - max(v))))

test_that("open end cells and unbounded domains sample the whole space", {
  half_gaussian <- function(x) sum(x^2) / 2
  cases <- list(
    list(label = "R^2, open top cell", partition = c(0:4, Inf),
         domain = NULL, init = c(0, 0), shift = 0),
    list(label = "a half-space", partition = c(0:4, Inf),
         domain = rbind(c(0, Inf), c(-Inf, Inf)), init = c(0.5, 0), shift = 0),
    list(label = "open at both ends", partition = c(-Inf, -1, 0, 1, Inf),
         domain = NULL, init = c(0, 0), shift = -2)
  )
  for (case in cases) {
    energy <- function(x) half_gaussian(x) + case$shift
    exact <- gaussian_log_mass(case$partition, 2, case$shift)
    for (seed in 1:3) {
      set.seed(seed)
      fit <- samc(energy, domain = case$domain, partition = case$partition,
                  niter = 1e5, stepsize = 1, init = case$init,
                  progress = FALSE)
      error <- summary(fit)$cells$log_mass - (exact - log_sum_exp(exact))
      # Log masses of four or five cells from 1e5 iterations: off by a few
      # hundredths typically, by up to 0.17 in the open top cell (seeds 1
      # to 4), where the walk drifts slowly through the tail.
      expect_lt(max(abs(error)), 0.3, label = paste(case$label, seed))
      expect_equal(unname(fit$rejected), c(0, 0))
    }
    if (!is.null(case$domain)) expect_true(all(fit$samples[, 1] >= 0))
  }
})

test_that("open cells and unbounded boxes print and plot with finite numbers", {
  set.seed(2)
  fit <- samc(function(x) sum(x^2) / 2, partition = c(-Inf, 1, 2, Inf),
              niter = 3000, stepsize = 1, init = c(a = 0, b = 0),
              progress = FALSE)
  expect_identical(summary(fit)$cells$cell,
                   c("(-Inf,    1]", "[   1,    2]", "[   2,  Inf)"))
  expect_true(all(is.finite(summary(fit)$cells$log_mass)))
  expect_identical(colnames(fit$samples), c("a", "b"))
  printed <- capture.output(print(fit), summary(fit))
  expect_false(any(grepl("NaN|NA", printed)))
  expect_plots(plot(fit))
  set.seed(3)
  fits <- samc(function(x) sum(x^2) / 2, partition = c(-Inf, 1, 2, Inf),
               niter = 3000, stepsize = 1, init = c(0, 0), chains = 2)
  expect_plots(plot(fits))
})

# An energy that counts the values it returns below `low` and above `high`,
# and keeps the lowest one below with its state.
counting_energy <- function(low, high) {
  seen <- new.env()
  seen$below <- 0
  seen$above <- 0
  seen$lowest <- Inf
  f <- function(x) {
    h <- sum(x^2)
    if (h < low) {
      seen$below <- seen$below + 1
      if (h < seen$lowest) {
        seen$lowest <- h
        seen$state <- x
      }
    }
    if (h > high) seen$above <- seen$above + 1
    h
  }
  list(f = f, seen = seen)
}

test_that("proposals above a finite partition are refused, counted and leave the target restricted to it", {
  # sum(x^2) on [-2, 2]^2 cut at 3: the sample space is the disc of radius
  # sqrt(3), inside the box, where the mass of the cell [a, b] is
  # pi * (exp(-a) - exp(-b)).
  partition <- c(0, 1, 2, 3)
  exact <- log(pi * -diff(exp(-partition)))
  for (seed in 1:2) {
    counted <- counting_energy(-Inf, 3)
    set.seed(seed)
    run <- with_warnings(samc(counted$f, domain = rbind(c(-2, 2), c(-2, 2)),
                              partition = partition, niter = 2e5,
                              stepsize = 0.8, progress = FALSE))
    fit <- run$value
    expect_length(run$warnings, 0)
    expect_identical(fit$rejected[["above"]], counted$seen$above)
    expect_gt(fit$rejected[["above"]], 0)
    expect_identical(fit$rejected[["below"]], 0)
    expect_true(all(fit$energy <= 3))
    error <- summary(fit)$cells$log_mass - (exact - log_sum_exp(exact))
    # Off by 0.03 at most over seeds 1 to 3 with 5e5 iterations.
    expect_lt(max(abs(error)), 0.15, label = paste("seed", seed))
  }
  expect_output(print(fit), sprintf("refused as outside the partition: 0 below, %s above",
                                    format(fit$rejected[["above"]], big.mark = ",")),
                fixed = TRUE)
})

test_that("states below the partition are refused, counted and warned about", {
  counted <- counting_energy(1, Inf)
  set.seed(4)
  run <- with_warnings(samc(counted$f, domain = rbind(c(-2, 2), c(-2, 2)),
                            partition = c(1, 2, 3, 8), niter = 4000,
                            init = c(1.2, 0), stepsize = 0.5,
                            progress = FALSE))
  fit <- run$value
  below <- Filter(function(w) inherits(w, "varnholt_convergence_warning") &&
                    grepl("below the partition's lowest boundary", conditionMessage(w)),
                  run$warnings)
  expect_length(below, 1)
  expect_match(conditionMessage(below[[1]]),
               sprintf("refused %d proposals with an energy below the partition's lowest boundary (1)",
                       counted$seen$below), fixed = TRUE)
  expect_identical(fit$rejected[["below"]], counted$seen$below)
  expect_identical(fit$lowest_below$energy, counted$seen$lowest)
  expect_equal(unname(fit$lowest_below$state), unname(counted$seen$state))
  expect_true(all(fit$energy >= 1))
  expect_output(print(fit), "refused as outside the partition: [0-9,]+ below, 0 above")

  # A run continued adds up its counts and keeps the lowest state below.
  set.seed(4)
  half <- suppressWarnings(samc(counted$f, domain = rbind(c(-2, 2), c(-2, 2)),
                                partition = c(1, 2, 3, 8), niter = 2000,
                                init = c(1.2, 0), stepsize = 0.5,
                                progress = FALSE))
  joined <- suppressWarnings(update(half, niter = 2000, progress = FALSE))
  expect_identical(joined$rejected, fit$rejected)
  expect_identical(joined$lowest_below, fit$lowest_below)
  expect_identical(joined$samples, fit$samples)
})

test_that("a start outside the partition is refused, on an open partition too", {
  cases <- list(
    list(partition = c(1, 2, Inf), init = c(0, 0),
         message = "`init` has energy 0, outside the partition [1, Inf]"),
    list(partition = c(-Inf, -1), init = c(0, 0),
         message = "`init` has energy 0, outside the partition [-Inf, -1]")
  )
  for (case in cases) {
    expect_error(samc(function(x) sum(x^2), partition = case$partition,
                      niter = 10, init = case$init, stepsize = 1,
                      progress = FALSE),
                 case$message, fixed = TRUE, class = "varnholt_argument_error")
  }
})
