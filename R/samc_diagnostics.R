#' Convergence of a SAMC run
#'
#' Checks the flat-histogram criterion of a run: once SAMC has learned its
#' log-weights, the chain spends the desired share of its time in every
#' cell. A cell fails the check when
#' \itemize{
#'   \item it has a positive desired share but the run never visited it, or
#'   \item its share of the iterations of the second half of the run is off
#'     its desired share
#'     \eqn{\pi_j}{pi_j} by more than `tolerance` times \eqn{\pi_j}{pi_j}
#'     (with the default 0.2, a cell must get between 80% and 120% of its
#'     desired share, the flatness rule of Wang and Landau), or
#'   \item its log-weight is still moving: the mean of its log-weights at
#'     the checkpoints of the trace in the last quarter of the run differs
#'     from that in the third quarter by more than `drift` (after the
#'     constant that all log-weights share is taken out). Shares can be flat
#'     while a rarely visited cell's log-weight still climbs towards its
#'     limit, and its log mass is then off by more than it moved.
#' }
#' The first half is left out because the log-weights are far from their
#' limit at the start. The shares count the cells of all the iterations,
#' not only of those kept (a thinned run's few kept states would make them
#' too noisy to judge, and a continuation may be thinned differently from
#' the run it continues): those after the last checkpoint of the trace at
#' or before `niter / 2` (with the default 200 checkpoints, at most half a
#' per cent of the run before its middle). A run without a trace
#' (`trace_points = 0`) counts its kept states after `niter / 2`, and a
#' cell whose share cannot be known that way (no kept state there) fails
#' the check.
#' Converged runs of the package's examples stay within a few per cent. [samc()] warns once, naming the cells, when a run fails
#' the check; [summary.samc()] reports the same facts.
#'
#' For several chains, each chain is checked and the chains are compared:
#' see [samc_chains]. `options(Varnholt.warn_unconverged = FALSE)` turns
#' the warnings off (for many short trial runs, say); the check and
#' [summary.samc()] still report.
#'
#' @param x An object of class `"samc"`.
#' @param tolerance The largest relative deviation of a cell's share from
#'   its desired share.
#' @param drift The largest move of a cell's averaged log-weight between the
#'   third and the last quarter of the run.
#' @return A list of class `"samc_convergence"` with `converged` (`TRUE` or
#'   `FALSE`), `cells` (a data frame with, per cell, `cell`, `desired`,
#'   `share` in the second half, `drift`, `visited` and `ok`), `unvisited`,
#'   `off` and `unsettled` (the labels of the cells that fail each way),
#'   `tolerance` and `drift`.
#' @examples
#' set.seed(1)
#' fit <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'             partition = 0:8, niter = 5000)
#' samc_convergence(fit)$converged
#' @export
samc_convergence <- function(x, tolerance = 0.2, drift = 0.5) {
  if (!inherits(x, "samc")) {
    abort("`x` must be a run of samc(), not ", describe(x), ".")
  }
  tolerance <- check_number(tolerance, "tolerance", lower = 0,
                            open_lower = TRUE)
  drift <- check_number(drift, "drift", lower = 0, open_lower = TRUE)
  labels <- cell_labels(x$partition)
  share <- second_half_shares(x)
  visited <- x$frequency > 0
  wanted <- x$desired > 0
  unvisited <- wanted & !visited
  # A share that cannot be known (no kept state in the second half) fails.
  off <- visited & wanted &
    !(abs(share - x$desired) <= tolerance * x$desired)
  moved <- log_weight_drift(x)
  unsettled <- visited & wanted & !is.na(moved) & moved > drift
  bad <- unvisited | off | unsettled
  cells <- data.frame(cell = labels, desired = x$desired, share = share,
                      drift = moved, visited = visited, ok = !bad)
  structure(list(converged = !any(bad), cells = cells,
                 unvisited = labels[unvisited], off = labels[off],
                 unsettled = labels[unsettled], tolerance = tolerance,
                 drift = drift),
            class = "samc_convergence")
}

# How far each cell's log-weight moved between the third and the last
# quarter of the run: the mean of its checkpoints in the last quarter less
# the mean in the third, with the constant that all log-weights share taken
# out (the median difference over the visited cells). A cell whose
# log-weight still climbs towards its limit is off by more than it moved.
# On a ramp of ten cells whose masses fall by e^-2 from cell to cell,
# settled runs of 1e6 iterations moved by 0.1 to 0.3. NA without
# checkpoints in both quarters.
log_weight_drift <- function(x) {
  at <- x$trace_iteration
  cells <- length(x$theta)
  third <- which(at > x$niter / 2 & at <= 3 * x$niter / 4)
  last <- which(at > 3 * x$niter / 4)
  if (length(third) == 0 || length(last) == 0 || is.null(x$trace)) {
    return(rep(NA_real_, cells))
  }
  d <- colMeans(x$trace[last, , drop = FALSE]) -
    colMeans(x$trace[third, , drop = FALSE])
  visited <- x$frequency > 0
  d[!visited] <- NA
  abs(d - stats::median(d[visited]))
}

# Shares of the cells in the second half of the run: from the visits the run
# counted when it is thinned and has a trace, else from its kept states.
second_half_shares <- function(x) {
  if (length(x$trace_iteration) > 0 && !is.null(x$trace_visits)) {
    return(late_visit_shares(x))
  }
  kept_state_shares(x)
}

# Shares of the visits after the last checkpoint at or before niter / 2
# (after none, all visits, when the first checkpoint comes later).
late_visit_shares <- function(x) {
  early <- which(x$trace_iteration <= x$niter / 2)
  late <- x$frequency
  if (length(early) > 0) late <- late - x$trace_visits[max(early), ]
  late / sum(late)
}

# Shares of the cells among the kept states after half the iterations (NA
# when none is kept there).
kept_state_shares <- function(x) {
  cells <- length(x$desired)
  n <- length(x$cell)
  late <- which(kept_iterations(x) > x$niter / 2)
  if (length(late) == 0) return(rep(NA_real_, cells))
  first_late <- late[1]
  count_cells(x$cell, first_late, cells) / (n - first_late + 1)
}

# The visits of each cell among cell[from:length(cell)], counted without a
# copy of the slice (see src/cell_counts.cpp).
count_cells <- function(cell, from, cells) {
  with_error_kind(
    .Call("_Varnholt_count_cells", cell, as.double(from), as.integer(cells),
          PACKAGE = "Varnholt"), "argument")
}

#' @export
print.samc_convergence <- function(x, ...) {
  cat(convergence_lines(x), sep = "\n")
  invisible(x)
}

convergence_lines <- function(x) {
  if (x$converged) {
    return(sprintf(paste0("converged: every cell within %g%% of its desired ",
                          "share in the second half of the run"),
                   100 * x$tolerance))
  }
  c(if (length(x$unvisited) > 0) {
      paste("never visited:", paste(x$unvisited, collapse = ", "))
    },
    if (length(x$off) > 0) {
      sprintf("off the desired share by more than %g%% in the second half: %s",
              100 * x$tolerance, paste(x$off, collapse = ", "))
    },
    if (length(x$unsettled) > 0) {
      sprintf(paste0("log-weights still moving (by more than %g between the ",
                     "last two quarters): %s"),
              x$drift, paste(x$unsettled, collapse = ", "))
    })
}

convergence_message <- function(check) {
  paste0("The SAMC run did not converge: ",
         paste(convergence_lines(check), collapse = "; "),
         ". Run it longer (update()) or change the partition.")
}

# The warning samc() gives after a run that fails the check.
warn_unconverged <- function(fit) {
  if (fit$niter == 0 || !convergence_warnings_on()) return(invisible(fit))
  check <- samc_convergence(fit)
  if (!check$converged) {
    warn_convergence(convergence_message(check))
  }
  invisible(fit)
}

convergence_warnings_on <- function() {
  !isFALSE(getOption("Varnholt.warn_unconverged", TRUE))
}

# The warning of a run, or of chains, that did not converge; it keeps its
# class of earlier versions, "samc_convergence_warning".
warn_convergence <- function(message) {
  varnholt_warn("{message}", class = "samc_convergence_warning")
}

# Evaluates expr without the convergence warnings of samc().
without_convergence_warning <- function(expr) {
  withCallingHandlers(expr, samc_convergence_warning = function(w) {
    invokeRestart("muffleWarning")
  })
}
