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
#' the number of kept states, is the usual choice.
#'
#' Batch means leave out the noise in the learned log-weights, which is
#' usually the larger part of the error: the log-weights of the end of the
#' run are off their limit by a random amount whose variance falls with the
#' gain \eqn{\gamma_t = t_0 / \max(t_0, t^\xi)}{gamma_t = t0 / max(t0,
#' t^xi)}. That part is estimated from the trace of the log-weights: at each
#' checkpoint \eqn{t} between half and nine tenths of the run, the
#' estimate is recomputed with the log-weights of that checkpoint (cell by
#' cell: \eqn{\sum_J n_J e^{\theta_J} \bar f_J / \sum_J n_J
#' e^{\theta_J}}{sum_J n_J exp(theta_J) fbar_J / sum_J n_J exp(theta_J)},
#' with \eqn{n_J} the kept states of cell \eqn{J} and \eqn{\bar f_J}{fbar_J}
#' their mean of `f`). The error of the checkpoint's estimate has a
#' variance \eqn{\gamma_t / \gamma_n}{gamma_t / gamma_n} times that of the
#' final one, so the squared deviations of these estimates from their
#' weighted mean, weighted by \eqn{\gamma_n / \gamma_t}{gamma_n / gamma_t},
#' estimate the variance of the final estimate due to the log-weights. Their
#' sum is divided by the number of checkpoints less the share that their
#' weighted mean takes up, which allows for the correlation of neighbouring
#' checkpoints as a first-order autoregression with the lag-one correlation
#' of the weighted deviations. The final log-weights are left out on
#' purpose: their error is the one the interval is to cover, and a standard
#' error that holds it grows with the error itself. A deviation \eqn{d_J} of
#' the log-weight of cell \eqn{J} also brings a share of about \eqn{d_J /
#' (\gamma_n m_J)}{d_J / (gamma_n m_J)} more iterations in \eqn{J} over the
#' run (\eqn{m_J} the iterations spent there, `frequency` of the run), which
#' the weights carry too, so the deviations of the log-weights are scaled by
#' \eqn{1 + 1 / (\gamma_n m_J)}{1 + 1 / (gamma_n m_J)} cell by cell. The two
#' parts are added. Batch means count the noise in the time spent in each
#' cell as if the log-weights were fixed, while in SAMC the log-weights
#' take it up, so that noise is counted twice: a small excess on the safe
#' side (about 3% of the variance on the benchmark). With fewer than three
#' checkpoints in that span the second part is left out.
#'
#' This holds when the log-weights forget their past quickly compared with
#' the run, as with the default gains (`t0` large against the number of
#' cells), so that the checkpoints are nearly independent of the end of the
#' run. Even so the span holds only about 16 independent checkpoints with
#' the default gains and four cells, so the standard error itself varies
#' from run to run (its coefficient of variation was 0.15 on the
#' benchmark), and the interval of plus or minus 1.96
#' standard errors holds the exact value a little less often than 95%. The
#' standard error does not hold the bias of the ratio estimator, which grows
#' with the variance of the log-weights: with `t0 = 1000` it was about a
#' quarter of the standard error. Measured on capped Gaussians
#' \eqn{\min(|x|^2 / 2, 4)}{min(|x|^2 / 2, 4)} on \eqn{[-3, 3]^d}{[-3,
#' 3]^d} (the benchmark `bench/samc_expectation.R`, \eqn{E|x|^2}{E|x|^2}
#' exact), the share of 200 runs (seeds 1 to 200) whose interval held the
#' exact value was 0.920 (0.950 of the first 120; root mean squared error
#' 0.130 against a mean standard error of 0.136) for \eqn{d = 2}, four
#' cells and 50000 iterations; 0.960 for \eqn{d = 1} and 20000
#' iterations, 0.950 for \eqn{d = 1} and 200000; 0.935 for \eqn{d = 2}
#' and 20000, 0.960 for 200000; 0.935 for eight cells; 0.920 for `t0 = 50`
#' and 0.915 for `t0 = 1000` (both with d = 2, four cells and 50000
#' iterations).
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
  out <- estimate_weighted(values, weights(x), batches)
  learning <- learning_variance(x, values)
  out$se <- sqrt(out$se^2 + learning)
  out
}

# The variance that the noise of the final log-weights adds to the
# estimate, read off the log-weights at the checkpoints between half and
# nine tenths of the run (see ?expectation).
learning_variance <- function(x, values) {
  at <- x$trace_iteration
  use <- which(at > x$niter / 2 & at <= 0.9 * x$niter & at > 0)
  m <- length(use)
  if (m < 3) return(rep(0, ncol(values)))
  cells <- length(x$theta)
  counts <- tabulate(x$cell, cells)
  seen <- counts > 0
  sums <- rowsum(values, factor(x$cell, levels = seq_len(cells)),
                 reorder = TRUE)
  means <- sums[seen, , drop = FALSE] / counts[seen]
  cell_estimate <- function(theta) {
    lw <- theta[seen] + log(counts[seen])
    w <- exp(lw - max(lw))
    colSums(means * w) / sum(w)
  }
  gain <- function(t) x$t0 / pmax(x$t0, t^x$xi)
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
  labels <- colnames(values)
  if (is.null(labels)) {
    labels <- if (ncol(values) == 1) "f" else paste0("f", seq_len(ncol(values)))
  }
  data.frame(estimate = unname(estimate), se = se, row.names = labels)
}
