#' Expectations under the target of a SAMC run
#'
#' Estimates \eqn{E f(X)} for \eqn{X} with density proportional to
#' \eqn{\exp(-H(x)/\tau)}{exp(-H(x) / tau)} on the box of the run, from the
#' kept states and their importance weights (see [weights.samc()]):
#' \eqn{\hat\mu = \sum_i w_i f(x_i)}{mu = sum_i w_i f(x_i)}.
#'
#' The standard error is that of batch means, applied to the linearised
#' ratio estimator: with \eqn{v_i} the unnormalised weights and \eqn{\bar
#' v}{mean(v)} their mean, \eqn{\hat\mu - \mu} is to first order the mean of
#' \eqn{u_i = v_i (f(x_i) - \hat\mu) / \bar v}{u_i = v_i (f(x_i) - mu) /
#' mean(v)}. The kept states are cut into `batches` consecutive batches of
#' equal size; the variance of the mean of \eqn{u} is estimated by the
#' variance of the batch means of \eqn{u} divided by the number of batches.
#' Batch means account for the autocorrelation of the chain, which is large
#' in SAMC (the chain moves slowly between cells), as long as a batch is
#' much longer than that autocorrelation: the default, the square root of
#' the number of kept states, is the usual choice. The standard error
#' leaves out the noise in the log-weights themselves.
#'
#' For several chains (class `"samc_chains"`) the estimate is the mean of
#' the chains' estimates and its standard error the square root of the sum
#' of their squared standard errors divided by the number of chains (the
#' chains are independent).
#'
#' @param x An object of class `"samc"` or `"samc_chains"`.
#' @param f A function of the state that returns one number or a fixed
#'   number of numbers. By default (`vectorised = NA`) `f` is first tried
#'   on the whole matrix of kept states (one row per state, as in
#'   `rowSums(x^2)`); if that fails or does not give one value (or one row)
#'   per state, it is called on each state in turn, as a numeric vector
#'   named after the coordinates.
#' @param ... Further arguments of `f`.
#' @param vectorised `TRUE` to call `f` on the matrix of kept states only,
#'   `FALSE` to call it on each state, `NA` to try both as described above.
#' @param batches The number of batches of the standard error (at least 2);
#'   the square root of the number of kept states by default.
#' @return A data frame with one row per value that `f` returns (named after
#'   them where `f` names them), and the columns `estimate` and `se`.
#' @seealso [weights.samc()], [samc()]
#' @examples
#' # The capped Gaussian min(x^2 / 2, 4) on [-3, 3]; E[x^2] is about 0.987.
#' set.seed(1)
#' fit <- samc(function(x) min(sum(x^2) / 2, 4), domain = rbind(c(-3, 3)),
#'             partition = 0:4, niter = 20000)
#' expectation(fit, function(x) x^2)
#' # Several values at once, and a function of one state at a time.
#' expectation(fit, function(x) c(mean = x[["x1"]], square = x[["x1"]]^2),
#'             vectorised = FALSE)
#' @export
expectation <- function(x, f, ...) {
  UseMethod("expectation")
}

#' @rdname expectation
#' @export
expectation.samc <- function(x, f, ..., vectorised = NA, batches = NULL) {
  values <- state_values(x$samples, f, vectorised, ...)
  batches <- check_batches(batches, nrow(values))
  estimate_weighted(values, weights(x), batches)
}

check_batches <- function(batches, n) {
  if (n < 4) {
    abort("`x` must hold at least 4 kept states to estimate an expectation, ",
          "not ", n, ".")
  }
  if (is.null(batches)) return(floor(sqrt(n)))
  check_count(batches, "batches", lower = 2)
  if (batches > n) {
    abort("`batches` must not exceed the number of kept states (", n,
          "), not ", batches, ".")
  }
  batches
}

# The values of f at the kept states: a matrix with one row per state.
state_values <- function(samples, f, vectorised, ...) {
  if (!is.function(f)) abort("`f` must be a function, not ", describe(f), ".")
  if (!is.logical(vectorised) || length(vectorised) != 1) {
    abort("`vectorised` must be TRUE, FALSE or NA, not ", describe(vectorised),
          ".")
  }
  n <- nrow(samples)
  if (!isFALSE(vectorised)) {
    whole <- if (is.na(vectorised)) {
      tryCatch(f(samples, ...), error = function(e) NULL)
    } else {
      f(samples, ...)
    }
    values <- as_value_rows(whole, n)
    if (!is.null(values)) return(values)
    if (isTRUE(vectorised)) {
      abort("`f` called on the matrix of kept states must return one value ",
            "or one row per state (", n, "), not ", describe(whole), ".")
    }
  }
  rows <- lapply(seq_len(n), function(i) {
    v <- f(samples[i, ], ...)
    if (!is.numeric(v) && !is.logical(v)) {
      abort("`f` must return numbers, not ", describe(v), ".")
    }
    v
  })
  size <- unique(lengths(rows))
  if (length(size) != 1 || size == 0) {
    abort("`f` must return the same number of values at every state.")
  }
  values <- matrix(as.double(unlist(rows)), nrow = n, byrow = TRUE)
  colnames(values) <- names(rows[[1]])
  values
}

as_value_rows <- function(whole, n) {
  if (!(is.numeric(whole) || is.logical(whole))) return(NULL)
  if (is.matrix(whole) && nrow(whole) == n) {
    storage.mode(whole) <- "double"
    return(whole)
  }
  if (is.null(dim(whole)) && length(whole) == n) {
    return(matrix(as.double(whole), ncol = 1))
  }
  NULL
}

estimate_weighted <- function(values, w, batches) {
  if (anyNA(values)) abort("`f` returned NA or NaN at some kept state.")
  estimate <- colSums(values * w)
  n <- nrow(values)
  scaled <- w * n
  size <- n %/% batches
  batch <- rep(seq_len(batches), each = size)
  used <- seq_along(batch)
  se <- vapply(seq_len(ncol(values)), function(j) {
    u <- scaled[used] * (values[used, j] - estimate[j])
    means <- tapply(u, batch, mean)
    sqrt(stats::var(means) / batches)
  }, numeric(1))
  labels <- colnames(values)
  if (is.null(labels)) {
    labels <- if (ncol(values) == 1) "f" else paste0("f", seq_len(ncol(values)))
  }
  data.frame(estimate = unname(estimate), se = se, row.names = labels)
}
