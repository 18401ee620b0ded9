#' Settings of a SAMC run found by a pilot
#'
#' Runs a short pilot from `init`, a random-walk Metropolis chain at the
#' temperature `tau` (SAMC with a single cell) whose proposal is tuned as it
#' runs (see `stepsize = "adapt"` in [samc()]), and proposes from it a
#' partition of the energy range and the random-walk step of a SAMC run.
#' [samc()] calls it when `partition` is left out, so that a posterior
#' given as its negative log density runs with
#' `samc(energy, init = , niter = )` alone.
#'
#' The pilot runs in two halves. The first tunes the step from the one of
#' `stepsize = "adapt"` (a tenth of each bounded coordinate's range, 1 for
#' unbounded ones); the second starts from where the first stopped and
#' tunes it again, its covariance estimate free of the first half's walk
#' towards the typical states. The step is the tuned one at the end of the
#' second half: a matrix `S`, the proposal being `x + S z` for standard
#' normal `z`, the Cholesky factor of the covariance of the pilot's states,
#' scaled so that about `0.25 + 0.19 / d` of the proposals are accepted in
#' `d` coordinates.
#'
#' The partition is made from the energies of the second half:
#' \itemize{
#'   \item cells of one width `w`, the median change of energy of the moves
#'     the pilot made (so that a step often goes from one cell to its
#'     neighbour), kept within `[tau / 2, 2 * tau]`;
#'   \item the inner boundaries at `b`, `b + w`, `b + 2 w`, ... below the
#'     highest energy the pilot saw, so that the pilot visited every cell;
#'     `b` is `U_min + w`, with `U_min` the lowest energy it saw, or the
#'     pilot's 5% quantile of energies where that is higher (near the
#'     minimum the states are few, and a lowest cell of them alone would be
#'     hard to reach); at most `max_cells` of them (the width grows
#'     otherwise);
#'   \item the top cell open (its upper boundary `Inf`), holding every
#'     energy above;
#'   \item the lowest boundary below `U_min` by a margin: `min(U_min, m - v /
#'     tau) - max(tau, s)`, with `m`, `v` and `s` the mean, variance and
#'     standard deviation of the pilot's energies. For a Gaussian-shaped
#'     target, `m - v / tau` estimates the lowest energy, which a pilot in
#'     many coordinates does not reach. A SAMC run that still finds
#'     energies below the partition refuses those states and warns.
#' }
#'
#' @inheritParams samc
#' @param init The starting state of the pilot (required).
#' @param domain The box of states, as in [samc()]; all of R^d (with `d`
#'   the length of `init`) by default.
#' @param niter The number of iterations of the pilot; `2000 + 500 * d` by
#'   default.
#' @param max_cells The largest number of finite cells of the partition.
#' @param quiet Whether to leave out the report of what was chosen.
#' @param x An object of class `"samc_setup"`.
#' @return An object of class `"samc_setup"` (invisibly): a list of the
#'   [samc()] arguments it chose, `domain`, `partition`, `stepsize`,
#'   `init` (the pilot's last state) and `tau`, so that
#'   `do.call(samc, c(list(energy, niter = n), setup))` runs with them;
#'   the attribute `"pilot"` holds what the pilot saw (its iterations,
#'   acceptance rate, the lowest and highest energy of its second half,
#'   the width of the cells).
#' @seealso [samc()]
#' @examples
#' # A posterior given as its negative log density: a Gaussian in two
#' # coordinates with very different scales.
#' energy <- function(x) (x[[1]] / 10)^2 / 2 + (x[[2]] / 0.1)^2 / 2
#' set.seed(1)
#' s <- samc_setup(energy, init = c(0, 0))
#' s$partition
#' fit <- do.call(samc, c(list(energy, niter = 20000), s))
#' @export
samc_setup <- function(energy, init, domain = NULL, tau = 1, niter = NULL,
                       data = NULL, max_cells = 100, quiet = FALSE, ...) {
  if (missing(init) || is.null(init)) {
    abort("`init` is required: the pilot starts from it.")
  }
  kind <- energy_kind(energy)
  domain <- check_domain(domain, init)
  tau <- check_number(tau, "tau", lower = 0, open_lower = TRUE)
  init <- check_init(init, domain)
  d <- nrow(domain)
  niter <- if (is.null(niter)) 2000L + 500L * d else check_count(niter, "niter", lower = 20)
  max_cells <- check_count(max_cells, "max_cells", lower = 1)
  quiet <- check_flag(quiet, "quiet")
  check_energy_data(kind, data)
  args <- list(...)
  check_energy_args(kind, args)
  func <- energy_function(energy, args)
  h <- check_init_energy(func, init, data, c(-Inf, Inf), coordinate_names(domain))
  if (!is.finite(h)) {
    abort("`init` has energy ", format(h), "; the pilot must start from a ",
          "state of finite energy.")
  }
  # A tuned Metropolis run: one open cell, whose weight never moves.
  pilot <- function(stepsize, from, n) {
    run_samc(list(kind = kind, func = func, data = data,
                  partition = c(-Inf, Inf), domain = domain, tau = tau,
                  niter = n, desired = 1, t0 = 1, xi = 1,
                  stepsize = stepsize, trange = cbind(-Inf, Inf),
                  init = from, thin = 1, trace_points = 0, progress = FALSE,
                  adapt = c(n, adapt_target(d))))
  }
  first <- pilot(adapt_start(domain), init, niter %/% 2)
  second <- pilot(first$stepsize, first$state, niter - niter %/% 2)
  lowest <- min(h, first$energy, second$energy)
  choice <- pilot_partition(second, lowest, tau, max_cells)
  out <- structure(
    list(domain = domain, partition = choice$partition,
         stepsize = step_of(second$stepsize),
         init = stats::setNames(second$state, coordinate_names(domain)),
         tau = tau),
    pilot = list(niter = niter, acceptance = second$moves / nrow(second$samples),
                 target = adapt_target(d), lowest = lowest,
                 highest = max(second$energy), width = choice$width),
    class = "samc_setup")
  if (!quiet) print(out)
  invisible(out)
}

# A tuned 1 x 1 step is a number.
step_of <- function(factor) {
  if (length(factor) == 1) as.double(factor) else factor
}

# The partition of samc_setup() from the pilot's second half and the lowest
# energy it met.
pilot_partition <- function(pilot, lowest, tau, max_cells) {
  energies <- pilot$energy
  width <- move_width(pilot, tau)
  highest <- max(energies)
  spread <- stats::sd(energies)
  if (!is.finite(spread)) spread <- 0
  gaussian_lowest <- mean(energies) - spread^2 / tau
  bottom <- min(lowest, gaussian_lowest) - max(tau, spread)
  # The lowest cell holds at least the pilot's lowest twentieth: near the
  # minimum the states are few, and a cell of them alone is hard to reach.
  first <- max(lowest + width, stats::quantile(energies, 0.05, names = FALSE))
  span <- highest - first
  inner <- if (span > 0) ceiling(span / width) else 0
  if (inner > max_cells) {
    inner <- max_cells
    width <- span / max_cells
  }
  if (inner < 1 || first >= highest) {
    return(list(partition = c(bottom, Inf), width = width))
  }
  list(partition = c(bottom, first + width * (seq_len(inner) - 1), Inf),
       width = width)
}

# The median change of energy of the pilot's moves, within [tau / 2, 2 tau].
move_width <- function(pilot, tau) {
  moved <- rowSums(diff(pilot$samples) != 0) > 0
  change <- abs(diff(pilot$energy))[moved]
  typical <- if (length(change) > 0) stats::median(change) else tau
  min(max(typical, tau / 2), 2 * tau)
}

#' @rdname samc_setup
#' @export
print.samc_setup <- function(x, ...) {
  p <- attr(x, "pilot")
  k <- length(x$partition)
  cli::cli_text(paste0(
    "SAMC settings from a pilot of {p$niter} iterations at ",
    "tau = {format(x$tau)}:"))
  cli::cli_ul()
  cli::cli_li(paste0(
    "energies of the pilot from {format(p$lowest, digits = 4)} to ",
    "{format(p$highest, digits = 4)}"))
  cli::cli_li(paste0(
    "partition: {k - 1} cell{?s}, the lowest from ",
    "{format(x$partition[1], digits = 4)}, then of width ",
    "{format(p$width, digits = 3)} up to ",
    "{format(x$partition[max(1, k - 1)], digits = 4)}, the top cell open to Inf"))
  cli::cli_li(paste0(
    "step: {step_description(x$stepsize)}, acceptance in the pilot ",
    "{format(p$acceptance, digits = 2)} (aimed at {format(p$target, digits = 2)})"))
  cli::cli_end()
  cli::cli_text(paste0(
    "Run with {.code do.call(samc, c(list(energy, niter = ...), setup))}, ",
    "or pass {.arg partition} and {.arg stepsize} to {.fn samc}."))
  invisible(x)
}

step_description <- function(stepsize) {
  if (!is.matrix(stepsize)) {
    return(paste("standard deviation", paste(format(stepsize, digits = 3),
                                             collapse = ", ")))
  }
  sd <- sqrt(rowSums(stepsize^2))
  paste0("correlated (a matrix), standard deviations ",
         paste(format(sd, digits = 3), collapse = ", "))
}

# The settings samc() leaves to a pilot: with no partition, the partition,
# the box and the step (and, for one chain from one state, the pilot's
# last state as the start); with a partition but no step on an unbounded
# box, the step. A run that goes on from another takes what is not given
# from it.
chosen_settings <- function(energy, domain, partition, tau, stepsize, init,
                            data, start, chains, args, population = NULL) {
  given <- list(domain = domain, partition = partition, stepsize = stepsize,
                init = init)
  if (!is.null(start)) return(settings_of_start(given, start))
  if (!is.null(partition) && !is.null(stepsize)) return(given)
  bounded <- !is.null(domain) && all(is.finite(check_domain(domain)))
  if (!is.null(partition) && bounded) return(given)
  from <- pilot_start(init)
  if (is.null(from) && bounded) from <- unname(rowMeans(check_domain(domain)))
  if (is.null(from)) {
    abort("`init` is required to choose ",
          if (is.null(partition)) "the partition" else
            "the step on an unbounded `domain`",
          ": the pilot that chooses it starts there.")
  }
  setup <- do.call(samc_setup, c(list(energy, init = from, domain = domain,
                                      tau = tau, data = data, quiet = TRUE),
                                 args))
  chosen <- c(if (is.null(partition)) "a partition",
              if (is.null(stepsize)) "a step")
  cli::cli_inform(c(paste0(
    "Chose {.and {chosen}} from a pilot of {attr(setup, 'pilot')$niter} ",
    "iterations; see {.fn samc_setup}."),
    "i" = "{.code fit$partition} and {.code fit$stepsize} hold them."),
    class = "varnholt_setup_message")
  given$domain <- setup$domain
  if (is.null(stepsize)) given$stepsize <- setup$stepsize
  if (is.null(partition)) {
    given$partition <- setup$partition
    if (is.null(chains) && is.null(population) ||
        is.null(dim(init)) && !is.list(init)) {
      given$init <- setup$init
    }
  }
  given
}

settings_of_start <- function(given, start) {
  last <- if (inherits(start, "samc_chains")) start$chains[[1]] else start
  if (!inherits(last, "samc")) return(given)
  for (name in c("domain", "partition", "stepsize")) {
    if (is.null(given[[name]])) given[[name]] <- last[[name]]
  }
  given
}

# The state a pilot starts from: init, or the first chain's.
pilot_start <- function(init) {
  if (is.matrix(init)) return(init[1, ])
  if (is.list(init)) return(init[[1]])
  init
}
