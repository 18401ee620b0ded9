# The native run of samc()'s settings and the "samc" object made of its
# result: the part of the iterations an energy's error left, the error
# itself, and the warning of energies below the partition.

# The output of the iterations completed before the energy failed: the
# run allocated it for all of them.
completed_part <- function(res, failure) {
  kept <- seq_len(failure$kept)
  points <- seq_len(failure$points)
  res$samples <- res$samples[kept, , drop = FALSE]
  res$energy <- res$energy[kept]
  res$cell <- res$cell[kept]
  res$trace <- res$trace[points, , drop = FALSE]
  res$trace_iteration <- res$trace_iteration[points]
  res$trace_visits <- res$trace_visits[points, , drop = FALSE]
  res
}

# The energy's error, with the run so far: the completed iterations (joined
# to `start`), or `start` alone when the energy failed before any.
abort_energy_failure <- function(failure, fit, start) {
  run <- if (failure$completed > 0) fit else start
  where <- if (failure$at_start) {
    "at the start of the run"
  } else {
    paste("at iteration", format(failure$iteration, scientific = FALSE))
  }
  state <- failure$state_text
  message <- failure$message
  done <- if (is.null(run)) 0 else run$niter
  varnholt_abort(
    c("{.arg energy} failed {where} in the state {state}: {message}",
      i = if (is.null(run)) {
        "No iteration was completed."
      } else {
        "The condition's {.field run} holds the {done} completed iteration{?s}; {.code update()} goes on from them."
      }),
    kind = "energy", run = run, iteration = failure$iteration,
    state = failure$state, energy_error = failure$condition
  )
}

# What the native run calls: the R energy with its extra arguments, or the
# pointer of a compiled one. The extra arguments are written into the body
# of a function of x, as do.call() would write them into its call: a call
# made anew for every state, or a list holding it, would keep the run from
# reusing its own call and argument.
energy_function <- function(energy, args) {
  if (inherits(energy, "samc_energy")) return(energy)
  if (length(args) == 0) return(energy)
  with_args <- function(x) NULL
  body(with_args) <- as.call(c(list(energy, quote(x)), args))
  with_args
}

# The native run of the settings, going on from `start` when given.
run_samc <- function(settings, start = NULL) {
  kind <- settings$kind
  func <- settings$func
  data <- settings$data
  pointer <- if (kind == "R") func else func$pointer
  if (kind == "vector") data <- as.double(data)
  if (kind == "matrix") storage.mode(data) <- "double"
  theta <- if (is.null(start)) rep(0, length(settings$desired)) else start$theta
  first <- if (is.null(start)) 0 else start$niter
  domain <- settings$domain
  population <- settings$population
  threads <- settings$threads
  with_error_kind(
    .Call("_Varnholt_samc_run", list(
      func = pointer, kind = energy_code(func, kind), data = data,
      partition = settings$partition, domain = unname(domain),
      tau = settings$tau, niter = as.double(settings$niter),
      vecpi = settings$desired, t0 = settings$t0, xi = settings$xi,
      stepsize = settings$stepsize, trange = settings$trange,
      init = chain_after_chain(settings$init), theta = as.double(theta),
      first_iteration = as.double(first), thin = as.double(settings$thin),
      trace_points = as.double(settings$trace_points),
      progress = settings$progress, names = coordinate_names(domain),
      adapt = settings$adapt,
      population = as.double(population_size(population, 0)),
      threads = as.double(if (is.null(threads)) 1 else threads)
    ), PACKAGE = "Varnholt"),
    samc_run_error_kind)
}

# The arguments reach the run checked, so that what fails in it is the
# energy (an error in it, a value that is no number or lies in no cell),
# but for a refused argument ("`name` must ...") and a kept output too
# large to hold, which `niter` and `thin` ask for.
samc_run_error_kind <- function(e) {
  message <- conditionMessage(e)
  if (startsWith(message, "`") ||
      startsWith(message, "the run's kept output does not fit")) {
    return("argument")
  }
  "energy"
}

new_samc <- function(res, settings) {
  settings <- fit_settings(settings)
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
           state_energy = res$state_energy, state_cell = res$state_cell,
           kept_segments = data.frame(
             kept = nrow(res$samples), thin = settings$thin, offset = 0,
             chains = population_size(settings$population)),
           rejected = c(below = res$rejected_below,
                        above = res$rejected_above),
           lowest_below = lowest_below(res, settings$domain)),
      chain_tags(length(res$cell), settings$population),
      settings),
    class = "samc"
  )
}

# The lowest energy, and its state, of the proposals refused as below the
# partition; NULL when there were none.
lowest_below <- function(res, domain) {
  if (is.null(res$lowest_below)) return(NULL)
  list(energy = res$lowest_below,
       state = stats::setNames(res$lowest_below_state,
                               coordinate_names(domain)))
}

lower_of <- function(a, b) {
  if (is.null(a)) return(b)
  if (is.null(b) || a$energy <= b$energy) a else b
}

# The warning of a run that met energies below its partition's lowest
# boundary: it sampled the target without them.
warn_below_partition <- function(res, partition) {
  n <- res$rejected_below
  if (!(n > 0)) return(invisible())
  lowest <- format(res$lowest_below, digits = 6)
  bound <- format(partition[1], digits = 6)
  varnholt_warn(c(
    paste0("The run refused {n} proposal{?s} with an energy below the ",
           "partition's lowest boundary ({bound}), down to {lowest}."),
    "i" = paste0("Those states lie outside the sample space of the run, so ",
                 "its estimates leave them out."),
    "i" = paste0("Lower {.code partition[1]} below {lowest} (or make it ",
                 "{.code -Inf}), or run {.fn samc_setup} from ",
                 "{.code fit$lowest_below$state}.")
  ), kind = "convergence")
}

# The share of the iterations that moved; NA for a run of none.
acceptance_share <- function(moves, niter) {
  if (niter > 0) moves / niter else NA_real_
}

coordinate_names <- function(domain) {
  if (!is.null(rownames(domain))) return(rownames(domain))
  paste0("x", seq_len(nrow(domain)))
}

# "[0, 1]" for a closed cell, "(-Inf, 0]" and "[4, Inf)" for open ends.
cell_labels <- function(partition) {
  k <- length(partition)
  bounds <- format(partition)
  left <- ifelse(partition[-k] == -Inf, "(", "[")
  right <- ifelse(partition[-1] == Inf, ")", "]")
  sprintf("%s%s, %s%s", left, bounds[-k], bounds[-1], right)
}
