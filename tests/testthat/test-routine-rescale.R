hori2 <- function(X) .Call(`_Varnholt_rescale_hori2`, X)
vert2 <- function(X) .Call(`_Varnholt_rescale_vert2`, X)
big <- .Machine$double.xmax

refinement_cases <- list(
  list(x = 5, refined = 5),
  list(x = c(2, 4), refined = c(2, 3, 4)),
  list(x = c(1, 3, 2, 6), refined = c(1, 2, 3, 2.5, 2, 4, 6)),
  list(x = c(7, 7, 7), refined = rep(7, 5)),
  list(x = c(3, 1, -1), refined = c(3, 2, 1, 0, -1)),
  list(x = c(Inf, 1), refined = c(Inf, Inf, 1)),
  list(x = c(Inf, -Inf), refined = c(Inf, NaN, -Inf)),
  list(x = c(NaN, 1, 2), refined = c(NaN, NaN, 1, 1.5, 2)),
  # the midpoint is (a + b) / 2, which overflows for two huge values
  list(x = c(big, big), refined = c(big, Inf, big))
)

test_that("a vector gets the mean of every neighbouring pair inserted", {
  native <- compile_native("native-grid.cpp")
  for (case in refinement_cases) {
    n <- length(case$refined)
    expect_identical(native$call_rescale_colvec(case$x),
                     matrix(case$refined, n, 1), info = toString(case$x))
    expect_identical(native$call_rescale_rowvec(case$x),
                     matrix(case$refined, 1, n), info = toString(case$x))
  }
})

test_that("rows are refined by hori2 and columns by vert2", {
  X <- matrix(c(1, 2, 4, 8, 16, 32), 2)
  expect_identical(hori2(X), rbind(c(1, 2.5, 4, 10, 16), c(2, 5, 8, 20, 32)))
  expect_identical(vert2(X), cbind(c(1, 1.5, 2), c(4, 6, 8), c(16, 24, 32)))

  worked <- rbind(c(1, 3), c(2, 6))
  expect_identical(hori2(worked), rbind(c(1, 2, 3), c(2, 4, 6)))
  expect_identical(vert2(worked), rbind(c(1, 3), c(1.5, 4.5), c(2, 6)))
})

test_that("a direction of length one comes back unchanged", {
  column <- matrix(c(4, -1, 9), 3, 1)
  row <- matrix(c(4, -1, 9), 1, 3)
  expect_identical(hori2(column), column)
  expect_identical(vert2(row), row)
  expect_identical(hori2(matrix(5)), matrix(5))
  expect_identical(vert2(matrix(5)), matrix(5))
})

test_that("empty matrices give empty results of the refined shape", {
  expect_identical(dim(hori2(matrix(0, 0, 3))), c(0L, 5L))
  expect_identical(dim(vert2(matrix(0, 3, 0))), c(5L, 0L))
  expect_identical(dim(hori2(matrix(0, 0, 0))), c(0L, 0L))
  expect_identical(dim(vert2(matrix(0, 0, 0))), c(0L, 0L))
})

test_that("integer and logical matrices are refined as doubles", {
  expect_identical(hori2(matrix(c(1L, 2L, 3L, 6L), 2)),
                   rbind(c(1, 2, 3), c(2, 4, 6)))
  expect_identical(vert2(matrix(c(TRUE, FALSE, FALSE, FALSE), 2)),
                   rbind(c(1, 0), c(0.5, 0), c(0, 0)))
})

test_that("an argument without dimensions is not a matrix", {
  expect_error(hori2(c(1, 2, 3)), "Not a matrix.", fixed = TRUE)
  expect_error(vert2(c(1, 2, 3)), "Not a matrix.", fixed = TRUE)
})

test_that("nothing to refine asks for a size that cannot be allocated", {
  native <- compile_native("native-grid.cpp")
  acquire <- "arma::memory::acquire(): requested size is too large"
  init <- "Mat::init(): requested size is too large"
  cases <- list(
    list(call = quote(native$call_rescale_colvec(numeric(0))), msg = acquire),
    list(call = quote(native$call_rescale_rowvec(numeric(0))), msg = acquire),
    list(call = quote(hori2(matrix(0, 1, 0))), msg = acquire),
    list(call = quote(hori2(matrix(0, 2, 0))), msg = init),
    list(call = quote(hori2(matrix(0, 3, 0))), msg = init),
    list(call = quote(vert2(matrix(0, 0, 1))), msg = acquire),
    list(call = quote(vert2(matrix(0, 0, 2))), msg = init)
  )
  for (case in cases) {
    expect_native_error(eval(case$call), case$msg, "std::logic_error")
  }
})

range_cases <- list(
  list(x = c(3, NaN, -1, 7), range = c(-1, 7)),
  list(x = 5, range = c(5, 5)),
  list(x = c(NaN, 2), range = c(2, 2)),
  list(x = c(NaN, NaN), range = c(Inf, -Inf)),
  list(x = c(0, Inf, -Inf), range = c(-Inf, Inf))
)

test_that("the range skips NaN and comes back as a column of two", {
  native <- compile_native("native-grid.cpp")
  for (case in range_cases) {
    expected <- matrix(case$range, 2, 1)
    expect_identical(native$call_find_minmax(case$x), expected,
                     info = toString(case$x))
    expect_identical(native$call_find_rowminmax(case$x), expected,
                     info = toString(case$x))
  }
})

test_that("an empty vector has no range", {
  native <- compile_native("native-grid.cpp")
  msg <- "Mat::min(): object has no elements"
  expect_native_error(native$call_find_minmax(numeric(0)), msg,
                      "std::logic_error")
  expect_native_error(native$call_find_rowminmax(numeric(0)), msg,
                      "std::logic_error")
})
