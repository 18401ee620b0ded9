# Going on from a run: joining a continuation to it, and update().

# A run and its continuation as one run.
join_runs <- function(first, more) {
  joined <- more
  joined$samples <- rbind(first$samples, more$samples)
  joined$energy <- c(first$energy, more$energy)
  joined$cell <- c(first$cell, more$cell)
  joined$frequency <- first$frequency + more$frequency
  joined$moves <- first$moves + more$moves
  joined$rejected <- first$rejected + more$rejected
  joined$lowest_below <- lower_of(first$lowest_below, more$lowest_below)
  joined$niter <- first$niter + more$niter
  joined$acceptance <- acceptance_share(
    joined$moves, joined$niter * population_size(more$population))
  joined$chain <- c(first$chain, more$chain)
  joined$trace <- rbind(first$trace, more$trace)
  joined$trace_iteration <- c(first$trace_iteration, more$trace_iteration)
  joined$trace_visits <- rbind(
    first$trace_visits, sweep(more$trace_visits, 2, first$frequency, "+"))
  later <- more$kept_segments
  later$offset <- later$offset + first$niter
  joined$kept_segments <- rbind(first$kept_segments, later)
  joined$init <- first$init
  joined
}

# The stretches of a run's kept states, each with the thinning it was run
# at, the iterations before it and the chains whose states each kept
# iteration holds (those of a population, one after the other): one for a
# run, one more for each continuation joined to it.

# The iteration of each kept state.
kept_iterations <- function(x) {
  s <- x$kept_segments
  unlist(Map(function(n, thin, offset, chains) {
    offset + rep(seq_len(n %/% chains) * thin, each = chains)
  }, s$kept, s$thin, s$offset, s$chains), use.names = FALSE)
}

#' Continue a SAMC run
#'
#' Runs `niter` more iterations of the chain of `object`, from its last
#' state, log-weights and iteration count, with the same energy and
#' settings; `samc(..., start = object)` does the same with settings given
#' anew.
#'
#' @param object An object of class `"samc"`.
#' @param niter The number of further iterations.
#' @param progress Whether to show a progress bar.
#' @param ... Not used: a continuation keeps the settings of its run, and
#'   any other argument is refused.
#' @return The joined run, an object of class `"samc"`: its states are
#'   those of `object` followed by the new ones, and its counts cover both.
#' @examples
#' set.seed(1)
#' # A standard Gaussian on R^2, its energy cut at 1, 2, 3 and 4.
#' fit <- samc(function(x) sum(x^2) / 2, partition = c(0:4, Inf),
#'             init = c(0, 0), stepsize = 1, niter = 20000)
#' fit <- update(fit, niter = 5000)
#' fit$niter
#' @export
update.samc <- function(object, niter, progress = interactive(), ...) {
  refuse_further_settings(...)
  do.call(samc, c(
    list(object$energy_function, domain = object$domain, partition = object$partition,
         niter = niter, tau = object$tau, desired = object$desired,
         t0 = object$t0, xi = object$xi, stepsize = object$stepsize,
         trange = object$trange, data = object$data, thin = object$thin,
         start = object, progress = progress,
         population = object$population, threads = object$threads),
    object$args
  ))
}

# update() takes no settings but niter and progress: a changed one would
# be dropped in silence, or join runs of different settings.
refuse_further_settings <- function(...) {
  given <- names(list(...))
  if (length(given) == 0) return(invisible())
  given[is.na(given) | given == ""] <- "(unnamed)"
  abort("update() goes on with the settings of the run and takes only ",
        "`niter` and `progress`, not ", paste0("`", given, "`", collapse = ", "),
        ". To run with other settings, start a new run from the last state: ",
        "samc(..., init = object$state).")
}
