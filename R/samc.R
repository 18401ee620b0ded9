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
#' more noise in the log-weights of a run of a given length.
#'
#' Before the run `samc()` checks every argument and evaluates the energy
#' once at `init`, to make sure that it lies in the partition; the run then
#' evaluates it once more at the start and once per iteration. A proposal
#' whose energy lies outside the partition ends the run with an error.
#'
#' @param energy The energy function: either an R function that takes the
#'   state as a one-column numeric matrix and returns a number (the sum of
#'   the values it returns is used), or a compiled energy made by
#'   [samc_energy()].
#' @param domain The box of states: a numeric matrix with one row per
#'   coordinate holding its lower and upper bound, or a data frame with two
#'   numeric columns of the same meaning. A numeric vector of length 2 is
#'   taken as the box of a single coordinate.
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
#'   (lower bound, upper bound), or one pair for all cells. When a step
#'   leaves them, the whole vector of log-weights is shifted back. By default
#'   there are none.
#' @param init The starting state; the centre of the box by default. It must
#'   lie in `domain`, and its energy in the partition.
#' @param data The data of a compiled energy that takes data, of the kind
#'   that [samc_energy()] was told; must be `NULL` otherwise.
#' @return An object of class `"samc"`: a list with
#'   \describe{
#'     \item{samples}{the state kept at each iteration, one row per
#'       iteration;}
#'     \item{frequency}{the number of iterations spent in each cell;}
#'     \item{theta}{the learned log-weight of each cell;}
#'     \item{acceptance}{the share of iterations in which the state moved;}}
#'   and the settings of the run (`partition`, `desired`, `domain`, `tau`,
#'   `t0`, `xi`, `stepsize`, `trange`, `init`, `niter`, and `kind`, the kind
#'   of energy).
#' @seealso [summary.samc()] for the estimated log mass of each cell,
#'   [plot.samc()], [as.matrix.samc()], [samc_energy()].
#' @examples
#' # Two minima on a line: the energy (x^2 - 4)^2 / 4 on [-3, 3] lies in
#' # [0, 6.25].
#' well <- function(x) (x^2 - 4)^2 / 4
#' set.seed(1)
#' fit <- samc(well, domain = c(-3, 3), partition = 0:7, niter = 5000)
#' fit
#' summary(fit)
#' @export
samc <- function(energy, domain, partition, niter, tau = 1, desired = NULL,
                 t0 = 200, xi = 1, stepsize = NULL, trange = NULL,
                 init = NULL, data = NULL) {
  kind <- energy_kind(energy)
  domain <- check_domain(domain)
  nv <- nrow(domain)
  partition <- check_partition(partition)
  cells <- length(partition) - 1L
  niter <- check_count(niter, "niter")
  tau <- check_number(tau, "tau", lower = 0, open_lower = TRUE)
  desired <- check_desired(desired, cells)
  t0 <- check_number(t0, "t0", lower = 0, open_lower = TRUE)
  xi <- check_number(xi, "xi", lower = 0.5, upper = 1, open_lower = TRUE)
  stepsize <- check_stepsize(stepsize, domain)
  trange <- check_trange(trange, cells)
  init <- check_init(init, domain)
  check_energy_data(kind, data)
  check_init_energy(energy, init, data, partition)

  res <- run_samc(energy, kind, nv, partition, domain, tau, niter, desired,
                  t0, xi, stepsize, trange, init, data)
  new_samc(res, kind = kind, partition = partition, desired = desired,
           domain = domain, tau = tau, t0 = t0, xi = xi, stepsize = stepsize,
           trange = trange, init = init, niter = niter)
}

energy_kind <- function(energy) {
  if (inherits(energy, "samc_energy")) return(energy$data)
  if (is.function(energy)) return("R")
  abort("`energy` must be an R function or a compiled energy made by ",
        "samc_energy(), not ", describe(energy), ".")
}

check_domain <- function(domain) {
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
  if (!all(is.finite(domain))) {
    abort("`domain` must hold finite bounds only.")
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

check_partition <- function(partition) {
  if (!is.numeric(partition) || length(partition) < 2) {
    abort("`partition` must be a numeric vector of at least two cell ",
          "boundaries, not ", describe(partition), ".")
  }
  partition <- check_finite_vector(partition, "partition")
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

check_stepsize <- function(stepsize, domain) {
  if (is.null(stepsize)) return((domain[, 2] - domain[, 1]) / 10)
  stepsize <- check_finite_vector(stepsize, "stepsize", n = nrow(domain),
                                  recycle = TRUE)
  if (any(stepsize <= 0)) {
    abort("`stepsize` must be positive; entry ", which(stepsize <= 0)[1],
          " is ", format(stepsize[stepsize <= 0][1]), ".")
  }
  stepsize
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
  if (is.null(init)) return(rowMeans(domain))
  init <- check_finite_vector(init, "init", n = nrow(domain))
  outside <- which(init < domain[, 1] | init > domain[, 2])
  if (length(outside) > 0) {
    k <- outside[1]
    abort("`init` must lie in `domain`; coordinate ", k, " is ",
          format(init[k]), ", outside [", format(domain[k, 1]), ", ",
          format(domain[k, 2]), "].")
  }
  init
}

data_kinds <- c("none", "vector", "matrix", "list", "object")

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
  ok <- switch(kind,
    vector = is.numeric(data) && is.null(dim(data)),
    matrix = is.numeric(data) && is.matrix(data),
    list = is.list(data),
    object = !is.null(data)
  )
  if (!ok) {
    what <- switch(kind, vector = "a numeric vector",
                   matrix = "a numeric matrix", list = "a list",
                   object = "an R object other than NULL")
    abort("`data` must be ", what, ", as `energy` was compiled to take ",
          "(data = \"", kind, "\"), not ", describe(data), ".")
  }
  invisible()
}

# The energy of the state x as the library computes it: the sum of the
# values the function returns.
energy_at <- function(energy, x, data) {
  value <- if (is.function(energy)) {
    energy(matrix(x, ncol = 1))
  } else if (energy$data == "none") {
    energy$value(x)
  } else {
    energy$value(x, data)
  }
  if (!is.numeric(value) && !is.logical(value)) {
    abort("`energy` must return a number, but returned ", describe(value),
          " at `init`.")
  }
  sum(as.double(value))
}

check_init_energy <- function(energy, init, data, partition) {
  if (inherits(energy, "samc_energy") && is_null_pointer(energy$pointer)) {
    abort("`energy` holds a compiled function that no longer exists (was ",
          "it saved and loaded again?); make it anew with samc_energy().")
  }
  h <- tryCatch(energy_at(energy, init, data), error = function(e) {
    abort("`energy` failed at `init`: ", conditionMessage(e))
  })
  if (is.na(h) || h < partition[1] || h > partition[length(partition)]) {
    abort("`init` has energy ", format(h), ", outside the partition [",
          format(partition[1]), ", ", format(partition[length(partition)]),
          "]; choose another `init` or widen `partition`.")
  }
  invisible(h)
}

is_null_pointer <- function(pointer) {
  identical(pointer, methods::new("externalptr"))
}

samc_entry <- c(
  R = "_Varnholt_exec_SAMC",
  none = "_Varnholt_exec_samcfast_type0",
  vector = "_Varnholt_exec_samcfast_type1",
  matrix = "_Varnholt_exec_samcfast_type2",
  list = "_Varnholt_exec_samcfast_type3",
  object = "_Varnholt_exec_samcfast_sexpdata"
)

run_samc <- function(energy, kind, nv, partition, domain, tau, niter,
                     desired, t0, xi, stepsize, trange, init, data) {
  func <- if (kind == "R") energy else energy$pointer
  args <- list(func, nv, partition, unname(domain), tau, niter, desired, t0,
               xi, stepsize, trange, init)
  if (!kind %in% c("R", "none")) {
    if (kind == "vector") data <- as.double(data)
    if (kind == "matrix") storage.mode(data) <- "double"
    args <- c(args, list(data))
  }
  tryCatch(
    do.call(.Call, c(list(samc_entry[[kind]]), args, PACKAGE = "Varnholt")),
    error = function(e) {
      out_of_cells <- "Mat::operator(): index out of bounds"
      if (identical(conditionMessage(e), out_of_cells)) {
        abort("a proposed state has an energy outside the partition [",
              format(partition[1]), ", ", format(partition[length(partition)]),
              "] (or not a number); widen `partition` so that it covers the ",
              "energy of every state in `domain`.")
      }
      stop(e)
    }
  )
}

new_samc <- function(res, ...) {
  settings <- list(...)
  samples <- res$samples
  colnames(samples) <- coordinate_names(settings$domain)
  moved <- if (nrow(samples) == 0) {
    logical(0)
  } else {
    rowSums(samples != rbind(settings$init, samples[-nrow(samples), ,
                                                    drop = FALSE])) > 0
  }
  structure(
    c(list(samples = samples, frequency = drop(res$frequency),
           theta = drop(res$theta),
           acceptance = if (length(moved)) mean(moved) else NA_real_),
      settings),
    class = "samc"
  )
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

#' Methods for SAMC runs
#'
#' `print()` shows the size of the run, the visit shares of the cells beside
#' the desired ones and the acceptance rate (the share of iterations in which
#' the state moved). `summary()` adds the learned log-weights and the
#' estimated log mass of each cell. `as.matrix()` returns the kept states,
#' one row per iteration.
#'
#' The estimated log mass of cell \eqn{j} is \eqn{\theta_j + \log
#' \pi_j}{theta_j + log(pi_j)}, shifted so that the masses of the visited
#' cells sum to one: it estimates the log of the share of
#' \eqn{\int \exp(-H(x)/\tau)\,dx}{integral of exp(-H(x) / tau)} that falls
#' in the cell. Cells that the run never visited, and cells whose desired
#' share is 0, get `NA`.
#'
#' @param x,object An object of class `"samc"`, as returned by [samc()].
#' @param ... Not used.
#' @return `print()` returns `x` invisibly. `summary()` returns an object of
#'   class `"summary.samc"` whose element `cells` is a data frame with one
#'   row per cell (`cell`, `visits`, `share`, `desired`, `theta`,
#'   `log_mass`). `as.matrix()` returns the `niter` by dimension matrix of
#'   kept states.
#' @examples
#' set.seed(1)
#' fit <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'             partition = 0:8, niter = 2000)
#' print(fit)
#' summary(fit)$cells
#' head(as.matrix(fit))
#' @name samc-methods
NULL

#' @rdname samc-methods
#' @export
print.samc <- function(x, ...) {
  cat(sprintf("SAMC run: %d iterations, %d coordinate%s, %d cells (%s)\n",
              x$niter, nrow(x$domain), if (nrow(x$domain) == 1) "" else "s",
              length(x$desired), energy_label(x$kind)))
  cat(sprintf("acceptance rate: %s\n", format_share(x$acceptance)))
  cells <- data.frame(
    cell = cell_labels(x$partition),
    share = round(visit_shares(x), 4),
    desired = round(x$desired, 4)
  )
  cat("visits per cell:\n")
  print(cells, row.names = FALSE)
  invisible(x)
}

energy_label <- function(kind) {
  if (kind == "R") return("R energy")
  sprintf("compiled energy, data = \"%s\"", kind)
}

format_share <- function(p) {
  if (is.na(p)) "none (no iterations)" else sprintf("%.3f", p)
}

visit_shares <- function(x) {
  if (x$niter == 0) return(rep(NA_real_, length(x$frequency)))
  x$frequency / x$niter
}

log_masses <- function(x) {
  visited <- x$frequency > 0 & x$desired > 0
  out <- rep(NA_real_, length(x$theta))
  if (!any(visited)) return(out)
  lm <- x$theta[visited] + log(x$desired[visited])
  out[visited] <- lm - (max(lm) + log(sum(exp(lm - max(lm)))))
  out
}

#' @rdname samc-methods
#' @export
summary.samc <- function(object, ...) {
  cells <- data.frame(
    cell = cell_labels(object$partition),
    visits = as.integer(object$frequency),
    share = visit_shares(object),
    desired = object$desired,
    theta = object$theta,
    log_mass = log_masses(object)
  )
  structure(list(niter = object$niter, dimension = nrow(object$domain),
                 kind = object$kind, acceptance = object$acceptance,
                 cells = cells),
            class = "summary.samc")
}

#' @rdname samc-methods
#' @export
print.summary.samc <- function(x, ...) {
  cat(sprintf("SAMC run: %d iterations, %d coordinate%s, %d cells (%s)\n",
              x$niter, x$dimension, if (x$dimension == 1) "" else "s",
              nrow(x$cells), energy_label(x$kind)))
  cat(sprintf("acceptance rate: %s\n\n", format_share(x$acceptance)))
  cells <- x$cells
  numeric_cols <- vapply(cells, is.double, logical(1))
  cells[numeric_cols] <- lapply(cells[numeric_cols], round, digits = 4)
  print(cells, row.names = FALSE)
  invisible(x)
}

#' @rdname samc-methods
#' @export
as.matrix.samc <- function(x, ...) {
  x$samples
}

#' Plot a SAMC run
#'
#' Draws the learned log-weights per cell (shifted so that the largest is
#' 0), the visit shares of the cells against the desired shares, and, for a
#' run on two coordinates, a scatter of the kept states.
#'
#' @param x An object of class `"samc"`, as returned by [samc()].
#' @param max_points The largest number of kept states drawn in the
#'   scatter; longer runs are thinned evenly.
#' @param ... Passed to the scatter's [graphics::plot()] call.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' fit <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'             partition = 0:8, niter = 2000)
#' plot(fit)
#' @export
plot.samc <- function(x, max_points = 5000, ...) {
  max_points <- check_count(max_points, "max_points", lower = 1)
  scatter <- nrow(x$domain) == 2
  old <- graphics::par(mfrow = c(1, if (scatter) 3 else 2),
                       mar = c(4.5, 4.5, 2.5, 1))
  on.exit(graphics::par(old))
  mid <- (utils::head(x$partition, -1) + x$partition[-1]) / 2
  theta <- x$theta - max(x$theta)
  visited <- x$frequency > 0
  graphics::plot(mid[visited], theta[visited], type = "b", pch = 19,
                 xlim = range(x$partition),
                 xlab = "energy (cell midpoint)", ylab = "log-weight",
                 main = "Learned log-weights")
  shares <- visit_shares(x)
  shares[is.na(shares)] <- 0
  graphics::barplot(rbind(shares, x$desired), beside = TRUE,
                    names.arg = format(mid), col = c("grey35", "grey80"),
                    ylim = c(0, 1.3 * max(shares, x$desired)),
                    xlab = "energy (cell midpoint)", ylab = "share of time",
                    main = "Visits against desired")
  graphics::legend("top", c("visits", "desired"), bty = "n", horiz = TRUE,
                   fill = c("grey35", "grey80"))
  if (scatter) {
    keep <- unique(round(seq(1, nrow(x$samples),
                             length.out = min(max_points, nrow(x$samples)))))
    pts <- x$samples[keep, , drop = FALSE]
    graphics::plot(pts, pch = 20, cex = 0.3,
                   col = grDevices::rgb(0, 0, 0.5, 0.5),
                   xlim = x$domain[1, ], ylim = x$domain[2, ],
                   xlab = colnames(pts)[1], ylab = colnames(pts)[2],
                   main = "Kept states", ...)
  }
  invisible(x)
}
