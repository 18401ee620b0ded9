#' Importance weights of the kept states of a SAMC run
#'
#' The kept states of a SAMC run do not follow the target density
#' \eqn{\exp(-H(x)/\tau)}{exp(-H(x) / tau)}: once the log-weights
#' \eqn{\theta}{theta} have settled, a state in cell \eqn{J} is kept with a
#' density proportional to \eqn{\exp(-H(x)/\tau - \theta_J)}{exp(-H(x) / tau
#' - theta_J)}, flattened so that every cell gets its desired share of the
#' time. Reweighting each kept state by \eqn{\exp(\theta_J)}{exp(theta_J)}
#' undoes the flattening, which is the standard SAMC estimator of an
#' expectation under the target:
#' \deqn{\hat E f = \sum_i w_i f(x_i), \qquad w_i = \frac{\exp(\theta_{J_i})}{
#'   \sum_k \exp(\theta_{J_k})}.}{E f = sum_i w_i f(x_i), w_i = exp(theta_J_i)
#'   / sum_k exp(theta_J_k).}
#' The weights use the log-weights learned by the end of the run (`theta` of
#' the result). They are right only for the states kept once the visits
#' follow the desired shares: in the early transient of a run some cells
#' are visited far more often than their share, and their states would
#' count too much. The states of the warm-up therefore get weight 0. By
#' default the warm-up is the one the run determines: the first checkpoint
#' of its trace from which the rest of the run is flat in each of its four
#' quarters (every cell's share of the visits of each quarter within 10% of
#' its desired share, half the tolerance of [samc_convergence()]). Judging
#' the quarters apart keeps a window that begins in a transient from
#' passing on the strength of its flat remainder: SAMC flattens the visits
#' so fast that a long window of which the transient is a tenth can look
#' flat as a whole. A run that is nowhere flat, or has no trace, keeps its
#' second half. `warmup = 0` weights every kept state. This rule was
#' chosen over the time-indexed weights of Liang, Liu and Carroll (the
#' log-weight of each state's cell when it was visited) because the run
#' keeps its log-weights only at the checkpoints of its trace.
#'
#' Cells without a kept state get no weight: the weights sum to 1 over the
#' cells that hold kept states after the warm-up, so an expectation covers
#' the part of the target that the run saw.
#'
#' For several chains (class `"samc_chains"`) each chain's weights are
#' normalised on their own and scaled by one over the number of chains, so
#' that every chain counts the same whatever its log-weights' constant.
#'
#' @param object An object of class `"samc"` or `"samc_chains"`.
#' @param log Whether to return the logarithm of the weights.
#' @param warmup The number of iterations whose kept states get weight 0;
#'   `NULL` (the default) for the warm-up the run determines (see Details).
#' @param drop_flagged For several chains, `TRUE` to pool only the chains
#'   that the checks do not flag (see [samc_chains]).
#' @param ... Not used.
#' @return A numeric vector with one weight per kept state (in the order of
#'   the kept states, chain after chain), summing to 1 (or their logs).
#' @seealso [samc_expectation()], [samc()]
#' @examples
#' set.seed(1)
#' fit <- samc(function(x) min(sum(x^2) / 2, 4), domain = rbind(c(-3, 3)),
#'             partition = 0:4, niter = 20000)
#' w <- weights(fit)
#' sum(w)
#' # E[x^2] under exp(-min(x^2 / 2, 4)) on [-3, 3]:
#' sum(w * fit$samples[, 1]^2)
#' @export
#' @importFrom stats weights
weights.samc <- function(object, log = FALSE, warmup = NULL, ...) {
  log <- check_flag(log, "log")
  lw <- log_weights(object, warmup)
  if (log) lw else exp(lw)
}

# Normalised log importance weights of the kept states of one run; -Inf for
# the states of the warm-up.
log_weights <- function(fit, warmup = NULL) {
  if (length(fit$cell) == 0) return(numeric(0))
  warmup <- resolve_warmup(fit, warmup)
  lw <- fit$theta[fit$cell]
  lw[!after_warmup(fit, warmup)] <- -Inf
  lw - log_sum_exp(lw)
}

log_sum_exp <- function(v) {
  top <- max(v)
  top + log(sum(exp(v - top)))
}

# Kish's effective sample size of a set of weights.
weights_ess <- function(w) {
  if (length(w) == 0) return(0)
  sum(w)^2 / sum(w^2)
}
