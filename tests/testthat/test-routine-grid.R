oob <- "Mat::operator(): index out of bounds"

test_that("the grid axis is evenly spaced and ends exactly at end", {
  native <- compile_native("native-grid.cpp")
  cases <- list(
    list(args = list(0, 1, 5), axis = c(0, 0.25, 0.5, 0.75, 1)),
    list(args = list(1, 0, 3), axis = c(1, 0.5, 0)),
    list(args = list(3, 3, 4), axis = rep(3, 4)),
    list(args = list(2, 7, 1), axis = 7),
    list(args = list(2, 7, 0), axis = 7),
    # 0.1 + 3 * (0.2 / 3) is not 0.3, yet the last point is
    list(args = list(0.1, 0.3, 4), axis = c(0.1 + 0:2 * (0.2 / 3), 0.3))
  )
  for (case in cases) {
    expect_identical(do.call(native$call_get_gridvec, case$args),
                     matrix(case$axis, ncol = 1), info = toString(case$args))
  }
})

test_that("a grid axis longer than the allocator allows fails at once", {
  native <- compile_native("native-grid.cpp")
  msg <- "arma::memory::acquire(): requested size is too large"
  for (n in c(536870912L, -1L, -536870912L, -.Machine$integer.max)) {
    expect_native_error(native$call_get_gridvec(0, 1, n), msg,
                        "std::logic_error")
  }
})

test_that("bilinear lookup interpolates between the four corner nodes", {
  native <- compile_native("native-grid.cpp")
  G <- rbind(c(1, 2), c(3, 4))
  cases <- list(
    list(point = c(0.5, 0.5), value = 2.5),
    list(point = c(0, 0), value = 1),
    list(point = c(1, 1), value = 4),
    list(point = c(0, 1), value = 2),
    # rows of G follow x, columns follow y
    list(point = c(0.25, 0), value = 1.5),
    list(point = c(0, 0.25), value = 1.25),
    list(point = c(0.5, 0.5, 99), value = 2.5)
  )
  for (case in cases) {
    expect_identical(native$call_evalcsamc_g2(G, c(0, 1), c(0, 1), case$point),
                     case$value, info = toString(case$point))
  }
})

test_that("a value on an inner grid point belongs to the cell on its left", {
  native <- compile_native("native-grid.cpp")
  # Two rows of G cover only the cell [0, 1] of the x axis (0, 1, 2).
  G <- rbind(c(1, 2), c(3, 4))
  expect_identical(native$call_evalcsamc_g2(G, c(0, 1, 2), c(0, 1), c(1, 0)),
                   3)
  expect_native_error(
    native$call_evalcsamc_g2(G, c(0, 1, 2), c(0, 1), c(1.5, 0)),
    oob, "std::out_of_range"
  )
  G3 <- rbind(c(1, 2), c(3, 4), c(5, 6))
  expect_identical(native$call_evalcsamc_g2(G3, c(0, 1, 2), c(0, 1), c(2, 0)),
                   5)
  # A cell of two equal grid points gives the fraction 0 / 0.
  expect_identical(native$call_evalcsamc_g2(G3, c(1, 1, 2), c(0, 1), c(1, 0)),
                   NaN)
})

test_that("every lookup outside the grid is an index error", {
  native <- compile_native("native-grid.cpp")
  G <- rbind(c(1, 2, 3), c(4, 5, 6), c(7, 8, 9))
  axis <- c(0, 1, 2)
  cases <- list(
    list(G = G, x = axis, point = c(2.5, 1)),
    list(G = G, x = axis, point = c(-0.5, 1)),
    list(G = G, x = axis, point = c(1, 2.5)),
    list(G = G, x = axis, point = c(NaN, 1)),
    list(G = G, x = axis, point = c(1, NaN)),
    list(G = G, x = c(2, 1, 0), point = c(0.5, 1)),
    list(G = G, x = 0, point = c(0, 1)),
    list(G = G, x = numeric(0), point = c(0, 1)),
    list(G = G, x = axis, point = 1),
    list(G = G[1:2, ], x = axis, point = c(1.5, 1))
  )
  for (case in cases) {
    expect_native_error(
      native$call_evalcsamc_g2(case$G, case$x, axis, case$point),
      oob, "std::out_of_range"
    )
  }
})
