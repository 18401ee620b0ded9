#' Expectations under the target of a SAMC run
#'
#' Estimates \eqn{E f(X)} for \eqn{X} with density proportional to
#' \eqn{\exp(-H(x)/\tau)}{exp(-H(x) / tau)} on the box of the run, from the
#' kept states after the warm-up and their importance weights (see
#' [weights.samc()]): \eqn{\hat\mu = \sum_i w_i f(x_i)}{mu = sum_i w_i
#' f(x_i)}. Cells without a kept state get no weight, so the estimate covers
#' the part of the target the run saw.
#'
#' The standard error adds two parts. The first is that of batch means of
#' the linearised ratio estimator, which accounts for the chain's
#' autocorrelation as long as a batch is much longer than it (the default,
#' the square root of the number of kept states, is the usual choice). The
#' second is the noise of the final log-weights, read off their trace: the
#' estimate is recomputed with the log-weights of each checkpoint between
#' half and nine tenths of the run, and the spread of these estimates,
#' scaled by the ratio of the gains \eqn{\gamma_t = t_0 / \max(t_0,
#' t^\xi)}{gamma_t = t0 / max(t0, t^xi)} at the checkpoint and at the end
#' and allowing for the correlation of neighbouring checkpoints, estimates
#' that noise. The standard error does not hold the bias of the ratio
#' estimator, which is small against it with the default gains.
#'
#' On capped Gaussians \eqn{\min(|x|^2 / 2, 4)}{min(|x|^2 / 2, 4)} on
#' \eqn{[-3, 3]^d}{[-3, 3]^d} (the benchmark `bench/samc_expectation.R`,
#' \eqn{E|x|^2}{E|x|^2} exact), the interval of plus or minus 1.96 standard
#' errors held the exact value in 0.915 to 0.960 of 200 runs, over
#' dimensions 1 and 2, 20000 to 200000 iterations, four or eight cells and
#' `t0` from 50 to 1000.
#'
#' A warning says when the weights sit on a few kept states (Kish's
#' effective sample size below 30): the estimate and its standard error then
#' mean little.
#'
#' For several chains (class `"samc_chains"`) the estimate is the mean of
#' the chains' estimates and its standard error the square root of the sum
#' of their squared standard errors divided by the number of chains (the
#' chains are independent).
#'
#' This function was called `expectation()` in version 0.1.0; it was renamed
#' because testthat, which package authors attach, exports a function of
#' that name.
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
#' @param warmup The number of iterations whose kept states are left out;
#'   `NULL` (the default) for the warm-up the run determines (see
#'   [weights.samc()]).
#' @param drop_flagged For several chains, `TRUE` to pool only the chains
#'   that the checks do not flag (see [samc_chains]).
#' @aliases expectation
#' @return A data frame with one row per value that `f` returns (named after
#'   them where `f` names them), and the columns `estimate` and `se`.
#' @references
#' Liang, F., Liu, C. and Carroll, R. J. (2007). Stochastic approximation in
#' Monte Carlo computation. *Journal of the American Statistical
#' Association*, 102, 305--320.
#' @seealso [weights.samc()], [samc()]
#' @examples
#' # The capped Gaussian min(x^2 / 2, 4) on [-3, 3]; E[x^2] is about 0.987.
#' set.seed(1)
#' fit <- samc(function(x) min(sum(x^2) / 2, 4), domain = rbind(c(-3, 3)),
#'             partition = 0:4, niter = 20000)
#' samc_expectation(fit, function(x) x^2)
#' # Several values at once, and a function of one state at a time.
#' samc_expectation(fit, function(x) c(mean = x[["x1"]],
#'                                     square = x[["x1"]]^2),
#'                  vectorised = FALSE)
#' @export
samc_expectation <- function(x, f, ...) {
  UseMethod("samc_expectation")
}

#' @rdname samc_expectation
#' @export
samc_expectation.samc <- function(x, f, ..., vectorised = NA,
                                  batches = NULL, warmup = NULL) {
  keep <- after_warmup(x, resolve_warmup(x, warmup))
  values <- state_values(x$samples[keep, , drop = FALSE], f, vectorised, ...)
  batches <- check_batches(batches, nrow(values))
  w <- exp(log_weights(x, warmup))[keep]
  warn_few_effective(w)
  estimate_kept(x, values, keep, w, batches)
}

# The estimate and standard error from the values at the kept states after
# the warm-up (keep), with their weights w.
estimate_kept <- function(x, values, keep, w, batches) {
  out <- estimate_weighted(values, w, batches)
  out$se <- sqrt(out$se^2 + learning_variance(x, values, x$cell[keep]))
  out
}

# The smallest effective sample size (Kish's) of the weights below which an
# expectation is not trusted: the weight then sits on a handful of states,
# and neither the estimate nor its standard error means much.
few_effective_states <- 30

warn_few_effective <- function(w) {
  ess <- weights_ess(w)
  if (ess < few_effective_states) {
    varnholt_warn(c(
      "The importance weights sit on a few kept states (effective sample size {format(ess, digits = 3)} of {length(w)}).",
      i = "The estimate and its standard error cannot be trusted; run longer or choose cells that the run visits evenly."
    ), kind = "numerical")
  }
}

# The variance that the noise of the final log-weights adds to the
# estimate, read off the log-weights at the checkpoints between half and
# nine tenths of the run (see ?expectation).
learning_variance <- function(x, values, kept_cells) {
  at <- x$trace_iteration
  use <- which(at > x$niter / 2 & at <= 0.9 * x$niter & at > 0)
  m <- length(use)
  if (m < 3) return(rep(0, ncol(values)))
  cells <- length(x$theta)
  counts <- tabulate(kept_cells, cells)
  seen <- counts > 0
  # rowsum() has a row for each cell that holds a kept state, in order.
  sums <- rowsum(values, kept_cells, reorder = TRUE)
  means <- sums / counts[seen]
  cell_estimate <- function(theta) {
    lw <- theta[seen] + log(counts[seen])
    w <- exp(lw - max(lw))
    colSums(means * w) / sum(w)
  }
  gain <- function(t) samc_gain(x, t)
  # An error d of the log-weights comes with a share d / (gain * n_J) more
  # visits to cell J over the run, which the weights also carry.
  # A population's step is the mean over its chains.
  visits <- x$frequency / population_size(x$population)
  coupling <- 1 + 1 / (gain(x$niter) * pmax(visits, 1))
  final <- x$theta
  estimates <- vapply(use, function(k) {
    d <- x$trace[k, ] - final
    cell_estimate(final + coupling * (d - mean(d)))
  }, numeric(ncol(values)))
  estimates <- matrix(estimates, nrow = ncol(values))
  # Inverse-variance weights: the variance at checkpoint t is that of the
  # end times gain(t) / gain(n).
  w <- gain(x$niter) / gain(at[use])
  vapply(seq_len(ncol(values)), function(j) {
    e <- estimates[j, ]
    z <- (e - sum(w * e) / sum(w)) * sqrt(w)
    ss <- sum(z^2)
    if (!(ss > 0)) return(0)
    rho <- min(max(sum(z[-1] * z[-m]) / ss, 0), 0.99)
    # E[ss] is the variance times m less the variance of the weighted mean
    # (in units of one checkpoint), which AR(1) correlation rho puts at
    # (1 + rho) / (1 - rho) - 2 rho (1 - rho^m) / (m (1 - rho)^2).
    lost <- (1 + rho) / (1 - rho) - 2 * rho * (1 - rho^m) / (m * (1 - rho)^2)
    ss / max(m - lost, 1)
  }, numeric(1))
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
  data.frame(estimate = unname(estimate), se = se,
             row.names = value_labels(colnames(values), ncol(values)))
}

# Row names for the values of f: its own names where it gives them, "f" or
# f1, f2, ... where it does not, made unique where they repeat (as the
# columns of cbind(x, x^2) do).
value_labels <- function(names, n) {
  default <- if (n == 1) "f" else paste0("f", seq_len(n))
  if (is.null(names)) return(default)
  names[is.na(names) | names == ""] <- default[is.na(names) | names == ""]
  make.unique(names, sep = "_")
}
