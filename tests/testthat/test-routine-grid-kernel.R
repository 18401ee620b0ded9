identity2 <- diag(2)

test_that("each node sums the weights of the points within the cut-off", {
  native <- compile_native("native-grid.cpp")
  axis <- c(0, 1, 2)
  on_node <- function(i, j) {
    F <- matrix(0, 3, 3)
    F[i, j] <- 1
    F
  }
  cases <- list(
    list(points = cbind(c(1, 1)), table = on_node(2, 2)),
    list(points = cbind(c(2, 0), c(2, 0)), table = on_node(3, 1)),
    list(points = cbind(c(0, 1), c(0.005, 1)), table = on_node(1, 2)),
    # exactly the cut-off away counts for nothing
    list(points = cbind(c(0, 0), c(0.01, 2)), table = on_node(1, 1)),
    list(points = cbind(c(0, 0), c(1.5, 1.5)), table = on_node(1, 1))
  )
  for (case in cases) {
    expect_identical(
      native$call_evalcsamc_ks2(axis, axis, case$points, identity2),
      case$table, info = toString(case$points)
    )
  }

  delta <- 0.006
  w <- exp(-0.5 * delta^2)
  F <- native$call_evalcsamc_ks2(axis, axis,
                                 cbind(c(0, 0), c(0, delta), c(2, 1)),
                                 identity2)
  expected <- matrix(0, 3, 3)
  expected[1, 1] <- (1 + w) / (2 + w)
  expected[3, 2] <- 1 / (2 + w)
  expect_equal(F, expected, tolerance = 1e-15)
})

test_that("the cut-off is a distance tested before H is applied", {
  native <- compile_native("native-grid.cpp")
  axis <- c(0, 1)
  points <- cbind(c(0, 0), c(1, 1.009), c(1.011, 0))
  for (h in c(1e-6, 1, 1e6)) {
    F <- native$call_evalcsamc_ks2(axis, axis, points, h * identity2)
    w <- exp(-0.5 * 0.009^2 / h)
    expected <- matrix(c(1, 0, 0, w) / (1 + w), 2)
    expect_equal(F, expected, tolerance = 1e-12, info = h)
    expect_identical(F > 0, expected > 0, info = h)
  }
})

test_that("the table sums to one, or is NaN when no point is near a node", {
  native <- compile_native("native-grid.cpp")
  set.seed(11)
  axis <- seq(0, 1, by = 0.02)
  points <- matrix(runif(2000), 2)
  H <- matrix(c(2e-5, 5e-6, 5e-6, 3e-5), 2)
  expect_equal(sum(native$call_evalcsamc_ks2(axis, axis, points, H)), 1)

  nan_table <- matrix(NaN, 2, 2)
  far <- cbind(c(0.5, 0.5), c(3, 3))
  expect_identical(native$call_evalcsamc_ks2(c(0, 1), c(0, 1), far, H),
                   nan_table)
  expect_identical(
    native$call_evalcsamc_ks2(c(0, 1), c(0, 1), matrix(0, 2, 0), H),
    nan_table
  )
  # det(H) < 0 makes every weight NaN
  expect_true(all(is.nan(
    native$call_evalcsamc_ks2(c(0, 1), c(0, 1), cbind(c(0, 0)),
                              diag(c(-1, 1)))
  )))
})

test_that("a NaN or infinite coordinate is never near a node", {
  native <- compile_native("native-grid.cpp")
  axis <- c(0, 1)
  # A difference of (NaN, 0) must not pass for a distance of 0.
  points <- cbind(c(0, 0), c(NaN, 1), c(1, NaN), c(Inf, 1), c(-Inf, -Inf))
  expected <- matrix(c(1, 0, 0, 0), 2)
  expect_identical(native$call_evalcsamc_ks2(axis, axis, points, identity2),
                   expected)
  F <- native$call_evalcsamc_ks2(c(0, NaN, Inf), axis,
                                 cbind(c(0, 0), c(Inf, 1)), identity2)
  expect_identical(F, matrix(c(1, 0, 0, 0, 0, 0), 3))
})

test_that("an empty grid axis gives an empty table", {
  native <- compile_native("native-grid.cpp")
  points <- cbind(c(0, 0))
  expect_identical(dim(native$call_evalcsamc_ks2(numeric(0), c(0, 1), points,
                                                 identity2)), c(0L, 2L))
  expect_identical(dim(native$call_evalcsamc_ks2(c(0, 1), numeric(0), points,
                                                 identity2)), c(2L, 0L))
})

test_that("a bandwidth or points of the wrong shape fail", {
  native <- compile_native("native-grid.cpp")
  axis <- c(0, 1)
  near <- cbind(c(0, 0))
  det_msg <- "det(): given matrix must be square sized"
  expect_native_error(
    native$call_evalcsamc_ks2(axis, axis, near, matrix(1, 2, 3)),
    det_msg, "std::logic_error"
  )
  expect_native_error(
    native$call_evalcsamc_ks2(numeric(0), axis, near, matrix(1, 2, 3)),
    det_msg, "std::logic_error"
  )
  expect_native_error(
    native$call_evalcsamc_ks2(axis, axis, rbind(near, 0), identity2),
    "subtraction: incompatible matrix dimensions: 2x1 and 3x1",
    "std::logic_error"
  )
  expect_native_error(
    native$call_evalcsamc_ks2(axis, axis, near, diag(3)),
    "solve(): number of rows in the given matrices must be the same",
    "std::logic_error"
  )
  # H is used only for a point within the cut-off.
  expect_identical(
    native$call_evalcsamc_ks2(axis, axis, cbind(c(0.5, 0.5)), diag(3)),
    matrix(NaN, 2, 2)
  )
})

test_that("a singular H warns for every near pair and solves approximately", {
  native <- compile_native("native-grid.cpp")
  axis <- c(0, 1)
  points <- cbind(c(0, 0), c(0.003, 0.004), c(1, 1), c(0.5, 0.5))
  plain <- "solve(): system seems singular; attempting approx solution"
  cases <- list(
    list(H = matrix(1, 2, 2), warning = plain),
    list(H = diag(c(1, 0)), warning = plain),
    list(H = diag(c(1, 1e-20)),
         warning = paste("solve(): system seems singular (rcond: 1e-20);",
                         "attempting approx solution"))
  )
  for (case in cases) {
    run <- with_console(native$call_evalcsamc_ks2(axis, axis, points, case$H))
    warnings <- run$console[startsWith(run$console, "warning: ")]
    expect_identical(warnings, rep(paste0("warning: ", case$warning), 3))
    reference <- with_console(
      native$kernel_table_by_node(axis, axis, points, case$H)
    )
    expect_identical(run$value, reference$value)
  }
})

test_that("the fast kernel table equals the node-by-node loop bit for bit", {
  native <- compile_native("native-grid.cpp")
  set.seed(5)
  # unsorted axes with spacing equal to the cut-off, repeats, non-finite nodes
  xgrid <- c(0.1234, seq(0, 0.2, by = 0.01)[c(11:21, 1:10)], 0.05, -Inf, NaN)
  ygrid <- c(seq(0.3, 0.1, length.out = 17), Inf, 0.2)
  fx <- xgrid[is.finite(xgrid)]
  fy <- ygrid[is.finite(ygrid)]
  jitter <- function(n) runif(n, -0.012, 0.012)
  points <- cbind(
    rbind(sample(fx, 400, TRUE) + jitter(400),
          sample(fy, 400, TRUE) + jitter(400)),
    rbind(fx[1:5] + 0.01, fy[1:5]),
    rbind(fx[1:5], fy[1:5] - 0.01),
    rbind(c(NaN, fx[2], Inf, -Inf, NaN), c(fy[3], NaN, fy[4], fy[5], NaN)),
    matrix(runif(200), 2)
  )
  bandwidths <- list(
    general = matrix(c(2e-5, 5e-6, 5e-6, 3e-5), 2),
    diagonal = diag(c(1e-5, 4e-5)),
    upper = matrix(c(1e-5, 0, 3e-6, 2e-5), 2),
    lower = matrix(c(1e-5, 3e-6, 0, 2e-5), 2),
    unsymmetric = matrix(c(3e-5, -1e-5, 2e-5, 4e-5), 2),
    near_singular = matrix(c(1, 1, 1, 1 + 4 * .Machine$double.eps), 2)
  )
  for (name in names(bandwidths)) {
    H <- bandwidths[[name]]
    fast <- with_console(native$call_evalcsamc_ks2(xgrid, ygrid, points, H))
    slow <- with_console(native$kernel_table_by_node(xgrid, ygrid, points, H))
    expect_identical(fast$value, slow$value, info = name)
    expect_true(any(fast$value > 0), info = name)
    # the same warnings, in the wording of this library
    expect_identical(
      fast$console,
      sub("system is singular", "system seems singular", slow$console,
          fixed = TRUE),
      info = name
    )
  }
})
