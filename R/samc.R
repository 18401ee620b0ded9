#' Stochastic approximation Monte Carlo
#'
#' Runs the SAMC sampler on an energy function over a box of states (all of
#' R^d by default). The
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
#' The sample space of a run is the set of states of `domain` whose energy
#' lies in the partition. A proposal whose energy lies below its lowest
#' boundary or above its highest is refused (the chain stays where it is),
#' as a proposal that leaves the box is: the run samples the target
#' restricted to its sample space. `rejected` of the result counts those
#' proposals below and above, and a run that met energies below the
#' partition warns, since they are states the partition did not expect,
#' often of a mode it missed. The partition may start at `-Inf` and end at
#' `Inf`, so that its end cells are open and nothing is refused. A proposal
#' whose energy is NaN ends the run with an error that names the state.
#'
#' Settings left out are found by a pilot (see [samc_setup()]): with no
#' `partition`, a short tuned Metropolis run from `init` (by default the
#' centre of a bounded box) proposes the
#' partition (its top cell open), the step and the starting state (the
#' pilot's last one); with a partition but no `stepsize` on an unbounded
#' `domain`, the pilot proposes the step. `samc()` says so in a message
#' (of class `"varnholt_setup_message"`), and the result holds what was
#' chosen. So a posterior given as its negative log density runs with
#' `samc(energy, init = , niter = )` alone. With `chains`, the pilot runs
#' once, before the chains.
#'
#' With `stepsize = "adapt"` the step is tuned during the first `t0`
#' iterations of the chain (while the gain is still 1) and then left as it
#' is, so that the rest of the run is a plain SAMC run with a fixed random
#' walk. The tuned step is a matrix `S`, the proposal being `x + S z` with
#' `z` standard normal: its size follows the Robbins-Monro recursion
#' `log s <- log s + n^-0.6 * (a_n - a*)` on the acceptance indicator `a_n`
#' of each iteration, aiming at the acceptance rate `a* = 0.25 + 0.19 / d`
#' in `d` coordinates (0.44 for one coordinate, 0.27 for ten), and its shape
#' is the Cholesky factor of the running covariance of the chain's states,
#' renewed every ten iterations. The tuning starts from a tenth of each
#' bounded coordinate's range and from 1 for unbounded ones. The tuned step
#' is `stepsize` of the result, which [update()][update.samc] and `start =`
#' go on with; a run stopped before its warm-up ended goes on with the step
#' it reached, so that, unlike other runs, it is not the same as one run
#' of the whole length.
#'
#' Before the run `samc()` checks every argument and evaluates the energy
#' once at `init`, to make sure that it lies in the partition; the run then
#' evaluates it once more at the start and once per iteration. An R energy
#' that raises an error (or returns an error condition) during the run ends
#' it with an error of class `"varnholt_energy_error"`, whose message names
#' the iteration and the state, and which keeps the work done: its field
#' `run` holds the run of the iterations completed before it (a `"samc"`
#' object, joined to `start` if given; `NULL` when none was completed),
#' which [update()][update.samc] continues; `iteration`, `state` and
#' `energy_error` hold the iteration, the state and the energy's own
#' condition. An R energy may draw random numbers:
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
#' Each chain refuses the proposals outside the partition as one chain does
#' (`rejected` sums them over the chains) and takes a step matrix. With
#' `stepsize = "adapt"` the chains share one step, tuned during the first
#' `t0` iterations of the population from the moves of all chains: after
#' each iteration the recursion above takes the `K` chains' acceptance
#' indicators one after the other, in chain order, and the covariance is
#' that of all chains' states (renewed every ten of their moves), so the
#' tuned step, like the rest of the run, depends on the seed and `K`
#' only, not on the threads. An R energy
#' that fails ends the run as it ends one chain's, with the iterations
#' completed before; the chains that had moved in the failed iteration keep
#' that move in the run's last states.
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
#' @param domain The box of states (its bounds may be infinite, as in a
#'   half-space; by default all of R^d, with `d` the length of `init`): a
#'   numeric matrix with one row per
#'   coordinate holding its lower and upper bound, or a data frame with two
#'   numeric columns of the same meaning. A matrix with the two rows `lower`
#'   and `upper` (as `rbind(lower = ..., upper = ...)` makes) is read as one
#'   column per coordinate. A numeric vector of length 2 is taken as the box
#'   of a single coordinate. Its row names (column names in the `lower`/
#'   `upper` form) name the coordinates.
#' @param partition The ascending cell boundaries \eqn{e_0 < e_1 < \dots <
#'   e_K}{e_0 < e_1 < ... < e_K}: cell \eqn{j} holds the energies in
#'   \eqn{[e_{j-1}, e_j]}{[e_(j-1), e_j]}. \eqn{e_0}{e_0} may be `-Inf` and
#'   \eqn{e_K}{e_K} `Inf`. Proposals whose energy lies outside
#'   \eqn{[e_0, e_K]}{[e_0, e_K]} are refused. Chosen by [samc_setup()] when
#'   left out.
#' @param niter The number of iterations.
#' @param tau The temperature.
#' @param desired The desired share of time in each cell, summing to 1;
#'   uniform over the cells by default.
#' @param t0,xi The gain constants: the gain at iteration `i` is
#'   `t0 / max(t0, i^xi)`. `t0` must be positive and `xi` in (0.5, 1].
#' @param stepsize The standard deviation of the random-walk step of each
#'   coordinate (one number for all, or one per coordinate); or a square
#'   matrix `S`, the step being `S %*% z` for standard normal `z` (as the
#'   `scale` of `mcmc::metrop()`); or `"adapt"`, a step tuned during the
#'   first `t0` iterations (see Details). By default a tenth of each
#'   coordinate's range in a bounded `domain`, and the step of a pilot
#'   ([samc_setup()]) in an unbounded one.
#' @param trange Bounds of the log-weights: a matrix with one row per cell
#'   (lower bound, upper bound), or one pair for all cells. They are not a
#'   hard bound: when a step takes any log-weight below its lower bound, the
#'   whole vector is shifted up until none is; otherwise, when any lies
#'   above its upper bound, the whole vector is shifted down. One side is
#'   repaired per step, so the returned log-weights can lie outside
#'   `trange`. By default there are none.
#' @param init The starting state; the centre of the box by default, and
#'   required when the box is unbounded or `partition` is left out. It must
#'   lie in `domain`, and its energy in the partition. A named `init` is
#'   matched to the coordinates by name, and names the coordinates of an
#'   unbounded box left out.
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
#'   over the run), at most 100000.
#' @param chains The number of independent chains to run, through the
#'   future framework (see [samc_chains]); `NULL` for one chain and a result
#'   of class `"samc"`. With `chains`, `init` may hold one state per chain.
#'   With `population` as well, every chain is a population. An interrupt
#'   ends the workers of this machine that run the chains and sets the plan
#'   up again (see [samc_chains]).
#' @param population The number of chains of a population that share one
#'   vector of log-weights (see Details), or `NULL` for one chain.
#' @param threads The number of threads of a population, used when its
#'   energy can run on threads (a compiled energy that returns a `double`,
#'   see Details); [samc_threads()] by default. The result does not depend
#'   on it. A run of 2500 iterations or more times its first few hundred on
#'   threads and a few dozen on one thread, and runs the rest on one thread
#'   when that is faster, as it is for energies that take well under a
#'   microsecond, whose moves cost less than the threads' meeting in every
#'   iteration.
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
#'     \item{chain}{for a population, the chain of each kept state;}
#'     \item{rejected}{the numbers of proposals refused because their energy
#'       lay `below` or `above` the partition (summed over the chains of a
#'       population);}
#'     \item{lowest_below}{`NULL`, or the lowest energy among the refused
#'       proposals below the partition (`energy`) and its `state`;}}
#'   and the settings of the run (`partition`, `desired`, `domain`, `tau`,
#'   `t0`, `xi`, `stepsize` (the tuned step after `"adapt"`), `trange`,
#'   `init`, `niter` (all iterations,
#'   with those of `start`), `thin`, `kind`, the kind of energy, and
#'   `energy_function`, `data` and `args`, which [update()][update.samc]
#'   uses, and `population` and `threads`).
#' @references
#' Liang, F., Liu, C. and Carroll, R. J. (2007). Stochastic approximation in
#' Monte Carlo computation. *Journal of the American Statistical
#' Association*, 102, 305--320.
#'
#' Song, Q., Wu, M. and Liang, F. (2014). Weak convergence rates of
#' population versus single-chain stochastic approximation MCMC algorithms.
#' *Advances in Applied Probability*, 46, 1059--1083. (Population SAMC:
#' several chains that learn one set of log-weights together.)
#' @seealso [summary.samc()] for the estimated log mass of each cell,
#'   [samc_setup()], [plot.samc()], [as.matrix.samc()], [update.samc()],
#'   [samc_energy()].
#' @examples
#' # A posterior as it is: the logistic regression am ~ wt + hp on mtcars,
#' # with a flat prior, given as its negative log density. samc() chooses
#' # the partition and the step by a pilot run.
#' X <- cbind(1, mtcars$wt, mtcars$hp)
#' neg_log_posterior <- function(b) {
#'   eta <- drop(X %*% b)
#'   -sum(mtcars$am * eta - log1p(exp(-abs(eta))) - pmax(eta, 0))
#' }
#' set.seed(1)
#' fit <- samc(neg_log_posterior, init = c(0, 0, 0), niter = 50000)
#' fit
#' # Posterior means (a long Metropolis run gives 28.1, -12.2 and 0.057).
#' samc_expectation(fit, function(b) b)
#'
#' # Known answers: in a standard Gaussian on R^2 the energy |x|^2 / 2 of a
#' # cell [a, b] has the mass pchisq(2 * b, 2) - pchisq(2 * a, 2).
#' set.seed(1)
#' fit <- samc(function(x) sum(x^2) / 2, init = c(0, 0), niter = 20000)
#' exact <- diff(pchisq(2 * pmax(fit$partition, 0), df = 2))
#' cbind(summary(fit)$cells[, c("cell", "log_mass")], exact = log(exact))
#'
#' # Two minima on a line, in a box: the energy (x^2 - 4)^2 / 4 on [-3, 3]
#' # lies in [0, 6.25].
#' well <- function(x) (x^2 - 4)^2 / 4
#' set.seed(1)
#' fit <- samc(well, domain = c(-3, 3), partition = c(0:5, 6.25), niter = 5000)
#' # 45000 iterations more, from where the run stopped.
#' fit <- update(fit, niter = 45000)
#' # The exact log masses are -0.21, -2.09, -3.17, -3.72, -6.89 and -7.91.
#' summary(fit)
#' # Eight chains that learn one set of log-weights together.
#' pop <- samc(well, domain = c(-3, 3), partition = c(0:5, 6.25),
#'             niter = 5000, population = 8)
#' table(pop$chain)
#' @export
samc <- function(energy, domain = NULL, partition = NULL, niter, tau = 1,
                 desired = NULL, t0 = 200, xi = 1, stepsize = NULL,
                 trange = NULL, init = NULL, data = NULL, thin = 1,
                 start = NULL, progress = interactive(), trace_points = 200,
                 chains = NULL, population = NULL, threads = NULL, ...) {
  chosen <- chosen_settings(energy, domain, partition, tau, stepsize, init,
                            data, start, chains, list(...), population)
  domain <- chosen$domain
  partition <- chosen$partition
  stepsize <- chosen$stepsize
  init <- chosen$init
  rm(chosen)
  if (!is.null(chains)) {
    return(run_chains(chains, c(as.list(environment()), list(...))))
  }
  settings <- new_samc_settings(
    energy, domain = domain, partition = partition, niter = niter, tau = tau,
    desired = desired, t0 = t0, xi = xi, stepsize = stepsize,
    trange = trange, init = init, data = data, thin = thin, start = start,
    progress = progress, trace_points = trace_points,
    population = population, threads = threads, args = list(...))
  res <- run_samc(settings, start)
  failure <- res$failure
  if (!is.null(failure)) {
    res <- completed_part(res, failure)
    settings$niter <- as.integer(failure$completed)
  }
  if (!is.null(res$stepsize)) settings$stepsize <- res$stepsize
  fit <- new_samc(res, settings)
  if (!is.null(start)) fit <- join_runs(start, fit)
  if (!is.null(failure)) abort_energy_failure(failure, fit, start)
  warn_below_partition(res, settings$partition)
  warn_unconverged(fit)
  fit
}
