#' SAMC runs as posterior and coda objects
#'
#' `posterior::as_draws()`, `as_draws_df()` and `as_draws_matrix()` turn the
#' kept states of a run (or of several chains) after its warm-up into draws
#' of the posterior package, one variable per coordinate, with the
#' importance weights of [weights.samc()] attached as the draws' log-weights
#' (the variable `.log_weight`, as [posterior::weight_draws()] sets it).
#' `as_draws()` gives the data frame form.
#'
#' The kept states do not follow the target: only their weights make them
#' do. Most of posterior and bayesplot ignores the weights, so read the
#' draws through one of the functions that use them:
#' [posterior::resample_draws()] (a sample that follows the target, with
#' equal weights) is the safe first step, and `resample = TRUE` does it
#' here. [posterior::summarise_draws()] (with its `mean`, `sd` and
#' `quantile2`), [posterior::rhat()], [posterior::ess_bulk()] and every
#' bayesplot plot (which draws `.log_weight` as if it were a
#' parameter) ignore the weights, and give the moments of the flattened
#' chain rather than of the target unless the draws are resampled first.
#' [summary.samc()] prints the weighted mean, sd and quantiles directly.
#'
#' `coda::as.mcmc()` returns the kept states as a `coda::mcmc` object
#' (several chains: a `coda::mcmc.list`, as `coda::as.mcmc.list()` does).
#' coda has no place for weights: these objects hold the flattened chain
#' that SAMC ran, which is what coda's diagnostics of mixing and
#' autocorrelation are about; for expectations under the target use
#' [samc_expectation()] or the posterior objects.
#'
#' @param x An object of class `"samc"` or `"samc_chains"`.
#' @param resample `TRUE` to return draws resampled by their weights
#'   ([posterior::resample_draws()], stratified, as many as the kept states
#'   after the warm-up), which follow the target with equal weights and
#'   carry no `.log_weight`.
#' @param warmup The warm-up whose states are left out (see
#'   [weights.samc()]); `NULL` for the one each run determines.
#' @param ... Not used.
#' @return A `draws_df` or `draws_matrix` object with the variables of the
#'   coordinates and the log-weights (or resampled draws without them); a `coda::mcmc` or `coda::mcmc.list`
#'   object.
#' @examples
#' set.seed(1)
#' fit <- samc(function(x) min(sum(x^2) / 2, 4), domain = rbind(c(-3, 3)),
#'             partition = 0:4, niter = 5000)
#' if (requireNamespace("posterior", quietly = TRUE)) {
#'   # Resample first: summarise_draws() ignores the weights.
#'   draws <- posterior::as_draws_df(fit, resample = TRUE)
#'   posterior::summarise_draws(draws)
#'   mean(draws$x1^2)
#' }
#' if (requireNamespace("coda", quietly = TRUE)) {
#'   summary(coda::as.mcmc(fit))
#' }
#' @name as_draws_df.samc
NULL

need_package <- function(package) {
  if (!requireNamespace(package, quietly = TRUE)) {
    abort("This method needs the package ", package, ".")
  }
}

# The kept states of each chain with chain and iteration numbers and their
# log-weights in the variable where posterior keeps them. Set directly, not
# by posterior::weight_draws(): posterior 1.4 checks the weights there with
# a checkmate expectation, which fails where testthat is not installed.
# The chains of a population each count as a chain, numbered after those
# of the runs before it; the states are put in chain order, and a draw's
# iteration is the index of the kept state in its chain.
draws_frame <- function(fits, lw, warmup) {
  keep <- lapply(fits, function(f) which(after_warmup(f, resolve_warmup(f, warmup))))
  samples <- do.call(rbind, Map(function(f, k) f$samples[k, , drop = FALSE],
                                fits, keep))
  frame <- as.data.frame(samples)
  sizes <- vapply(fits, function(f) population_size(f$population), numeric(1))
  offsets <- cumsum(c(0, sizes))[seq_along(fits)]
  frame$.chain <- unlist(Map(function(f, k, offset) offset + state_chains(f)[k],
                             fits, keep, offsets), use.names = FALSE)
  frame$.iteration <- unlist(Map(function(f, k) index_in_chain(f)[k],
                                 fits, keep), use.names = FALSE)
  frame$.log_weight <- lw[is.finite(lw)]
  frame <- frame[order(frame$.chain, seq_len(nrow(frame))), , drop = FALSE]
  frame$.draw <- seq_len(nrow(frame))
  rownames(frame) <- NULL
  frame[c(setdiff(names(frame), ".log_weight"), ".log_weight")]
}

# The chain of each kept state of a run (1 for a single chain).
state_chains <- function(fit) {
  if (is.null(fit$chain)) rep(1L, nrow(fit$samples)) else fit$chain
}

# The index of each kept state among those of its chain: a population keeps
# the states of all its chains, in chain order, at each kept iteration.
index_in_chain <- function(fit) {
  (seq_len(nrow(fit$samples)) - 1L) %/% population_size(fit$population) + 1L
}

fit_list <- function(x) if (inherits(x, "samc_chains")) x$chains else list(x)

#' @rdname as_draws_df.samc
#' @exportS3Method posterior::as_draws_df
as_draws_df.samc <- function(x, resample = FALSE, warmup = NULL, ...) {
  need_package("posterior")
  resample <- check_flag(resample, "resample")
  frame <- draws_frame(fit_list(x), weights(x, log = TRUE, warmup = warmup),
                       warmup)
  draws <- posterior::as_draws_df(frame)
  if (!resample) return(draws)
  posterior::resample_draws(draws, method = "stratified")
}

#' @rdname as_draws_df.samc
#' @exportS3Method posterior::as_draws_df
as_draws_df.samc_chains <- as_draws_df.samc

#' @rdname as_draws_df.samc
#' @exportS3Method posterior::as_draws
as_draws.samc <- as_draws_df.samc

#' @rdname as_draws_df.samc
#' @exportS3Method posterior::as_draws
as_draws.samc_chains <- as_draws_df.samc

#' @rdname as_draws_df.samc
#' @exportS3Method posterior::as_draws_matrix
as_draws_matrix.samc <- function(x, resample = FALSE, warmup = NULL, ...) {
  posterior::as_draws_matrix(as_draws_df.samc(x, resample, warmup))
}

#' @rdname as_draws_df.samc
#' @exportS3Method posterior::as_draws_matrix
as_draws_matrix.samc_chains <- as_draws_matrix.samc

#' @rdname as_draws_df.samc
#' @exportS3Method coda::as.mcmc
as.mcmc.samc <- function(x, ...) {
  need_package("coda")
  if (!is.null(x$population)) return(population_mcmc(x))
  coda::mcmc(x$samples, start = x$thin, thin = x$thin)
}

# A population's chains as a coda::mcmc.list, one chain each.
population_mcmc <- function(x) {
  coda::mcmc.list(lapply(seq_len(x$population), function(k) {
    coda::mcmc(x$samples[x$chain == k, , drop = FALSE], start = x$thin,
               thin = x$thin)
  }))
}

#' @rdname as_draws_df.samc
#' @exportS3Method coda::as.mcmc
as.mcmc.samc_chains <- function(x, ...) {
  need_package("coda")
  coda::mcmc.list(unlist(lapply(x$chains, function(fit) {
    each <- as.mcmc.samc(fit)
    if (coda::is.mcmc.list(each)) unclass(each) else list(each)
  }), recursive = FALSE))
}

#' @rdname as_draws_df.samc
#' @exportS3Method coda::as.mcmc.list
as.mcmc.list.samc_chains <- as.mcmc.samc_chains

#' @rdname as_draws_df.samc
#' @exportS3Method coda::as.mcmc.list
as.mcmc.list.samc <- function(x, ...) {
  need_package("coda")
  each <- as.mcmc.samc(x)
  if (coda::is.mcmc.list(each)) each else coda::mcmc.list(list(each))
}
