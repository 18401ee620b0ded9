# What is wrong with the outcome of one fuzz call: its shape, its counts,
# its message, the draws it made; and the call itself, fuzz_check().

fuzz_shape_problem <- function(entry, args, value) {
  wanted_matrix <- function(x, dims) {
    is.double(x) && identical(dim(x), as.integer(dims)) &&
      identical(names(attributes(x)), "dim")
  }
  family <- fuzz_family(entry)
  if (family == "rescale") {
    d <- dim(args$X)
    dims <- if (entry == "_Varnholt_rescale_hori2") c(d[1], 2 * d[2] - 1) else c(2 * d[1] - 1, d[2])
    if (all(d == 0)) dims <- c(0, 0)
    if (!wanted_matrix(value, dims)) return("malformed result")
    return(NULL)
  }
  if (family == "samc") {
    niter <- as.integer(args$niter)
    nv <- as.integer(args$nv)
    m <- length(args$vecpi)
    ok <- is.list(value) && identical(names(value), c("samples", "frequency", "theta")) &&
      identical(names(attributes(value)), "names") &&
      wanted_matrix(value$samples, c(niter, nv)) &&
      wanted_matrix(value$frequency, c(m, 1)) && wanted_matrix(value$theta, c(m, 1)) &&
      sum(value$frequency) == niter
    if (!ok) return("malformed result")
    return(NULL)
  }
  if (family == "run") return(fuzz_run_problem(args, value))
  if (family == "ordering") {
    # A permutation of the rows; each row's own index, then its neighbours.
    n <- nrow(args$coords)
    ok <- if (entry == "_Varnholt_maxmin_order") {
      is.integer(value) && is.null(attributes(value)) &&
        identical(sort(value), seq_len(n))
    } else {
      is.integer(value) && identical(dim(value), c(n, args$m + 1L)) &&
        identical(names(attributes(value)), "dim") &&
        identical(value[, 1], seq_len(n))
    }
    if (!ok) return("malformed result")
    return(NULL)
  }
  if (family == "count") {
    # The counter reads the codes of an integer vector, a factor's included.
    cell <- as.integer(unclass(args$cell))
    late <- cell[seq_along(cell) >= args$from]
    wanted <- as.double(tabulate(late[late >= 1 & late <= args$cells], args$cells))
    if (!identical(value, wanted)) return("malformed result")
    return(NULL)
  }
  p <- as.integer(args$ncols)
  scalar <- function(x) is.double(x) && length(x) == 1 && is.null(attributes(x))
  ok <- is.list(value) && identical(names(value), c("pbeta", "pPhi", "pSigmasq", "pTausq")) &&
    wanted_matrix(value$pbeta, c(p - 2, 1)) && scalar(value$pPhi) &&
    scalar(value$pSigmasq) && scalar(value$pTausq)
  if (!ok) "malformed result"
}

# The type, length and attributes of a value and of each of its elements,
# in one line: what a malformed result held.
fuzz_describe <- function(value) {
  one <- function(x) {
    attrs <- attributes(x)
    shown <- vapply(names(attrs), function(a) {
      paste0(a, "=", paste(as.character(unlist(attrs[[a]])), collapse = ","))
    }, "")
    sprintf("%s[%d]%s", typeof(x), length(x),
            if (length(shown)) paste0("{", paste(shown, collapse = " "), "}") else "")
  }
  parts <- if (is.list(value)) {
    paste0(" (", paste(names(value), vapply(value, one, ""), sep = ": ", collapse = "; "), ")")
  } else ""
  paste0(one(value), parts)
}

# What is wrong with a result of samc_run: its parts and their shapes, the
# iteration counts (every iteration counted in one cell, the trace's points
# spread to the run's last iteration), every kept energy within its cell,
# and the last state kept when its iteration is a multiple of thin, and the
# proposals refused below the partition with the lowest of them. A run
# that an R energy's error ended reports it in a last part, "failure", and
# only the output of the iterations completed before it is checked.
fuzz_run_problem <- function(args, value) {
  niter <- args$niter
  thin <- args$thin
  first <- args$first_iteration
  nv <- length(args$init)
  partition <- suppressWarnings(as.double(args$partition))
  cells <- length(partition) - 1
  kept <- (first + niter) %/% thin - first %/% thin
  points <- min(args$trace_points, niter)
  fields <- c("samples", "energy", "cell", "frequency", "theta", "moves", "trace",
              "trace_iteration", "trace_visits", "state", "state_energy", "state_cell",
              "rejected_below", "rejected_above", "lowest_below", "lowest_below_state",
              "stepsize")
  plain <- function(x, type, n) identical(typeof(x), type) && length(x) == n && is.null(attributes(x))
  failure <- if (is.list(value)) value$failure
  if (!is.null(failure)) {
    if (!fuzz_failure_ok(failure, args)) return(paste("malformed failure:", fuzz_describe(failure)))
    value$failure <- NULL
  }
  if (!is.list(value) || !identical(names(value), fields) ||
      !identical(names(attributes(value)), "names")) {
    return(paste("malformed result:", fuzz_describe(value)))
  }
  v <- value
  shaped <- is.double(v$samples) &&
    identical(attributes(v$samples), list(dim = as.integer(c(kept, nv)),
                                          dimnames = list(NULL, args$names))) &&
    plain(v$energy, "double", kept) && plain(v$cell, "integer", kept) &&
    plain(v$frequency, "double", cells) && plain(v$theta, "double", cells) &&
    plain(v$moves, "double", 1) && is.double(v$trace) &&
    identical(attributes(v$trace), list(dim = as.integer(c(points, cells)))) &&
    plain(v$trace_iteration, "double", points) && is.double(v$trace_visits) &&
    identical(attributes(v$trace_visits), list(dim = as.integer(c(points, cells)))) &&
    plain(v$state, "double", nv) &&
    plain(v$state_energy, "double", 1) && plain(v$state_cell, "integer", 1) &&
    plain(v$rejected_below, "double", 1) && plain(v$rejected_above, "double", 1) &&
    (is.null(v$lowest_below) || plain(v$lowest_below, "double", 1)) &&
    (is.null(v$lowest_below_state) || plain(v$lowest_below_state, "double", nv)) &&
    (is.null(v$stepsize) || is.double(v$stepsize) &&
       identical(attributes(v$stepsize), list(dim = as.integer(c(nv, nv)))))
  if (!shaped) return(paste("malformed result:", fuzz_describe(v)))
  complete <- is.null(failure)
  done <- if (complete) niter else failure$completed
  kept_done <- if (complete) kept else failure$kept
  points_done <- if (complete) points else failure$points
  problems <- character()
  refused <- v$rejected_below + v$rejected_above
  if (sum(v$frequency) != done || !(v$moves >= 0 && v$moves + refused <= done)) {
    problems <- c(problems, "iterations miscounted")
  }
  if ((v$rejected_below > 0) != !is.null(v$lowest_below) ||
      isTRUE(v$lowest_below >= partition[1])) {
    problems <- c(problems, "refusals below the partition misreported")
  }
  ti <- v$trace_iteration[seq_len(points_done)]
  last_point <- if (complete) first + niter else ti[points_done]
  if (points_done > 0 && !(ti[1] > first && all(diff(ti) > 0) && ti[points_done] == last_point &&
                           last_point <= first + done)) {
    problems <- c(problems, "trace at the wrong iterations")
  }
  tv <- v$trace_visits[seq_len(points_done), , drop = FALSE]
  if (points_done > 0 && !((!complete || identical(tv[points_done, ], v$frequency)) &&
                           all(rowSums(tv) == ti - first) && all(diff(tv) >= 0))) {
    problems <- c(problems, "visits traced wrongly")
  }
  cell <- c(v$cell[seq_len(kept_done)], if (done > 0) v$state_cell)
  energy <- c(v$energy[seq_len(kept_done)], if (done > 0) v$state_energy)
  if (!all(cell >= 1 & cell <= cells) ||
      !all(partition[cell] <= energy & energy <= partition[cell + 1])) {
    problems <- c(problems, "energy outside its cell")
  }
  if (complete && kept > 0 && (first + niter) %% thin == 0 &&
      !(identical(unname(v$samples[kept, ]), v$state) && v$energy[kept] == v$state_energy &&
        v$cell[kept] == v$state_cell)) {
    problems <- c(problems, "last kept state is not the final state")
  }
  if (length(problems) > 0) problems else NULL
}

# Whether the report of a run that an R energy's error ended is whole: the
# error, the state of the failed call, and counts of completed iterations,
# kept states and trace points that fit the run.
fuzz_failure_ok <- function(failure, args) {
  fields <- c("condition", "message", "state", "state_text", "at_start", "iteration",
              "completed", "kept", "points")
  if (!is.list(failure) || !identical(names(failure), fields)) return(FALSE)
  done <- failure$completed
  first <- args$first_iteration
  inherits(failure$condition, "error") && is.character(failure$message) &&
    is.double(failure$state) && length(failure$state) == length(args$init) &&
    identical(as.vector(names(failure$state)), as.vector(args$names)) &&
    is.logical(failure$at_start) && length(failure$at_start) == 1 &&
    (!failure$at_start || done == 0) && done >= 0 && done < args$niter && failure$iteration == first + done + 1 &&
    failure$kept == (first + done) %/% args$thin - first %/% args$thin &&
    failure$points >= 0 && failure$points <= min(args$trace_points, done)
}

# The fewest uniform draws a successful call makes: every SAMC iteration
# takes one uniform and at least one per normal deviate of the proposal;
# the RSA estimator draws its starting values and one subset per iteration.
fuzz_least_draws <- function(entry, args, value) {
  family <- fuzz_family(entry)
  if (family == "samc") return(as.integer(args$niter) * (1 + length(args$init)))
  if (family == "run") {
    # A population draws the seed of its streams, two uniforms, from R.
    if (isTRUE(suppressWarnings(as.double(args$population)[1]) > 0)) return(2)
    done <- if (is.null(value$failure)) args$niter else value$failure$completed
    return(done * (1 + length(args$init)))
  }
  if (family == "rsa") {
    return(as.integer(args$ncols) + 1 + as.integer(args$niter) * max(0L, as.integer(args$subsize)))
  }
  0
}

# Makes one call from the generator state `seed` and returns its outcome and
# the list of what is wrong with it (empty when nothing is). How long the
# call took is recorded but never judged: a slow call on a busy machine is
# not a fault, and a call that does not end is caught by fuzz_run().
fuzz_check <- function(case, seed, stream) {
  args <- case$args
  by_reference <- c("closure", "builtin", "special", "environment", "externalptr")
  copies <- lapply(args, function(a) if (typeof(a) %in% by_reference) a else unserialize(serialize(a, NULL)))
  assign(".Random.seed", seed, envir = globalenv())
  if (isTRUE(case$torture)) gctorture(TRUE)
  if (isTRUE(case$warn2)) {
    old <- options(warn = 2)
    on.exit(options(old))
  }
  # Warnings are muffled, unless they are to become errors.
  muffle <- function(w) if (!isTRUE(case$warn2)) invokeRestart("muffleWarning")
  started <- proc.time()[["elapsed"]]
  outcome <- withCallingHandlers(
    withRestarts(
      tryCatch(
        list(kind = "value", value = do.call(.Call, c(list(case$entry), entry_arguments(case$entry, args), PACKAGE = "Varnholt"), quote = TRUE)),
        error = function(e) list(kind = "error", message = conditionMessage(e)),
        interrupt = function(i) list(kind = "interrupt")
      ),
      abort_fuzz = function() list(kind = "restart")
    ),
    warning = muffle
  )
  elapsed <- proc.time()[["elapsed"]] - started
  gctorture(FALSE)
  after <- get(".Random.seed", envir = globalenv())
  next_draws <- runif(4)
  problems <- character()
  unchanged <- mapply(identical, copies, args)
  if (!all(unchanged)) problems <- c(problems, paste("changed", paste(names(args)[!unchanged], collapse = ",")))
  draws <- if (identical(after, seed)) 0 else stream_draws_made(stream, next_draws)
  if (is.na(draws)) problems <- c(problems, "random state after the call is not a state of the stream")
  message <- NA_character_
  if (outcome$kind == "value") {
    problems <- c(problems, fuzz_shape_problem(case$entry, args, outcome$value))
    if (!is.na(draws) && draws < fuzz_least_draws(case$entry, args, outcome$value)) {
      problems <- c(problems, sprintf("random state not saved (%d draws seen)", draws))
    }
  } else if (outcome$kind == "error") {
    message <- outcome$message
    if (!any(vapply(fuzz_known_messages, grepl, logical(1), x = message))) {
      problems <- c(problems, "unknown message")
    }
  } else if (outcome$kind == "restart" && !isTRUE(case$restarts)) {
    problems <- c(problems, "jumped to a restart")
  } else if (outcome$kind == "interrupt" && !isTRUE(case$interrupts)) {
    problems <- c(problems, "interrupted")
  }
  list(kind = outcome$kind, message = message, elapsed = elapsed, problems = problems)
}

# Uniforms of the reference stream; more than any fuzz call draws (an RSA
# call that gives up after 10000 restarts draws about 100000).
fuzz_stream_length <- 400000
