# Argument checks of samc(). Each one stops with a message that names the
# argument, or returns the value in the form the run goes on with.

energy_kind <- function(energy) {
  if (inherits(energy, "samc_energy")) return(energy$data)
  if (is.function(energy)) return("R")
  abort("`energy` must be an R function or a compiled energy made by ",
        "samc_energy(), not ", describe(energy), ".")
}

# No domain is the whole space of init's coordinates, named after init.
check_domain <- function(domain, init = NULL) {
  if (is.null(domain)) domain <- unbounded_domain(init)
  if (is.matrix(domain) && identical(rownames(domain), c("lower", "upper"))) {
    domain <- t(domain)
  }
  if (is.data.frame(domain)) {
    if (ncol(domain) != 2 || !all(vapply(domain, is.numeric, logical(1)))) {
      abort("`domain` given as a data frame must have two numeric columns ",
            "(lower, upper).")
    }
    domain <- as.matrix(domain)
  }
  if (is.numeric(domain) && is.null(dim(domain)) && length(domain) == 2) {
    domain <- matrix(domain, nrow = 1)
  }
  if (!is.numeric(domain) || !is.matrix(domain) || ncol(domain) != 2 ||
      nrow(domain) < 1) {
    abort("`domain` must be a numeric matrix with one row per coordinate ",
          "and two columns (lower, upper), not ", describe(domain), ".")
  }
  if (anyNA(domain)) {
    abort("`domain` must not hold NA or NaN bounds.")
  }
  bad <- which(domain[, 1] >= domain[, 2])
  if (length(bad) > 0) {
    abort("`domain` must have its lower bound below its upper bound in ",
          "every row; row ", bad[1], " has ", format(domain[bad[1], 1]),
          " and ", format(domain[bad[1], 2]), ".")
  }
  storage.mode(domain) <- "double"
  colnames(domain) <- c("lower", "upper")
  domain
}

unbounded_domain <- function(init) {
  if (is.null(init)) {
    abort("`init` is required when `domain` is not given: the state space ",
          "is then all of R^d, with d the length of `init`.")
  }
  if (!is.numeric(init) || length(init) < 1) {
    abort("`init` must be a numeric vector, not ", describe(init), ".")
  }
  domain <- cbind(rep(-Inf, length(init)), rep(Inf, length(init)))
  rownames(domain) <- names(init)
  domain
}

# The first boundary may be -Inf and the last Inf (open end cells); all
# others are finite.
check_partition <- function(partition) {
  if (!is.numeric(partition) || length(partition) < 2) {
    abort("`partition` must be a numeric vector of at least two cell ",
          "boundaries, not ", describe(partition), ".")
  }
  k <- length(partition)
  ends <- c(partition[1] == -Inf, partition[k] == Inf)
  ends[is.na(ends)] <- FALSE
  inner <- partition
  inner[c(1, k)[ends]] <- 0
  check_finite_vector(inner, "partition")
  partition <- as.double(partition)
  step <- which(diff(partition) <= 0)
  if (length(step) > 0) {
    abort("`partition` must be strictly ascending; entry ", step[1] + 1,
          " (", format(partition[step[1] + 1]), ") is not above entry ",
          step[1], " (", format(partition[step[1]]), ").")
  }
  partition
}

check_desired <- function(desired, cells) {
  if (is.null(desired)) return(rep(1 / cells, cells))
  desired <- check_finite_vector(desired, "desired", n = cells)
  if (any(desired < 0)) {
    abort("`desired` must not hold negative shares; entry ",
          which(desired < 0)[1], " is ", format(desired[desired < 0][1]), ".")
  }
  if (abs(sum(desired) - 1) > 1e-8) {
    abort("`desired` must sum to 1, not ", format(sum(desired)), ".")
  }
  desired
}

# A vector of steps per coordinate, a square matrix S of the correlated step
# x + S z, or "adapt".
check_stepsize <- function(stepsize, domain) {
  if (is.null(stepsize)) {
    if (!all(is.finite(domain))) {
      abort("`stepsize` must be given when `domain` is unbounded (or ",
            "\"adapt\", or left out together with `partition`).")
    }
    return((domain[, 2] - domain[, 1]) / 10)
  }
  if (identical(stepsize, "adapt")) return(stepsize)
  if (is.character(stepsize)) {
    abort("`stepsize` must be numeric or \"adapt\", not ", describe(stepsize),
          ".")
  }
  d <- nrow(domain)
  if (is.matrix(stepsize) && nrow(stepsize) == ncol(stepsize) && d > 1) {
    return(check_step_matrix(stepsize, d))
  }
  stepsize <- check_finite_vector(stepsize, "stepsize", n = nrow(domain),
                                  recycle = TRUE)
  if (any(stepsize <= 0)) {
    abort("`stepsize` must be positive; entry ", which(stepsize <= 0)[1],
          " is ", format(stepsize[stepsize <= 0][1]), ".")
  }
  stepsize
}

check_step_matrix <- function(stepsize, d) {
  if (!is.numeric(stepsize) || nrow(stepsize) != d || !all(is.finite(stepsize))) {
    abort("`stepsize` given as a matrix must be a ", d, " x ", d, " matrix ",
          "of finite numbers, not ", describe(stepsize), ".")
  }
  if (!(abs(det(stepsize)) > 0)) {
    abort("`stepsize` given as a matrix must be non-singular: the step ",
          "x + stepsize %*% z would never leave a subspace.")
  }
  storage.mode(stepsize) <- "double"
  unname(stepsize)
}

check_trange <- function(trange, cells) {
  if (is.null(trange)) return(cbind(rep(-Inf, cells), rep(Inf, cells)))
  if (is.numeric(trange) && is.null(dim(trange)) && length(trange) == 2) {
    trange <- matrix(trange, nrow = cells, ncol = 2, byrow = TRUE)
  }
  if (!is.numeric(trange) || !is.matrix(trange) || ncol(trange) != 2 ||
      nrow(trange) != cells) {
    abort("`trange` must be a pair (lower, upper) or a numeric matrix with ",
          "one row per cell (", cells, ") and two columns, not ",
          describe(trange), ".")
  }
  if (anyNA(trange) || any(trange[, 1] > trange[, 2])) {
    abort("`trange` must have its lower bound at most its upper bound in ",
          "every row.")
  }
  storage.mode(trange) <- "double"
  unname(trange)
}

check_init <- function(init, domain) {
  if (is.null(init)) {
    if (!all(is.finite(domain))) {
      abort("`init` must be given when `domain` is unbounded.")
    }
    return(unname(rowMeans(domain)))
  }
  coordinates <- coordinate_names(domain)
  if (!is.null(names(init)) && setequal(names(init), coordinates) &&
      length(init) == length(coordinates)) {
    init <- init[coordinates]
  }
  init <- unname(check_finite_vector(init, "init", n = nrow(domain)))
  outside <- which(init < domain[, 1] | init > domain[, 2])
  if (length(outside) > 0) {
    k <- outside[1]
    abort("`init` must lie in `domain`; coordinate ", k, " is ",
          format(init[k]), ", outside [", format(domain[k, 1]), ", ",
          format(domain[k, 2]), "].")
  }
  init
}

check_energy_data <- function(kind, data) {
  if (kind %in% c("R", "none")) {
    if (!is.null(data)) {
      abort("`data` must be NULL: ",
            if (kind == "R") {
              "an R energy function gets the state only (use a closure)."
            } else {
              "`energy` was compiled to take no data (data = \"none\")."
            })
    }
    return(invisible())
  }
  if (!energy_kinds[[kind]]$test(data)) {
    abort("`data` must be ", energy_kinds[[kind]]$accepts,
          ", as `energy` was compiled to take ",
          "(data = \"", kind, "\"), not ", describe(data), ".")
  }
  invisible()
}

# What the energy function returns at the state x. An R energy gets the
# state as a named vector.
energy_at <- function(energy, x, data, names) {
  if (is.function(energy)) {
    energy(stats::setNames(x, names))
  } else if (energy$data == "none") {
    energy$value(x)
  } else {
    energy$value(x, data)
  }
}

# The energy value at init as one number; anything else is refused with
# the state, rather than summed or read as 0 (numeric(0)).
energy_number <- function(value, x, names) {
  if (!(is.numeric(value) || is.logical(value)) || length(value) != 1 ||
      is.na(value)) {
    state <- paste(names, format(x, digits = 6), sep = " = ", collapse = ", ")
    abort("`energy` must return one number, but returned ", describe(value),
          " at `init` (", state, ").", kind = "energy")
  }
  as.double(value)
}

check_init_energy <- function(energy, init, data, partition, names) {
  if (inherits(energy, "samc_energy") && is_null_pointer(energy$pointer)) {
    abort("`energy` holds a compiled function that no longer exists (was ",
          "it saved and loaded again?); make it anew with samc_energy().")
  }
  value <- tryCatch(energy_at(energy, init, data, names), error = function(e) {
    abort("`energy` failed at `init`: ", conditionMessage(e), kind = "energy")
  })
  h <- energy_number(value, init, names)
  if (is.na(h) || h < partition[1] || h > partition[length(partition)]) {
    abort("`init` has energy ", format(h), ", outside the partition [",
          format(partition[1]), ", ", format(partition[length(partition)]),
          "]; choose another `init` or widen `partition`.",
          kind = if (is.na(h)) "energy" else "argument")
  }
  invisible(h)
}

is_null_pointer <- function(pointer) {
  identical(pointer, methods::new("externalptr"))
}


# A run to go on from must be a run of the same partition and box.
check_start <- function(start, partition, domain) {
  if (is.null(start)) return(invisible())
  if (!inherits(start, "samc")) {
    abort("`start` must be a run of samc() to go on from, not ",
          describe(start), ".")
  }
  if (!identical(unname(start$partition), unname(partition))) {
    abort("`start` was run on another partition; a run goes on with the ",
          "same `partition`.")
  }
  if (nrow(start$domain) != nrow(domain)) {
    abort("`start` was run in ", nrow(start$domain), " coordinates, not ",
          nrow(domain), ".")
  }
  invisible()
}

# A continuation goes on with the settings its run was made with: another
# energy, box, temperature or desired shares would join two runs of
# different targets (or cells) into one, whose weights and counts mean
# nothing.
check_same_settings <- function(start, energy, domain, tau, desired) {
  if (is.null(start)) return(invisible())
  differs <- c(
    energy = !same_energy(start$energy_function, energy),
    domain = !identical(unname(start$domain), unname(domain)),
    tau = !identical(start$tau, tau),
    desired = !isTRUE(all.equal(start$desired, desired))
  )
  if (any(differs)) {
    setting <- names(differs)[differs][1]
    abort("`start` was run with another `", setting, "`; a run goes on ",
          "with the settings it was made with. To start a new run from its ",
          "last state, give `init = start$state` and no `start`.")
  }
  invisible()
}

# Whether two energies are the same function: R functions by their
# arguments and body, compiled ones by their source, name and data kind
# (their pointers differ between sessions). Compiled energies of unknown
# source can only be told apart by their data kind.
same_energy <- function(a, b) {
  if (is.function(a) || is.function(b)) {
    return(is.function(a) && is.function(b) &&
             identical(a, b, ignore.environment = TRUE))
  }
  if (!identical(a$data, b$data)) return(FALSE)
  is.na(a$code) || is.na(b$code) ||
    (identical(a$code, b$code) && identical(a$name, b$name))
}

check_energy_args <- function(kind, args) {
  if (length(args) == 0) return(invisible())
  if (kind != "R") {
    abort("further arguments (", paste(names(args), collapse = ", "),
          ") go to an R energy function only; a compiled energy takes ",
          "`data`.")
  }
  if (is.null(names(args)) || any(!nzchar(names(args)))) {
    abort("further arguments of the energy function must be named.")
  }
  invisible()
}
