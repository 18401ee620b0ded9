# The warm-up of a run, and its log-weights averaged over the second half.
#
# Fixed log-weights reweight a kept state correctly only once the visits
# follow the desired shares: in the early transient some cells are visited
# far more than their share, and their states would be counted too often.
# The warm-up is therefore the first checkpoint of the trace from which the
# rest of the run is flat in each of its four quarters (each quarter's
# visits within 10% of the desired shares, half the tolerance of
# samc_convergence()). The quarters are judged apart because a transient's
# excess is diluted in one long window: SAMC flattens the visits so fast
# that a window of which a transient is a tenth can still look flat, while
# the quarter that holds it does not. A run that is nowhere flat (which
# samc() warns about) keeps its second half, and a run without a trace also
# keeps its second half.

warmup_iterations <- function(x, tolerance = 0.1) {
  half <- x$niter / 2
  at <- x$trace_iteration
  visits <- x$trace_visits
  if (length(at) == 0 || is.null(visits) || x$niter == 0) return(floor(half))
  # Checkpoints with the start of the run (no visits) in front.
  at <- c(0, at)
  visits <- rbind(0, visits)
  last <- length(at)
  for (k in seq_len(last - 1)) {
    marks <- vapply(1:3, function(q) {
      which.min(abs(at - (at[k] + q * (at[last] - at[k]) / 4)))
    }, integer(1))
    bounds <- c(k, marks, last)
    if (any(diff(bounds) <= 0)) next
    flat <- vapply(1:4, function(q) {
      flat_between(x, visits, bounds[q], bounds[q + 1], tolerance)
    }, logical(1))
    if (all(flat)) return(at[k])
  }
  floor(half)
}

flat_between <- function(x, visits, from, to, tolerance) {
  counts <- visits[to, ] - visits[from, ]
  if (sum(counts) <= 0) return(FALSE)
  share <- counts / sum(counts)
  wanted <- x$desired > 0
  all(abs(share[wanted] - x$desired[wanted]) <= tolerance * x$desired[wanted])
}

# The warm-up to use: `warmup` as given (a number of iterations), or the
# run's own when NULL.
resolve_warmup <- function(x, warmup) {
  if (is.null(warmup)) return(warmup_iterations(x))
  warmup <- check_number(warmup, "warmup", lower = 0)
  if (x$niter > 0 && warmup >= x$niter) {
    abort("`warmup` must be below the run's ", x$niter, " iterations, not ",
          format(warmup), ".")
  }
  warmup
}

# Whether each kept state comes after the warm-up.
after_warmup <- function(x, warmup) {
  kept_iterations(x) > warmup
}

# The log-weights averaged over the checkpoints of the second half of the
# run (Polyak-Ruppert averaging): the same limit as the final log-weights,
# with a smaller variance once the run has settled. The final log-weights
# when the second half holds no checkpoint.
averaged_theta <- function(x) {
  at <- x$trace_iteration
  late <- which(at > x$niter / 2)
  if (length(late) == 0 || is.null(x$trace)) return(x$theta)
  colMeans(x$trace[late, , drop = FALSE])
}
