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
#' the result) for every kept state, early ones included: within a cell the
#' kept states follow the target at every stage of the run, and the final
#' log-weights are the best estimate of the cell masses that the run has.
#'
#' For several chains (class `"samc_chains"`) each chain's weights are
#' normalised on their own and scaled by one over the number of chains, so
#' that every chain counts the same whatever its log-weights' constant.
#'
#' @param object An object of class `"samc"` or `"samc_chains"`.
#' @param log Whether to return the logarithm of the weights.
#' @param ... Not used.
#' @return A numeric vector with one weight per kept state (in the order of
#'   the kept states, chain after chain), summing to 1 (or their logs).
#' @seealso [expectation()], [samc()]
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
weights.samc <- function(object, log = FALSE, ...) {
  log <- check_flag(log, "log")
  lw <- log_weights(object)
  if (log) lw else exp(lw)
}

# Normalised log importance weights of the kept states of one run.
log_weights <- function(fit) {
  if (length(fit$cell) == 0) return(numeric(0))
  lw <- fit$theta[fit$cell]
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
