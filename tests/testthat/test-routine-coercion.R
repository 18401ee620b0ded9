# The argument coercion of the entry layer, under Rcpp's conversions as a
# build without NDEBUG has them (native-debug-casts.cpp). Before the
# coercion refused other types itself, each refused case here aborted R.
# It calls the library's internal coercion, which no public header offers,
# so it is linked against the loaded library.
casts <- compile_native("native-debug-casts.cpp", link = TRUE)

refused <- list(
  list(value = "a", type = "character"),
  list(value = list(1), type = "list"),
  list(value = NULL, type = "NULL"),
  list(value = quote(x), type = "symbol"),
  list(value = quote(f(x)), type = "language"),
  list(value = sum, type = "builtin"),
  list(value = function(x) x, type = "closure"),
  list(value = new.env(), type = "environment"),
  list(value = matrix("a", 2, 2), type = "character"),
  list(value = matrix(list(1, 2, 3, 4), 2), type = "list")
)

test_that("types Rcpp cannot convert fail with Rcpp's message, not an abort", {
  for (case in refused) {
    # A scalar conversion checks the length first.
    targets <- if (length(case$value) == 1) c("double", "integer") else "double"
    for (target in targets) {
      cast <- if (target == "double") casts$debug_as_vec else casts$debug_as_int
      message <- sprintf("Not compatible with requested type: [type=%s; target=%s].",
                         case$type, target)
      expect_error(cast(case$value), message, fixed = TRUE, info = case$type)
    }
  }
  expect_error(casts$debug_as_mat(matrix("a", 2, 2)),
               "Not compatible with requested type: [type=character; target=double].",
               fixed = TRUE)
})

test_that("types Rcpp converts are coerced; lengths and shapes are still Rcpp's to check", {
  expect_identical(casts$debug_as_vec(c(TRUE, NA)), matrix(c(1, NA)))
  expect_identical(casts$debug_as_vec(2:3), matrix(c(2, 3)))
  expect_identical(casts$debug_as_vec(as.raw(7)), matrix(7))
  expect_identical(casts$debug_as_vec(c(0.5, 1)), matrix(c(0.5, 1)))
  expect_identical(casts$debug_as_mat(matrix(1:4, 2)), matrix(c(1, 2, 3, 4), 2))
  expect_identical(casts$debug_as_int(2.9), 2L)
  expect_identical(casts$debug_as_int(TRUE), 1L)
  # A text of length 2 fails on its length first, as in a build with NDEBUG.
  expect_error(casts$debug_as_int(c("a", "b")), "Expecting a single value: [extent=2].",
               fixed = TRUE)
  expect_error(casts$debug_as_mat(1:4), "Not a matrix.", fixed = TRUE)
})

test_that("a copied matrix argument is refused for its shape before its type", {
  for (value in list("a", list(1, 2), NULL, quote(x), c(TRUE, FALSE))) {
    expect_error(.Call("_Varnholt_rescale_hori2", value, PACKAGE = "Varnholt"),
                 "Not a matrix.", fixed = TRUE)
  }
  expect_error(.Call("_Varnholt_rescale_vert2", matrix("a", 2, 2), PACKAGE = "Varnholt"),
               "Not compatible with requested type: [type=character; target=double].",
               fixed = TRUE)
})
