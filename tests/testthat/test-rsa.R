rsa_native <- function() compile_native("native-rsa.cpp")

# A failing call's message and the "error: ..." lines it printed on the
# error console (the matrix library prints one before each of its errors).
failure_of <- function(expr) {
  err <- NULL
  printed <- capture.output(
    err <- tryCatch(expr, error = identity),
    type = "message"
  )
  expect_s3_class(err, "error")
  list(message = conditionMessage(err), class = class(err),
       printed = grep("^error: ", printed, value = TRUE))
}

# Expects the message; a matrix-library error must also have printed exactly
# that message, and nothing else.
expect_failure_text <- function(expr, message, printed) {
  f <- failure_of(expr)
  expect_identical(f$message, message)
  expect_identical(f$printed,
                   if (printed) paste("error:", message) else character(0))
  invisible(f)
}

# --- subset draw -----------------------------------------------------------

test_that("a subset holds count distinct numbers from 1..n after a zero", {
  draw <- rsa_native()$call_arma_subset_sample
  cases <- list(c(0, 5), c(1, 1), c(3, 10), c(10, 10), c(60, 200))
  set.seed(11)
  for (case in cases) {
    count <- case[1]
    n <- case[2]
    s <- draw(count, n)
    label <- sprintf("count = %d, n = %d", count, n)
    expect_type(s, "integer")
    expect_length(s, count + 1)
    expect_identical(s[1], 0L, label = label)
    drawn <- s[-1]
    expect_false(anyDuplicated(drawn) > 0, label = label)
    expect_true(all(drawn >= 1 & drawn <= n), label = label)
    if (count == n) expect_identical(sort(drawn), seq_len(n), label = label)
  }
  expect_identical(as.vector(draw(1L, 1L)), c(0L, 1L))
})

test_that("each position is one variate of R's stream over the live candidates in order", {
  draw <- rsa_native()$call_arma_subset_sample
  set.seed(5)
  s <- as.vector(draw(7L, 12L))
  after <- runif(1)

  set.seed(5)
  u <- runif(7)
  pool <- 1:12
  expected <- integer(0)
  for (ui in u) {
    k <- floor(ui * length(pool)) + 1
    expected <- c(expected, pool[k])
    pool <- pool[-k]
  }
  expect_identical(s, c(0L, expected))
  expect_identical(after, runif(1))

  set.seed(5)
  expect_identical(as.vector(draw(0L, 12L)), 0L)
  after_none <- runif(1)
  set.seed(5)
  expect_identical(after_none, runif(1))
})

test_that("count = -1 is empty; impossible draws and sizes fail", {
  draw <- rsa_native()$call_arma_subset_sample
  expect_length(draw(-1L, 5L), 0)
  too_large <- "arma::memory::acquire(): requested size is too large"
  cases <- list(
    list(count = -2L, n = 5L, message = too_large, printed = TRUE),
    list(count = 2L, n = -2L, message = too_large, printed = TRUE),
    list(count = 3L, n = 2L, printed = FALSE,
         message = "arma_subset_sample: count (3) must not exceed n (2)"),
    list(count = 1L, n = 0L, printed = FALSE,
         message = "arma_subset_sample: count (1) must not exceed n (0)")
  )
  for (case in cases) {
    expect_failure_text(draw(case$count, case$n), case$message, case$printed)
  }
})

# --- padded inverse --------------------------------------------------------

test_that("the padded inverse inverts rows and columns 1..N-1 and pads with zeros", {
  pinv <- rsa_native()$call_padded_pinv
  expect_identical(pinv(matrix(c(7, -3, 5, 4), 2)),
                   matrix(c(0, 0, 0, 0.25), 2))

  set.seed(3)
  A <- crossprod(matrix(rnorm(25), 5)) + diag(5)
  X <- rbind(rnorm(6), cbind(rnorm(5), A))
  inverse <- pinv(X)
  expect_identical(dim(inverse), c(6L, 6L))
  expect_identical(inverse[1, ], numeric(6))
  expect_identical(inverse[, 1], numeric(6))
  expect_equal(A %*% inverse[-1, -1], diag(5), tolerance = 1e-10)

  wide <- cbind(X, matrix(rnorm(12), 6, 2))
  expect_identical(pinv(wide), inverse)
})

test_that("the padded inverse fails without a block or with a singular one", {
  pinv <- rsa_native()$call_padded_pinv
  no_block <- "Mat::submat(): indices out of bounds or incorrectly used"
  for (X in list(matrix(0, 0, 0), matrix(1, 1, 1), matrix(1, 3, 2))) {
    expect_failure_text(pinv(X), no_block, printed = TRUE)
  }
  singular <- diag(4)
  singular[3, ] <- 0
  f <- expect_failure_text(pinv(singular), "inv(): matrix seems singular",
                           printed = TRUE)
  expect_true("std::runtime_error" %in% f$class)
})
