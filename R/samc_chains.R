#' Several SAMC chains
#'
#' `samc(..., chains = K)` runs `K` independent chains of the same problem
#' and returns them together as an object of class `"samc_chains"`. The
#' chains run through the future framework ([future.apply::future_lapply()]
#' with `future.seed = TRUE`), so that [future::plan()] decides where they
#' run: one after the other in this session by default (`plan(sequential)`),
#' in parallel R sessions on this machine with `plan(multisession)`, or on a
#' cluster or a batch scheduler with the plans of other packages (such as
#' future.batchtools). Each chain gets its own random-number stream, derived
#' from the caller's `set.seed()`: the same seed gives the same chains under
#' every plan. The streams are those of R's `"L'Ecuyer-CMRG"` generator,
#' which draws more slowly than the default Mersenne-Twister: with a cheap
#' compiled energy a chain takes about a quarter longer than the same run
#' of `samc()` without `chains`.
#'
#' An R energy travels to the workers as [future.apply::future_lapply()]
#' sends a function: the variables of the global environment it uses go
#' with it, and the packages whose functions it calls are attached on the
#' workers, so an energy that works in this session works under every plan.
#'
#' A compiled energy ([samc_energy()]) cannot be sent to another R process
#' as it is (its pointer is valid in this session only), so each worker
#' compiles it again from its source, once: later chains on the same worker
#' reuse the compiled function. The time of that compilation is part of the
#' first chain on every worker.
#'
#' `init` may hold one starting state per chain: a matrix with one row per
#' chain, or a list of states. With `population = K` every chain is a
#' population of `K` chains that share their log-weights (see [samc()]);
#' the populations are independent of each other, and each of their chains
#' counts as a chain in [as_draws()][as_draws_df.samc]. `start` may be an object of class
#' `"samc_chains"` with `K` chains, each of which is continued. The chains
#' show no progress bar.
#'
#' After the run, the chains are checked one by one (see
#' [samc_convergence()]) and against each other: the estimated log mass of
#' each cell (see [summary.samc()]) of each chain is compared with the
#' median of the other chains, and a chain is flagged when, in some cell,
#' it differs from that median by more than `tolerance` (1 by default, a
#' factor of e in the mass), by more than four standard errors of the
#' difference (each chain's from the spread of its log masses over the
#' checkpoints of its second half, by batch means), and, with three chains
#' or more, by more than five times the spread of the other chains in that
#' cell (their median absolute deviation, scaled as [stats::mad()] does, so
#' that chains that are all noisy are not flagged one by one); or when it
#' never visited a cell that most chains visited. Of two chains that
#' disagree, both are flagged: nothing tells which one is right.
#' `samc()` warns once about all of it. Weights ([weights.samc()]) and
#' expectations ([samc_expectation()]) are pooled over all the chains, or,
#' with `drop_flagged = TRUE`, over those that neither disagree nor fail
#' their own check; `fits[-3]` (or any index of a list) keeps some of the
#' chains.
#'
#' An interrupt (Ctrl-C) stops the chains and `samc()` with them: the
#' future framework cannot stop a future that runs, so `samc()` ends the
#' R processes of this machine that run its chains (those of
#' `plan(multisession)`, `plan(multicore)` or a `plan(cluster)` on this
#' machine) and sets the plan up again with the same settings, so that the
#' next call of `samc()` or of any future starts new workers in their
#' place. Other futures that were running on the plan's workers are lost.
#' A cluster object given as `plan(cluster, workers = cl)` is not made
#' again: the ended workers leave it broken, and it must be made anew.
#' Chains that run on other machines are not reached: they run to their
#' end.
#'
#' A chain whose run fails (its energy fails, say) is left out with a
#' warning, and its error is kept in the result's element `failed` (a named
#' list of conditions; an energy's failure carries the chain's run up to it,
#' see [samc()]); the other chains are kept. When every chain fails, the
#' first one's error is raised.
#'
#' @param x,object An object of class `"samc_chains"`.
#' @param tolerance The smallest difference between a chain's log mass of a
#'   cell and the median of the other chains that flags it.
#' @param ... Not used.
#' @return `print()` returns `x` invisibly; `summary()` an object of class
#'   `"summary.samc_chains"`, a list with `cells` (per cell: `cell`,
#'   `desired`, `log_mass`, the median over the chains of the estimated log
#'   mass, `spread`, the largest minus the smallest of the chains' log
#'   masses, and one column of log masses per chain), `flagged` (the names
#'   of the chains that disagree with the others), `convergence` (one
#'   [samc_convergence()] result per chain), `ess` (the effective sample
#'   size of the pooled weights) and the sizes of the run;
#'   `samc_agreement()` the same comparison as a list with `log_mass` and
#'   `se` (matrices, one column per chain), `median`, `spread` and
#'   `flagged`. `[` returns an object of class `"samc_chains"` with the
#'   chains selected.
#' @seealso [samc()], [weights.samc()], [samc_expectation()],
#'   [as_draws.samc()][as_draws_df.samc]
#' @examples
#' set.seed(1)
#' fits <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'              partition = 0:8, niter = 5000, chains = 3)
#' fits
#' summary(fits)$cells
#' \donttest{
#' # In parallel R sessions:
#' future::plan(future::multisession, workers = 2)
#' fits <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'              partition = 0:8, niter = 5000, chains = 2)
#' future::plan(future::sequential)
#' }
#' @name samc_chains
NULL

run_chains <- function(chains, args) {
  chains <- check_count(chains, "chains", lower = 1)
  starts <- chain_starts(args$start, chains)
  inits <- chain_inits(args$init, chains)
  original <- args$energy
  args$energy <- NULL
  args$chains <- NULL
  args$progress <- FALSE
  watch <- watch_workers()
  finished <- FALSE
  on.exit(release_workers(watch, finished), add = TRUE)
  fits <- future.apply::future_lapply(
    seq_len(chains), chain_task(original), args = args, inits = inits,
    starts = starts, watch = watch, future.seed = TRUE,
    future.packages = "Varnholt"
  )
  finished <- TRUE
  names(fits) <- paste("chain", seq_len(chains))
  failed <- vapply(fits, inherits, logical(1), "samc_failed_chain")
  if (all(failed)) stop(fits[[1]]$error)
  fits[!failed] <- lapply(fits[!failed], function(fit) {
    fit$energy_function <- original
    fit
  })
  out <- structure(list(chains = fits[!failed],
                        failed = lapply(fits[failed], `[[`, "error")),
                   class = "samc_chains")
  warn_failed_chains(out$failed, chains)
  warn_chains(out)
  out
}

# A chain whose run failed, with its error, in place of its run: the other
# chains keep their work.
failed_chain <- function(error) {
  structure(list(error = error), class = "samc_failed_chain")
}

warn_failed_chains <- function(failed, chains) {
  if (length(failed) == 0) return(invisible())
  lines <- paste0(names(failed), ": ", vapply(failed, conditionMessage, ""))
  names(lines) <- rep("x", length(lines))
  n <- length(failed)
  varnholt_warn(c(
    "{n} of {chains} chains failed and {cli::qty(n)}{?is/are} left out.",
    lines,
    i = "Their errors are in the result's `failed`; the other chains are kept."
  ), kind = "energy")
}

# What each future calls: a function whose environment holds the energy
# and nothing else, under the base environment. future scans it for its
# globals as it scans any function it is given: it finds the energy there
# and goes on into the energy's own globals (objects of the caller's
# global environment) and the packages it uses, which the workers then get
# (a value passed along in `...` would travel without them). Nothing of the
# package's namespace is sent (future would send every function of it that
# a function it is given refers to and that the package does not export,
# about 0.4 s a call with four chains): run_one_chain() is looked up in the
# package on the worker.
chain_task <- function(energy) {
  task <- function(k, args, inits, starts, watch) {
    run <- utils::getFromNamespace("run_one_chain", "Varnholt")
    run(k, energy, args, inits, starts, watch)
  }
  environment(task) <- list2env(list(energy = energy), parent = baseenv())
  task
}

# One chain, on whichever worker the plan chose; none once the caller has
# stopped waiting for the chains.
run_one_chain <- function(k, energy, args, inits, starts, watch = NULL) {
  if (!report_worker(watch)) return(NULL)
  args <- c(list(energy = worker_energy(energy)), args)
  if (!is.null(inits)) args$init <- inits[[k]]
  if (!is.null(starts)) args$start <- starts[[k]]
  tryCatch(without_convergence_warning(do.call(samc, args)),
           error = failed_chain)
}

# The worker processes of a call's chains, so that an interrupt (or any
# other way out of the call before the chains have returned) can end those
# that run on this machine: the future framework has no way to stop a
# future that runs, and a worker left computing keeps its node of the plan
# busy, so that the next futures of the plan wait for it. Each chain writes
# its process's id, under the name of its machine, to a directory of this
# session's temporary directory, and, once it has, runs only if that
# directory does not yet hold the file `stop`. release_workers() writes
# `stop` before it reads the ids: a chain that was not seen has not begun.
watch_workers <- function() {
  dir <- tempfile("samc-chains-")
  dir.create(dir)
  dir
}

# On a worker: whether its chain should run. A worker on another machine
# does not see the directory, and runs.
report_worker <- function(watch) {
  if (is.null(watch) || !dir.exists(watch)) return(TRUE)
  # Written under another name first, so that the id is read whole.
  draft <- file.path(watch, paste0(".", Sys.getpid()))
  writeLines(Sys.info()[["nodename"]], draft)
  file.rename(draft, file.path(watch, Sys.getpid()))
  !file.exists(file.path(watch, "stop"))
}

# After the call: nothing to keep when the chains returned; otherwise the
# workers of this machine that ran chains (this process aside, which runs
# them under plan(sequential)) are ended, and a plan of other processes is
# set up again, so that its next futures start new workers in place of the
# ended ones (a plan of the same workers would otherwise go on with the
# cluster it has).
release_workers <- function(watch, finished) {
  if (finished) return(invisible(unlink(watch, recursive = TRUE)))
  # The directory stays, with `stop`, for the chains that a worker may
  # still begin (the session's temporary directory goes at its end).
  file.create(file.path(watch, "stop"))
  pids <- setdiff(worker_pids(watch), Sys.getpid())
  if (length(pids) > 0) tools::pskill(pids, tools::SIGTERM)
  # A worker that was sent its future but not yet seen would answer the
  # plan's next future with this one's result.
  if (inherits(future::plan("next"), "sequential")) return(invisible())
  strategies <- future::plan("list")
  future::plan(strategies)
  # Forked workers (plan(multicore)) are collected, which tells of each
  # ended one that it delivered no result.
  suppressWarnings(future::resetWorkers(future::plan("next")))
  invisible()
}

worker_pids <- function(watch) {
  files <- setdiff(list.files(watch), "stop")
  here <- vapply(file.path(watch, files), function(f) {
    identical(readLines(f, n = 1L, warn = FALSE), Sys.info()[["nodename"]])
  }, logical(1))
  as.integer(files[here])
}

chain_starts <- function(start, chains) {
  if (is.null(start)) return(NULL)
  if (!inherits(start, "samc_chains")) {
    abort("`start` of several chains must be a result of samc(..., chains =) ",
          "with ", chains, " chains, not ", describe(start), ".")
  }
  if (length(start$chains) != chains) {
    abort("`start` holds ", length(start$chains), " chains, not `chains` = ",
          chains, ".")
  }
  start$chains
}

chain_inits <- function(init, chains) {
  if (is.null(init) || chains == 1 && !is.list(init) && !is.matrix(init)) {
    return(NULL)
  }
  if (is.matrix(init)) {
    if (nrow(init) != chains) {
      abort("`init` given as a matrix must have one row per chain (",
            chains, "), not ", nrow(init), ".")
    }
    return(lapply(seq_len(chains), function(k) init[k, ]))
  }
  if (is.list(init)) {
    if (length(init) != chains) {
      abort("`init` given as a list must hold one state per chain (",
            chains, "), not ", length(init), ".")
    }
    return(init)
  }
  rep(list(init), chains)
}

# Compiled energies made again on this worker, kept for its later chains.
compiled_cache <- new.env(parent = emptyenv())

worker_energy <- function(energy) {
  if (inherits(energy, "samc_energy") && is_null_pointer(energy$pointer) &&
      is.na(energy$code)) {
    abort("`energy` is a compiled energy whose source is unknown; it cannot ",
          "be compiled again in another R session.")
  }
  recompiled(energy)
}

# A compiled energy whose pointer no longer exists (saved and loaded in
# another session) made again from its source, once per session; anything
# else as it is.
recompiled <- function(energy) {
  if (!inherits(energy, "samc_energy") || !is_null_pointer(energy$pointer) ||
      is.na(energy$code)) {
    return(energy)
  }
  entries <- compiled_cache$entries
  for (entry in entries) {
    if (identical(entry$code, energy$code) &&
        identical(entry$data, energy$data) &&
        identical(entry$name, energy$name)) {
      return(entry)
    }
  }
  made <- samc_energy(energy$code, data = energy$data, name = energy$name)
  compiled_cache$entries <- c(entries, list(made))
  made
}
