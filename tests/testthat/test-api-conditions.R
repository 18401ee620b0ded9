# Every error and warning of the R interface has the class "varnholt_error"
# or "varnholt_warning" and exactly one class of its kind; the errors of the
# native routines behind it keep their messages word for word.

quadratic <- function(x) sum(x^2)
square <- rbind(c(-2, 2), c(-2, 2))
# Fails once the chain leaves the unit disc, which it does within a few
# hundred iterations from the centre.
fails_off_disc <- function(x) {
  if (sum(x^2) > 1) stop("boom")
  sum(x^2)
}
# Small spatial data on the unit square.
spatial_sites <- function(n = 30, seed = 1) {
  set.seed(seed)
  d <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
  d$y <- d$x + rnorm(n)
  d
}

# The first condition of `type` that expr signals (the others muffled), or
# NULL; what native code prints on the error console is swallowed.
first_condition <- function(expr, type) {
  found <- NULL
  utils::capture.output(type = "message", found <- if (type == "error") {
    tryCatch(suppressWarnings({
      expr
      NULL
    }), error = identity)
  } else {
    tryCatch({
      expr
      NULL
    }, warning = identity)
  })
  found
}

kind_classes <- function(condition, type) {
  grep(paste0("^varnholt_[a-z]+_", type, "$"), class(condition), value = TRUE)
}

expect_condition_kind <- function(case, env = parent.frame()) {
  type <- if (is.null(case$type)) "error" else case$type
  set.seed(1)
  found <- first_condition(eval(case$expr, env), type)
  expect_false(is.null(found), label = case$what)
  expect_s3_class(found, paste0("varnholt_", type))
  expect_identical(kind_classes(found, type),
                   paste0("varnholt_", case$kind, "_", type), label = case$what)
  for (class in case$also) expect_s3_class(found, class)
  if (!is.null(case$message)) {
    expect_identical(conditionMessage(found), case$message, label = case$what)
  }
  if (!is.null(case$pattern)) {
    expect_match(conditionMessage(found), case$pattern, label = case$what)
  }
}

test_that("samc() classes its errors by kind, the run's with their own messages", {
  big_box <- cbind(rep(-1, 1000), rep(1, 1000))
  cases <- list(
    list(what = "a bad argument", kind = "argument",
         expr = quote(samc(quadratic, square, 0:8, niter = -1)),
         message = "`niter` must be a single whole number of at least 0, not -1."),
    list(what = "an energy of init outside the partition", kind = "argument",
         expr = quote(samc(quadratic, square, 1:8, niter = 10)),
         pattern = "^`init` has energy 0, outside the partition \\[1, 8\\]"),
    list(what = "an energy that fails at init", kind = "energy",
         expr = quote(samc(function(x) stop("no energy here"), square, 0:8,
                           niter = 10)),
         message = "`energy` failed at `init`: no energy here"),
    list(what = "an energy that returns text at init", kind = "energy",
         expr = quote(samc(function(x) "low", square, 0:8, niter = 10)),
         message = "`energy` must return one number, but returned \"low\" at `init` (x1 = 0, x2 = 0)."),
    list(what = "an energy that is NaN at init", kind = "energy",
         expr = quote(samc(function(x) NaN, square, 0:8, niter = 10)),
         pattern = "^`energy` must return one number, but returned NaN"),
    list(what = "an R energy that fails during the run", kind = "energy",
         expr = quote(samc(fails_off_disc, square, 0:8, niter = 2000)),
         pattern = "^`energy` failed at iteration [0-9]+ in the state \\(x1 = .*\\): boom"),
    list(what = "an energy that returns text during the run", kind = "energy",
         expr = quote(samc(function(x) if (sum(x^2) > 1) "a" else sum(x^2),
                           square, 0:8, niter = 2000)),
         message = "Not compatible with requested type: [type=character; target=double]."),
    list(what = "a state whose energy is NaN", kind = "energy",
         expr = quote(samc(function(x) if (sum(x^2) > 1) NaN else sum(x^2),
                           square, 0:3, niter = 2000)),
         pattern = "^the state \\(x1 = .*\\) has energy NaN, which lies in no cell of the partition \\[0, 3\\]; `energy` must return a number"),
    list(what = "a kept output too large to hold", kind = "argument",
         expr = quote(samc(function(x) 0.5, big_box, 0:1, niter = 2e9)),
         pattern = "^the run's kept output does not fit in memory: niter = 2e\\+09"),
    list(what = "chains whose energy fails", kind = "energy",
         expr = quote(samc(fails_off_disc, square, 0:8, niter = 2000,
                           chains = 2)),
         pattern = "^`energy` failed at iteration [0-9]+ in the state \\(x1 = .*\\): boom"),
    list(what = "chains with one start too few", kind = "argument",
         expr = quote(samc(quadratic, square, 0:8, niter = 10, chains = 2,
                           init = rbind(c(0, 0)))),
         pattern = "^`init` given as a matrix must have one row per chain")
  )
  for (case in cases) expect_condition_kind(case)
})

test_that("a compiled energy that throws during the run is an energy error", {
  skip_on_cran()
  compiled <- compile_native("native-energies.cpp")
  energy <- Varnholt:::new_samc_energy(compiled$reference_energy("fails_late"),
                                       "none", value = function(x) sum(x^2))
  expect_condition_kind(list(
    what = "a compiled energy out of bounds", kind = "energy",
    expr = quote(samc(energy, square, 0:10, niter = 100)),
    message = "Mat::operator(): index out of bounds", also = "std::out_of_range"))
})

test_that("the other SAMC functions class their refusals as bad arguments", {
  set.seed(2)
  fit <- suppressWarnings(samc(quadratic, square, 0:8, niter = 200))
  cases <- list(
    list(what = "samc_energy() without code", kind = "argument",
         expr = quote(samc_energy(42))),
    list(what = "samc_convergence() of no run", kind = "argument",
         expr = quote(samc_convergence(list()))),
    list(what = "weights() with log = NA", kind = "argument",
         expr = quote(weights(fit, log = NA))),
    list(what = "samc_expectation() of no function", kind = "argument",
         expr = quote(samc_expectation(fit, "f"))),
    list(what = "samc_expectation() of a function that is NA", kind = "argument",
         expr = quote(samc_expectation(fit, function(x) NA_real_)))
  )
  for (case in cases) expect_condition_kind(case)
})

test_that("refinement's refusals are bad arguments, the routine's word for word", {
  # Refining 1.2e9 rows gives more than R's largest dimension; no entries
  # are allocated.
  tall <- matrix(0, 1.2e9, 0)
  direct <- first_condition(
    .Call("_Varnholt_rescale_vert2", tall, PACKAGE = "Varnholt"), "error")
  expect_identical(kind_classes(direct, "error"), character(0))
  cases <- list(
    list(what = "text", kind = "argument", expr = quote(refine_rows(letters))),
    list(what = "too many rows to refine", kind = "argument",
         expr = quote(refine_cols(tall)),
         message = conditionMessage(direct), also = "std::logic_error")
  )
  for (case in cases) expect_condition_kind(case)
})

test_that("rsa() and predict() class their errors by kind", {
  d <- spatial_sites()
  unscaled <- d
  unscaled$y <- unscaled$y + 1e8
  # Distances beyond the largest double.
  far <- d
  far[c("east", "north")] <- far[c("east", "north")] * 1e155
  # Without a nugget, the covariance of a site observed twice is singular.
  twice <- rbind(d, d[1, ])
  twice$y[nrow(twice)] <- twice$y[1] + 0.5
  singular <- rsa(y ~ x, twice, ~ east + north, niter = 20, polish = FALSE)
  singular$tausq <- 0
  at_first_site <- data.frame(east = d$east[1], north = d$north[1], x = 0)
  cases <- list(
    list(what = "a subset larger than the data", kind = "argument",
         expr = quote(rsa(y ~ x, d, ~ east + north, subsize = 31))),
    list(what = "an estimator that no step lets pass", kind = "convergence",
         expr = quote(rsa(y ~ x, unscaled, ~ east + north, niter = 20,
                          standardize = FALSE)),
         pattern = "^RSAarma: iteration [0-9]+ was truncated more than 10000 times in a row; no step passes the length and box tests$",
         also = "Rcpp::exception"),
    list(what = "distances that overflow", kind = "numerical",
         expr = quote(rsa(y ~ x, far, ~ east + north, niter = 20))),
    list(what = "kriging on a singular covariance", kind = "numerical",
         expr = quote(predict(singular, at_first_site, ~ east + north)))
  )
  for (case in cases) expect_condition_kind(case)
})

test_that("runs, chains and fits that do not settle warn with the convergence kind", {
  local_convergence_warnings()
  d <- spatial_sites()
  cases <- list(
    list(what = "a short run", type = "warning", kind = "convergence",
         expr = quote(samc(quadratic, square, 0:8, niter = 50)),
         pattern = "^The SAMC run did not converge: ",
         also = "samc_convergence_warning"),
    list(what = "short chains", type = "warning", kind = "convergence",
         expr = quote(samc(quadratic, square, 0:8, niter = 50, chains = 2)),
         pattern = "^The SAMC chains did not converge: ",
         also = "samc_convergence_warning"),
    list(what = "a maximisation cut short", type = "warning",
         kind = "convergence",
         expr = quote(rsa(y ~ x, d, ~ east + north, niter = 20, max_iter = 1)),
         message = paste("the maximisation of the exact likelihood did not",
                         "converge in 1 iterations; the estimates may not be",
                         "at the maximum."))
  )
  for (case in cases) expect_condition_kind(case)
})
