#' Stochastic approximation Monte Carlo
#'
#' Runs the SAMC sampler on an energy function over a box of states. The
#' energy range is cut into cells by `partition`; SAMC learns one log-weight
#' per cell so that the chain spends the `desired` share of its time in each
#' cell, which lets it cross the barriers between separated minima that a
#' plain Metropolis chain rarely leaves. The kept states follow the density
#' proportional to `exp(-energy(x) / tau)` reweighted cell by cell, and the
#' learned log-weights estimate the log of the mass that
#' `exp(-energy(x) / tau)` puts on each cell.
#'
#' At iteration `i` (counted from 0) the log-weights move by the gain
#' `t0 / max(t0, i^xi)`: one at first, then falling as `t0 / i^xi` once
#' `i^xi` exceeds `t0`. The defaults `t0 = 200` and `xi = 1` work on the
#' examples of this package: a larger `t0` learns faster at first but leaves
#' more noise in the log-weights of a run of a given length. A proposal is
#' accepted with probability
#' `min(1, exp(-(H(y) - H(x)) / tau + theta[cell(x)] - theta[cell(y)]))`,
#' both log-weights read as they stand at that iteration.
#'
#' Before the run `samc()` checks every argument and evaluates the energy
#' once at `init`, to make sure that it lies in the partition; the run then
#' evaluates it once more at the start and once per iteration. A proposal
#' whose energy lies outside the partition ends the run with an error that
#' names the state and its energy. An R energy may draw random numbers:
#' its draws continue the run's stream, and `.Random.seed` read inside it
#' holds the generator's state of that moment.
#'
#' A long run can keep every `thin`-th state only: its memory is that of the
#' kept states (with their energies and cells), not of `niter`. A run whose
#' kept output does not fit in memory fails before its first iteration.
#' Keeping tens of megabytes costs more than writing them: R's garbage
#' collector, set off by the results the energy allocates, makes a full
#' collection to grow its heap around the output (a few tens of
#' milliseconds, more in a session with many objects). R started with a
#' larger vector heap than the output needs, as with `R_VSIZE=512M` in the
#' environment (see [Memory]), has room for it and skips that collection.
#' `start = fit` (or [update()][update.samc]) goes on from the last state,
#' the log-weights and the iteration count of `fit`: a run of `n`
#' iterations continued by `n` more gives exactly what one run of `2 * n`
#' gives from the same seed. The run can be interrupted (Ctrl-C) at any
#' time.
#'
#' `population = K` runs population SAMC (Song, Wu and Liang 2014): `K`
#' chains that share one vector of log-weights. In every iteration each
#' chain makes one move under the current log-weights, and then the
#' log-weights take one step by the mean of the chains' visits,
#' `theta + gain * (share - desired)` with `share[j]` the share of the
#' chains in cell `j` (bounds by `trange` as for one chain). The chains
#' pool what they learn, so the log-weights settle in fewer iterations
#' than those of one chain, and `niter` counts iterations of the whole
#' population: a run makes `K * niter` moves and keeps the states of all
#' chains at every kept iteration, chain after chain, with `chain` telling
#' which. Each chain draws its proposals and decisions from a random stream
#' of its own (the dqrng package's xoshiro256+, one jump of
#' \eqn{2^{128}}{2^128} draws apart, with normal deviates by Marsaglia's
#' polar method), seeded from R's generator at the start of the run: the same seed
#' and `K` give the same run whatever the number of threads. A compiled
#' energy that returns a `double` and takes no list or object as data (see
#' [samc_energy()]) is called on `threads` threads at once, the chains of
#' an iteration spread over them; any other energy, R functions included,
#' runs the chains in turn on R's thread. `init` may give one state for all
#' chains or a matrix with one row per chain. A population continued by
#' [update()][update.samc] draws new streams from R's generator, so it is
#' not the run that one longer call would have made from the same seed.
#'
#' A run that fails the flat-histogram check of [samc_convergence()] (a
#' cell never visited, or visited far from its desired share in the second
#' half of the run) ends with one warning that names the cells.
#'
#' @param energy The energy function: either an R function whose first
#'   argument is the state, a numeric vector named after the coordinates (as
#'   [stats::optim()] passes it), and which returns a number (the sum of the
#'   values it returns is used), or a compiled energy made by
#'   [samc_energy()].
#' @param domain The box of states: a numeric matrix with one row per
#'   coordinate holding its lower and upper bound, or a data frame with two
#'   numeric columns of the same meaning. A matrix with the two rows `lower`
#'   and `upper` (as `rbind(lower = ..., upper = ...)` makes) is read as one
#'   column per coordinate. A numeric vector of length 2 is taken as the box
#'   of a single coordinate. Its row names (column names in the `lower`/
#'   `upper` form) name the coordinates.
#' @param partition The ascending cell boundaries \eqn{e_0 < e_1 < \dots <
#'   e_K}{e_0 < e_1 < ... < e_K}: cell \eqn{j} holds the energies in
#'   \eqn{[e_{j-1}, e_j]}{[e_(j-1), e_j]}. Every state of `domain` must have
#'   an energy in \eqn{[e_0, e_K]}{[e_0, e_K]}.
#' @param niter The number of iterations.
#' @param tau The temperature.
#' @param desired The desired share of time in each cell, summing to 1;
#'   uniform over the cells by default.
#' @param t0,xi The gain constants: the gain at iteration `i` is
#'   `t0 / max(t0, i^xi)`. `t0` must be positive and `xi` in (0.5, 1].
#' @param stepsize The standard deviation of the random-walk step of each
#'   coordinate (one number for all, or one per coordinate); a tenth of each
#'   coordinate's range by default.
#' @param trange Bounds of the log-weights: a matrix with one row per cell
#'   (lower bound, upper bound), or one pair for all cells. They are not a
#'   hard bound: when a step takes any log-weight below its lower bound, the
#'   whole vector is shifted up until none is; otherwise, when any lies
#'   above its upper bound, the whole vector is shifted down. One side is
#'   repaired per step, so the returned log-weights can lie outside
#'   `trange`. By default there are none.
#' @param init The starting state; the centre of the box by default. It must
#'   lie in `domain`, and its energy in the partition. A named `init` is
#'   matched to the coordinates by name.
#' @param data The data of a compiled energy that takes data, of the kind
#'   that [samc_energy()] was told; must be `NULL` otherwise.
#' @param thin Keep every `thin`-th state (the states of iterations `thin`,
#'   `2 * thin`, ...).
#' @param start A run of `samc()` to go on from, or `NULL` for a new chain.
#'   The new run uses its last state (`init` is then not used), its
#'   log-weights and its iteration count; the result holds both runs.
#' @param progress Whether to show a progress bar with the time left (for
#'   runs that take more than a couple of seconds).
#' @param trace_points The largest number of checkpoints at which the
#'   log-weights and the visits of each cell are recorded (evenly spread
#'   over the run).
#' @param chains The number of independent chains to run, through the
#'   future framework (see [samc_chains]); `NULL` for one chain and a result
#'   of class `"samc"`. With `chains`, `init` may hold one state per chain.
#'   With `population` as well, every chain is a population.
#' @param population The number of chains of a population that share one
#'   vector of log-weights (see Details), or `NULL` for one chain.
#' @param threads The number of threads of a population, used when its
#'   energy can run on threads (a compiled energy that returns a `double`,
#'   see Details); [samc_threads()] by default. The result does not depend
#'   on it.
#' @param ... Further arguments of an R energy function, passed on in every
#'   call; their names must not partially match the arguments of `samc()`.
#' @return An object of class `"samc"`: a list with
#'   \describe{
#'     \item{samples}{the kept states, one row per kept iteration;}
#'     \item{energy, cell}{the energy and the cell (counted from 1) of each
#'       kept state;}
#'     \item{frequency}{the number of iterations spent in each cell;}
#'     \item{theta}{the learned log-weight of each cell;}
#'     \item{acceptance, moves}{the share and the number of iterations that
#'       moved to their proposal (a proposal outside the box, which leaves
#'       the state where it is, does not count);}
#'     \item{trace, trace_iteration, trace_visits}{the log-weights at the
#'       checkpoints, one row per checkpoint, the iteration of each, and the
#'       number of iterations spent in each cell up to it;}
#'     \item{state, state_energy, state_cell}{the last state, its energy and
#'       its cell (for a population: a matrix of one row per chain, and one
#'       energy and cell per chain);}
#'     \item{chain}{for a population, the chain of each kept state;}}
#'   and the settings of the run (`partition`, `desired`, `domain`, `tau`,
#'   `t0`, `xi`, `stepsize`, `trange`, `init`, `niter` (all iterations,
#'   with those of `start`), `thin`, `kind`, the kind of energy, and
#'   `energy_function`, `data` and `args`, which [update()][update.samc]
#'   uses, and `population` and `threads`).
#' @seealso [summary.samc()] for the estimated log mass of each cell,
#'   [plot.samc()], [as.matrix.samc()], [update.samc()], [samc_energy()].
#' @examples
#' # Two minima on a line: the energy (x^2 - 4)^2 / 4 on [-3, 3] lies in
#' # [0, 6.25].
#' well <- function(x) (x^2 - 4)^2 / 4
#' set.seed(1)
#' fit <- samc(well, domain = c(-3, 3), partition = 0:7, niter = 5000)
#' fit
#' summary(fit)
#' # Five thousand iterations more, from where the run stopped.
#' fit <- update(fit, niter = 5000)
#' # Eight chains that learn one set of log-weights together.
#' pop <- samc(well, domain = c(-3, 3), partition = 0:7, niter = 2000,
#'             population = 8)
#' table(pop$chain)
#' @export
samc <- function(energy, domain, partition, niter, tau = 1, desired = NULL,
                 t0 = 200, xi = 1, stepsize = NULL, trange = NULL,
                 init = NULL, data = NULL, thin = 1, start = NULL,
                 progress = interactive(), trace_points = 200, chains = NULL,
                 population = NULL, threads = NULL, ...) {
  if (!is.null(chains)) {
    return(run_chains(chains, c(as.list(environment()), list(...))))
  }
  kind <- energy_kind(energy)
  domain <- check_domain(domain)
  partition <- check_partition(partition)
  cells <- length(partition) - 1L
  niter <- check_count(niter, "niter")
  tau <- check_number(tau, "tau", lower = 0, open_lower = TRUE)
  desired <- check_desired(desired, cells)
  t0 <- check_number(t0, "t0", lower = 0, open_lower = TRUE)
  xi <- check_number(xi, "xi", lower = 0.5, upper = 1, open_lower = TRUE)
  stepsize <- check_stepsize(stepsize, domain)
  trange <- check_trange(trange, cells)
  thin <- check_count(thin, "thin", lower = 1)
  trace_points <- check_count(trace_points, "trace_points")
  progress <- check_flag(progress, "progress")
  population <- check_population(population)
  threads <- check_threads(threads, population)
  check_start(start, partition, domain)
  check_start_population(start, population)
  init <- if (is.null(start)) {
    initial_states(init, domain, population)
  } else {
    start$state
  }
  check_energy_data(kind, data)
  args <- list(...)
  check_energy_args(kind, args)
  func <- energy_function(energy, args)
  check_init_energies(func, init, data, partition, coordinate_names(domain))

  res <- run_samc(func, kind, data, partition, domain, tau, niter, desired,
                  t0, xi, stepsize, trange, init, start, thin, trace_points,
                  progress, population, threads)
  fit <- new_samc(res, kind = kind, partition = partition, desired = desired,
                  domain = domain, tau = tau, t0 = t0, xi = xi,
                  stepsize = stepsize, trange = trange, init = init,
                  niter = niter, thin = thin, energy_function = energy, data = data,
                  args = args, population = population, threads = threads)
  if (!is.null(start)) fit <- join_runs(start, fit)
  warn_unconverged(fit)
  fit
}

# What the native run calls: the R energy with its extra arguments, or the
# pointer of a compiled one.
energy_function <- function(energy, args) {
  if (inherits(energy, "samc_energy")) return(energy)
  if (length(args) == 0) return(energy)
  function(x) do.call(energy, c(list(x), args))
}

run_samc <- function(func, kind, data, partition, domain, tau, niter,
                     desired, t0, xi, stepsize, trange, init, start, thin,
                     trace_points, progress, population = NULL,
                     threads = NULL) {
  pointer <- if (kind == "R") func else func$pointer
  if (kind == "vector") data <- as.double(data)
  if (kind == "matrix") storage.mode(data) <- "double"
  theta <- if (is.null(start)) rep(0, length(desired)) else start$theta
  first <- if (is.null(start)) 0 else start$niter
  .Call("_Varnholt_samc_run", pointer, energy_code(func, kind), data,
        partition, unname(domain), tau, as.double(niter), desired, t0, xi,
        stepsize, trange, chain_after_chain(init), as.double(theta),
        as.double(first), as.double(thin), as.double(trace_points), progress,
        coordinate_names(domain), as.double(population_size(population, 0)),
        as.double(if (is.null(threads)) 1 else threads), PACKAGE = "Varnholt")
}

new_samc <- function(res, ...) {
  settings <- list(...)
  structure(
    c(list(samples = res$samples, energy = res$energy, cell = res$cell,
           frequency = res$frequency, theta = res$theta,
           acceptance = acceptance_share(res$moves, settings$niter *
                                           population_size(settings$population)),
           moves = res$moves,
           trace = res$trace, trace_iteration = res$trace_iteration,
           trace_visits = res$trace_visits,
           state = last_states(res$state, settings$population,
                               coordinate_names(settings$domain)),
           state_energy = res$state_energy, state_cell = res$state_cell),
      chain_tags(length(res$cell), settings$population),
      settings),
    class = "samc"
  )
}

# The share of the iterations that moved; NA for a run of none.
acceptance_share <- function(moves, niter) {
  if (niter > 0) moves / niter else NA_real_
}

# A run and its continuation as one run.
join_runs <- function(first, more) {
  joined <- more
  joined$samples <- rbind(first$samples, more$samples)
  joined$energy <- c(first$energy, more$energy)
  joined$cell <- c(first$cell, more$cell)
  joined$frequency <- first$frequency + more$frequency
  joined$moves <- first$moves + more$moves
  joined$niter <- first$niter + more$niter
  joined$acceptance <- acceptance_share(
    joined$moves, joined$niter * population_size(more$population))
  joined$chain <- c(first$chain, more$chain)
  joined$trace <- rbind(first$trace, more$trace)
  joined$trace_iteration <- c(first$trace_iteration, more$trace_iteration)
  # A run saved by a version without the visits' trace leaves none.
  joined$trace_visits <- if (!is.null(first$trace_visits)) {
    rbind(first$trace_visits, sweep(more$trace_visits, 2, first$frequency, "+"))
  }
  joined$init <- first$init
  joined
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
#' @param ... Not used.
#' @return The joined run, an object of class `"samc"`: its states are
#'   those of `object` followed by the new ones, and its counts cover both.
#' @examples
#' set.seed(1)
#' fit <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'             partition = 0:8, niter = 2000)
#' fit <- update(fit, niter = 2000)
#' fit$niter
#' @export
update.samc <- function(object, niter, progress = interactive(), ...) {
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

coordinate_names <- function(domain) {
  if (!is.null(rownames(domain))) return(rownames(domain))
  paste0("x", seq_len(nrow(domain)))
}

cell_labels <- function(partition) {
  k <- length(partition)
  bounds <- format(partition)
  sprintf("[%s, %s]", bounds[-k], bounds[-1])
}
