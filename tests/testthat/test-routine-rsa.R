rsa_arma <- function(data, ncols, nobs, subsize, t0, niter, burnin = 0L) {
  .Call("_Varnholt_RSAarma", data, ncols, nobs, subsize, t0, niter, burnin,
        PACKAGE = "Varnholt")
}

rsa_native <- function() compile_native("native-rsa.cpp")

# Expects the message; a matrix-library error must also have printed exactly
# that message, and nothing else, as its "error: ..." lines.
expect_failure_text <- function(expr, message, printed) {
  f <- caught_error(expr)
  expect_identical(f$message, message)
  expect_identical(f$errors,
                   if (printed) paste("error:", message) else character(0))
  invisible(f)
}

# n observations on a 10 x 10 square: x, y, response, then ncov covariates.
small_data <- function(n, ncov = 1, seed = 1) {
  set.seed(seed)
  cbind(runif(n, 0, 10), runif(n, 0, 10), rnorm(n, 1),
        matrix(rnorm(n * ncov), n, ncov))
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

# --- estimator -------------------------------------------------------------

test_that("the result is pbeta as a column matrix and three positive scalars", {
  for (ncov in 0:2) {
    d <- small_data(30, ncov)
    set.seed(1)
    r <- rsa_arma(as.vector(d), ncol(d), nrow(d), 10L, 5L, 20L)
    expect_identical(names(r), c("pbeta", "pPhi", "pSigmasq", "pTausq"))
    expect_true(is.matrix(r$pbeta) && is.double(r$pbeta))
    expect_identical(dim(r$pbeta), c(ncov + 1L, 1L))
    for (p in r[-1]) {
      expect_true(is.double(p) && length(p) == 1 && is.null(dim(p)) && p > 0)
    }
  }
})

test_that("the same seed gives the same list, another seed another one", {
  d <- small_data(60)
  run <- function(seed) {
    set.seed(seed)
    rsa_arma(as.vector(d), 4L, 60L, 15L, 10L, 40L, 20L)
  }
  expect_identical(run(8), run(8))
  expect_false(identical(run(8), run(9)))
})

test_that("with t0 = 0 the result is the first starting values", {
  d <- small_data(20, ncov = 2)
  niter <- 3L
  m <- 6L
  set.seed(21)
  r <- rsa_arma(as.vector(d), 5L, 20L, m, 0L, niter)
  after <- runif(1)

  set.seed(21)
  u <- runif(6)
  expect_identical(r$pbeta, matrix(-2 + 4 * u[1:3], 3, 1))
  expect_identical(r$pPhi, exp(4 * u[4]))
  expect_identical(r$pSigmasq, exp(-2 + 4 * u[5]))
  expect_identical(r$pTausq, exp(-2 + 4 * u[6]))
  # Then one variate per subset position in every iteration, nothing more.
  invisible(runif(niter * m))
  expect_identical(after, runif(1))
})

test_that("one iteration with m = N steps along 0.01 times the log-scale gradient", {
  d <- small_data(40, ncov = 1, seed = 6)
  D <- as.matrix(dist(d[, 1:2]))
  design <- cbind(1, d[, 4])
  # beta, log phi, log sigma^2, log tau^2
  loglik <- function(p) {
    U <- chol(exp(p[4]) * exp(-D / exp(p[3])) + diag(exp(p[5]), 40))
    r <- d[, 3] - design %*% p[1:2]
    -sum(log(diag(U))) - sum(backsolve(U, r, transpose = TRUE)^2) / 2
  }
  gradient <- function(p) {
    vapply(1:5, function(j) {
      h <- replace(numeric(5), j, 1e-5)
      (loglik(p + h) - loglik(p - h)) / 2e-5
    }, numeric(1))
  }

  set.seed(12)
  fit <- rsa_arma(as.vector(d), 4L, 40L, 40L, 1L, 1L)
  set.seed(12)
  u <- runif(5)
  start <- c(-2 + 4 * u[1:2], 4 * u[3], -2 + 4 * u[4:5])
  step <- 0.01 * gradient(start)
  # The step must pass the length and box tests for the comparison to hold.
  expect_lt(sqrt(sum(step^2)), 100)
  expect_true(all(abs(start + step - c(0, 0, 2, 0, 0)) <= 2))

  estimate <- c(fit$pbeta, log(c(fit$pPhi, fit$pSigmasq, fit$pTausq)))
  expect_equal(estimate - start, step, tolerance = 1e-6)
})

test_that("observations at one location are allowed", {
  d <- small_data(12)
  d[2, 1:2] <- d[1, 1:2]
  d[5, 1:2] <- d[1, 1:2]
  set.seed(4)
  r <- rsa_arma(as.vector(d), 4L, 12L, 12L, 20L, 30L)
  expect_true(all(is.finite(unlist(r))))
})

test_that("with m = N the estimates climb the full-data likelihood to its maximum", {
  set.seed(1)
  n <- 200
  loc <- cbind(runif(n, 0, 10), runif(n, 0, 10))
  x <- rnorm(n, sd = 0.3)
  truth <- list(beta = c(1, 2), phi = 2, sigmasq = 1, tausq = 0.25)
  D <- as.matrix(dist(loc))
  covariance <- function(phi, sigmasq, tausq) {
    sigmasq * exp(-D / phi) + diag(tausq, n)
  }
  y <- drop(cbind(1, x) %*% truth$beta +
              t(chol(do.call(covariance, truth[-1]))) %*% rnorm(n))
  loglik <- function(beta, phi, sigmasq, tausq) {
    U <- chol(covariance(phi, sigmasq, tausq))
    r <- y - cbind(1, x) %*% beta
    -sum(log(diag(U))) - sum(backsolve(U, r, transpose = TRUE)^2) / 2 -
      n / 2 * log(2 * pi)
  }
  loglik_of <- function(fit) {
    loglik(fit$pbeta, fit$pPhi, fit$pSigmasq, fit$pTausq)
  }
  data <- c(loc, y, x)

  set.seed(2)
  start <- rsa_arma(data, 4L, n, n, 0L, 1L)
  set.seed(2)
  fit <- rsa_arma(data, 4L, n, n, 100L, 300L)

  best <- optim(c(truth$beta, log(unlist(truth[-1]))), function(p) {
    -loglik(p[1:2], exp(p[3]), exp(p[4]), exp(p[5]))
  }, method = "BFGS")
  expect_gt(loglik_of(fit), loglik_of(start) + 10)
  expect_lt(-best$value - loglik_of(fit), 0.01)

  expect_lt(max(abs(drop(fit$pbeta) - truth$beta)), 0.5)
  for (p in c("phi", "sigmasq", "tausq")) {
    estimate <- fit[[c(phi = "pPhi", sigmasq = "pSigmasq", tausq = "pTausq")[p]]]
    expect_lt(abs(log(estimate / truth[[p]])), log(2), label = p)
  }
})

test_that("a NaN in the data reaches the result instead of restarting the run", {
  # With m < N most subsets miss row 3; a NaN that counted as outside the
  # box would restart the run until the last iterations missed it, and the
  # result would look finite.
  cases <- list(
    list(column = 3, m = 12L, what = "response, every subset"),
    list(column = 3, m = 4L, what = "response, subsets of 4"),
    list(column = 4, m = 4L, what = "covariate, subsets of 4")
  )
  for (case in cases) {
    d <- small_data(12, seed = 7)
    d[3, case$column] <- NaN
    set.seed(3)
    r <- rsa_arma(as.vector(d), 4L, 12L, case$m, 10L, 60L)
    expect_true(all(is.nan(unlist(r))), label = case$what)
  }
})

test_that("arguments are converted from the last to the first", {
  good <- list("a", 1:2, 1:3, 1:4, 1:5, 1:6, 1:7)
  for (k in 1:7) {
    args <- good
    args[-seq_len(k)] <- list(4L)
    expected <- if (k == 1) {
      "Not compatible with requested type: [type=character; target=double]."
    } else {
      sprintf("Expecting a single value: [extent=%d].", k)
    }
    f <- caught_error(do.call(rsa_arma, args))
    expect_identical(f$message, expected)
  }
})

test_that("bad arguments fail with their messages", {
  d <- small_data(10)
  v <- as.vector(d)
  out_of_bounds <- "Mat::operator(): index out of bounds"
  no_block <- "Mat::submat(): indices out of bounds or incorrectly used"
  too_large <- "arma::memory::acquire(): requested size is too large"
  cases <- list(
    list(args = list(v[-40], 4L, 10L, 5L), message = out_of_bounds),
    # Exactly N * P values are enough.
    list(args = list(v[1:30], 3L, 10L, 5L)),
    list(args = list(v[1:20], 2L, 10L, 5L), message = out_of_bounds),
    list(args = list(v, 4L, 10L, 0L), message = no_block),
    list(args = list(v, 4L, 10L, -1L), message = no_block),
    list(args = list(v, 4L, 10L, -2L), message = too_large),
    list(args = list(v, 10L, 100000000L, 5L), message = too_large),
    list(args = list(v, 4L, 10L, 5L, 10L, 0L), printed = FALSE,
         message = "RSAarma: niter must be at least 1 (niter = 0)"),
    list(args = list(v, 4L, 10L, 11L), printed = FALSE, message =
           "RSAarma: subsize must not exceed nobs (subsize = 11, nobs = 10)"),
    list(args = list(v, 4L, 0L, 1L), printed = FALSE, message =
           "RSAarma: subsize must not exceed nobs (subsize = 1, nobs = 0)"),
    list(args = list(v, 4L, 10L, 5L, -1L), printed = FALSE,
         message = "RSAarma: t0 must not be negative (t0 = -1)")
  )
  # t0, niter and burnin unless a case gives them.
  defaults <- list(10L, 5L, 0L)
  for (case in cases) {
    args <- c(case$args, defaults[seq_along(defaults) > length(case$args) - 4])
    if (is.null(case$message)) {
      set.seed(1)
      expect_silent(do.call(rsa_arma, args))
    } else {
      expect_failure_text(do.call(rsa_arma, args), case$message,
                          printed = !isFALSE(case$printed))
    }
  }
})

test_that("an iteration that never passes its tests ends after the cap", {
  d <- small_data(3)
  d[, 3] <- 1e8
  set.seed(1)
  f <- caught_error(rsa_arma(as.vector(d), 4L, 3L, 2L, 10L, 5L))
  expect_identical(f$message, paste(
    "RSAarma: iteration 1 was truncated more than 10000 times in a row;",
    "no step passes the length and box tests"))
})
