test_that("rows and columns are refined with their midpoints", {
  x <- rbind(c(1, 3), c(2, 6))
  expect_identical(refine_rows(x), rbind(c(1, 2, 3), c(2, 4, 6)))
  expect_identical(refine_cols(x), rbind(c(1, 3), c(1.5, 4.5), c(2, 6)))
  expect_identical(refine_rows(matrix(5)), matrix(5))
  expect_identical(dim(refine_rows(matrix(1:6, 3, 2))), c(3L, 3L))
  expect_identical(dim(refine_cols(matrix(1:6, 3, 2))), c(5L, 2L))
})

test_that("a vector is one row for refine_rows() and one column for refine_cols()", {
  expect_identical(refine_rows(c(0, 1, 4)), matrix(c(0, 0.5, 1, 2.5, 4), 1))
  expect_identical(refine_cols(c(0, 1, 4)), matrix(c(0, 0.5, 1, 2.5, 4), ncol = 1))
  expect_identical(refine_rows(c(TRUE, FALSE)), matrix(c(1, 0.5, 0), 1))
  expect_identical(refine_cols(1:2), matrix(c(1, 1.5, 2), ncol = 1))
})

test_that("names survive along the direction that is not refined", {
  x <- matrix(1:4, 2, dimnames = list(c("a", "b"), c("p", "q")))
  expect_identical(dimnames(refine_rows(x)), list(c("a", "b"), NULL))
  expect_identical(dimnames(refine_cols(x)), list(NULL, c("p", "q")))
  expect_null(dimnames(refine_rows(unname(x))))
})

test_that("refinement refuses what it cannot refine", {
  cases <- list(
    list(refine_rows, letters, "`x` must be a numeric matrix or vector, not a character vector of length 26."),
    list(refine_cols, list(1, 2), "`x` must be a numeric matrix or vector, not a list of length 2."),
    list(refine_rows, array(1, c(2, 2, 2)), "`x` must be a numeric matrix or vector"),
    list(refine_rows, matrix(0, 2, 0), "`x` must have at least one column to refine its rows."),
    list(refine_cols, matrix(0, 0, 2), "`x` must have at least one row to refine its columns."),
    list(refine_rows, numeric(0), "`x` must have at least one column to refine its rows.")
  )
  for (case in cases) {
    expect_error(case[[1]](case[[2]]), case[[3]], fixed = TRUE)
  }
  # The other direction may be empty.
  expect_identical(dim(refine_rows(matrix(0, 0, 3))), c(0L, 5L))
})
