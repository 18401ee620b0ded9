blocks <- compile_native("native-samc-blocks.cpp")

test_that("find_location gives the first cell that holds the value", {
  cases <- data.frame(
    value = c(0, 0.5, 1, 1.5, 2),
    cell = c(0L, 0L, 0L, 1L, 1L)
  )
  for (i in seq_len(nrow(cases))) {
    expect_identical(blocks$call_find_location(cases$value[i], c(0, 1, 2)),
                     cases$cell[i], info = cases$value[i])
  }
})

# The cell lookup as a plain scan: the first j with e[j] <= v <= e[j + 1]
# (0-based), or NA for a value in no cell.
scan_cell <- function(value, energy) {
  for (j in seq_len(max(length(energy) - 1, 0))) {
    if (isTRUE(value <= energy[j + 1] && value >= energy[j])) return(j - 1L)
  }
  NA_integer_
}

test_that("find_location agrees with a plain scan on ordered and unordered partitions", {
  set.seed(7)
  partitions <- list(
    two_bounds = c(0, 1),
    three_bounds = c(-1, 0, 1),
    repeated_bounds = c(0, 1, 1, 1, 2, 2, 3),
    zero_width_start = c(0, 0, 1),
    eighteen_bounds = seq(0, 17),
    nineteen_bounds = seq(0, 18),
    long_with_repeats = sort(c(round(runif(150, 0, 50)), 0:50)),
    infinite_ends = c(-Inf, 0, 1, Inf),
    signed_zeros = c(-0, 0, 1),
    unordered = c(0, 2, 1, 3, 2.5, 4),
    with_nan = c(0, 1, NaN, 2, 3)
  )
  for (name in names(partitions)) {
    energy <- partitions[[name]]
    finite <- energy[is.finite(energy)]
    mids <- (head(finite, -1) + tail(finite, -1)) / 2
    values <- c(energy, mids, min(finite) - 1, max(finite) + 1,
                runif(50, min(finite) - 1, max(finite) + 1), -Inf, Inf, NaN)
    for (value in values) {
      expected <- scan_cell(value, energy)
      if (is.na(expected)) {
        err <- caught_error(blocks$call_find_location(value, energy))
        expect_identical(err$message, "Mat::operator(): index out of bounds",
                         info = paste(name, value))
      } else {
        expect_identical(blocks$call_find_location(value, energy), expected,
                         info = paste(name, value))
      }
    }
  }
})

test_that("find_location fails for a value in no cell", {
  cases <- list(
    list(value = -0.1, energy = c(0, 1, 2)),
    list(value = 2.1, energy = c(0, 1, 2)),
    list(value = NaN, energy = c(0, 1, 2)),
    list(value = 1.2, energy = c(0, 1, 0.5)),  # past the end of a descending stretch
    list(value = 0, energy = 0),
    list(value = 0, energy = numeric(0))
  )
  for (case in cases) {
    err <- caught_error(blocks$call_find_location(case$value, case$energy))
    expect_identical(err$message, "Mat::operator(): index out of bounds",
                     info = deparse(case))
  }
})

box <- cbind(c(-1, -1, -1), c(1, 1, 1))

test_that("sampling_rwvec steps inside the box and draws one deviate per coordinate", {
  set.seed(1)
  y <- blocks$call_sampling_rwvec(c(0, 0, 0), box, c(0.1, 0.2, 0.3))
  expect_identical(dim(y), c(3L, 1L))
  expect_true(all(y != 0))
  # One step size per coordinate: the same deviates scaled differently.
  set.seed(1)
  y_scaled <- blocks$call_sampling_rwvec(c(0, 0, 0), box, c(0.2, 0.4, 0.6))
  expect_equal(y_scaled, 2 * y)
  # Extra step sizes are ignored.
  set.seed(1)
  expect_identical(blocks$call_sampling_rwvec(c(0, 0, 0), box, c(0.1, 0.2, 0.3, 9)), y)
})

test_that("sampling_rwvec with zero steps returns the state and still draws", {
  set.seed(2)
  start <- .Random.seed
  y <- blocks$call_sampling_rwvec(c(0.5, -0.5, 0), box, c(0, 0, 0))
  expect_identical(c(y), c(0.5, -0.5, 0))
  expect_false(identical(.Random.seed, start))
})

test_that("sampling_rwvec returns the state when the step leaves the box", {
  set.seed(3)
  results <- replicate(200, c(blocks$call_sampling_rwvec(c(1, 0, 0), box, c(0.5, 0, 0))))
  moved <- results[1, ] != 1
  expect_true(any(moved))
  expect_true(all(results[1, moved] < 1))
  expect_true(all(results[, !moved] == c(1, 0, 0)))
  # Huge steps leave the box in some coordinate nearly always.
  set.seed(4)
  y <- blocks$call_sampling_rwvec(c(0, 0, 0), box, c(1e9, 1e9, 1e9))
  expect_identical(c(y), c(0, 0, 0))
})

test_that("sampling_rwvec on an empty state draws nothing", {
  set.seed(5)
  start <- .Random.seed
  y <- blocks$call_sampling_rwvec(numeric(0), matrix(0, 0, 2), numeric(0))
  expect_length(y, 0)
  expect_identical(.Random.seed, start)
})

test_that("sampling_rw uses one step size for every coordinate", {
  set.seed(6)
  y <- blocks$call_sampling_rw(c(0, 0, 0), box, 0.3)
  set.seed(6)
  expect_identical(y, blocks$call_sampling_rwvec(c(0, 0, 0), box, c(0.3, 0.3, 0.3)))
})

test_that("the proposals fail on a box or step sizes that do not fit, after drawing", {
  cases <- list(
    list(f = "call_sampling_rwvec", step = c(0.1, 0.1), domain = box,
         message = "Mat::operator(): index out of bounds"),
    list(f = "call_sampling_rwvec", step = c(0.1, 0.1, 0.1), domain = box[, 1, drop = FALSE],
         message = "Mat::col(): index out of bounds"),
    list(f = "call_sampling_rwvec", step = c(0.1, 0.1, 0.1), domain = box[1:2, ],
         message = "relational operator: incompatible matrix dimensions: 3x1 and 2x1"),
    list(f = "call_sampling_rw", step = 0.1, domain = box[, 1, drop = FALSE],
         message = "Mat::col(): index out of bounds"),
    list(f = "call_sampling_rw", step = 0.1, domain = box[1:2, ],
         message = "relational operator: incompatible matrix dimensions: 3x1 and 2x1")
  )
  for (case in cases) {
    set.seed(7)
    start <- .Random.seed
    err <- caught_error(blocks[[case$f]](c(0, 0, 0), case$domain, case$step))
    expect_identical(err$message, case$message, info = case$message)
    expect_false(identical(.Random.seed, start))
  }
})

test_that("adjust_weights shifts the whole vector back on one side", {
  bounds <- cbind(c(0, 0), c(10, 10))
  cases <- list(
    list(theta = c(-1, 5), expected = c(0, 6)),
    list(theta = c(12, 3), expected = c(10, 1)),
    list(theta = c(-1, 12), expected = c(0, 13)),  # only the lower side is repaired
    list(theta = c(2, 3), expected = c(0, 0)),
    list(theta = c(NaN, 3), expected = c(0, 0)),
    list(theta = c(NaN, -2), expected = c(NaN, 0))
  )
  for (case in cases) {
    expect_identical(c(blocks$call_adjust_weights(case$theta, bounds)), case$expected,
                     info = deparse(case$theta))
  }
})

test_that("adjust_weights fails on a range matrix that does not fit", {
  cases <- list(
    list(theta = c(1, 2), trange = matrix(0, 2, 0), message = "Mat::col(): index out of bounds"),
    list(theta = c(1, 2), trange = cbind(c(0, 0)), message = "Mat::col(): index out of bounds"),
    # Below the lower bound the second column is never needed.
    list(theta = c(-1, 2), trange = cbind(c(0, 0)), expected = c(0, 3)),
    list(theta = c(1, 2), trange = cbind(c(0, 0, 0), c(1, 1, 1)),
         message = "relational operator: incompatible matrix dimensions: 2x1 and 3x1")
  )
  for (case in cases) {
    if (is.null(case$message)) {
      expect_identical(c(blocks$call_adjust_weights(case$theta, case$trange)), case$expected)
    } else {
      err <- caught_error(blocks$call_adjust_weights(case$theta, case$trange))
      expect_identical(err$message, case$message)
    }
  }
})
