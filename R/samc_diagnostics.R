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
#'     desired share, the flatness rule of Wang and Landau).
#' }
#' The first half is left out because the log-weights are far from their
#' limit at the start. Without thinning, the second half is the kept
#' iterations after `niter / 2`. A thinned run counts the cells of all its
#' iterations, not only of those it kept (a few kept states would make the
#' shares too noisy to judge): those after the last checkpoint of its trace
#' at or before `niter / 2` (with the default 200 checkpoints, at most half
#' a per cent of the run before its middle); a thinned run without a trace
#' (`trace_points = 0`) counts its kept states after `niter / 2`.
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
#' @return A list of class `"samc_convergence"` with `converged` (`TRUE` or
#'   `FALSE`), `cells` (a data frame with, per cell, `cell`, `desired`,
#'   `share` in the second half, `visited` and `ok`), `unvisited` and `off`
#'   (the labels of the cells that fail either way) and `tolerance`.
#' @examples
#' set.seed(1)
#' fit <- samc(function(x) sum(x^2), domain = rbind(c(-2, 2), c(-2, 2)),
#'             partition = 0:8, niter = 5000)
#' samc_convergence(fit)$converged
#' @export
samc_convergence <- function(x, tolerance = 0.2) {
  if (!inherits(x, "samc")) {
    abort("`x` must be a run of samc(), not ", describe(x), ".")
  }
  tolerance <- check_number(tolerance, "tolerance", lower = 0,
                            open_lower = TRUE)
  labels <- cell_labels(x$partition)
  share <- second_half_shares(x)
  visited <- x$frequency > 0
  wanted <- x$desired > 0
  unvisited <- wanted & !visited
  off <- visited & wanted & abs(share - x$desired) > tolerance * x$desired
  off[is.na(off)] <- FALSE
  cells <- data.frame(cell = labels, desired = x$desired, share = share,
                      visited = visited, ok = !(unvisited | off))
  structure(list(converged = !any(unvisited | off), cells = cells,
                 unvisited = labels[unvisited], off = labels[off],
                 tolerance = tolerance),
            class = "samc_convergence")
}

# Shares of the cells in the second half of the run: from the visits the run
# counted when it is thinned and has a trace, else from its kept states.
second_half_shares <- function(x) {
  if (x$thin > 1 && length(x$trace_iteration) > 0 && !is.null(x$trace_visits)) {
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

# Shares of the cells among the kept states after half the iterations. The
# k-th kept iteration is iteration k * thin, so the late ones are those from
# the first k above niter / (2 * thin); a population keeps the states of
# all its chains at each.
kept_state_shares <- function(x) {
  cells <- length(x$desired)
  n <- length(x$cell)
  first_late <- floor(x$niter / (2 * x$thin)) *
    population_size(x$population) + 1
  if (first_late > n) return(rep(NA_real_, cells))
  count_cells(x$cell, first_late, cells) / (n - first_late + 1)
}

# The visits of each cell among cell[from:length(cell)], counted without a
# copy of the slice (see src/cell_counts.cpp).
count_cells <- function(cell, from, cells) {
  .Call("_Varnholt_count_cells", cell, as.double(from), as.integer(cells),
        PACKAGE = "Varnholt")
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
    warning(convergence_condition(convergence_message(check)))
  }
  invisible(fit)
}

convergence_warnings_on <- function() {
  !isFALSE(getOption("Varnholt.warn_unconverged", TRUE))
}

convergence_condition <- function(message) {
  structure(class = c("samc_convergence_warning", "warning", "condition"),
            list(message = message, call = NULL))
}

# Evaluates expr without the convergence warnings of samc().
without_convergence_warning <- function(expr) {
  withCallingHandlers(expr, samc_convergence_warning = function(w) {
    invokeRestart("muffleWarning")
  })
}
