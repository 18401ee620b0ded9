# Methods of a SAMC run: printing, summaries, the kept states, plots.

#' Methods for SAMC runs
#'
#' `print()` shows the size of the run, the visit shares of the cells beside
#' the desired ones and the acceptance rate (the share of iterations in which
#' the state moved). `summary()` adds the learned log-weights and the
#' estimated log mass of each cell. `as.matrix()` returns the kept states,
#' one row per iteration.
#'
#' The estimated log mass of cell \eqn{j} is \eqn{\bar\theta_j + \log
#' \pi_j}{thetabar_j + log(pi_j)}, shifted so that the masses of the visited
#' cells sum to one, where \eqn{\bar\theta}{thetabar} is the mean of the
#' log-weights over the checkpoints of the trace in the second half of the
#' run (the final log-weights when it holds none). The average has the same
#' limit as the final log-weights and a smaller variance once the run has
#' settled. The estimate is the log of the share of
#' \eqn{\int \exp(-H(x)/\tau)\,dx}{integral of exp(-H(x) / tau)} that falls
#' in the cell. Cells that the run never visited, and cells whose desired
#' share is 0, get `NA`.
#'
#' `summary()` also reports the effective sample size of the importance
#' weights of the kept states (Kish's \eqn{(\sum w)^2 / \sum w^2}{sum(w)^2
#' / sum(w^2)}, see [weights.samc()]) and the result of the convergence
#' check of [samc_convergence()].
#'
#' @param x,object An object of class `"samc"`, as returned by [samc()].
#' @param warmup The warm-up left out of the weighted summaries (see
#'   [weights.samc()]); `NULL` for the one the run determines.
#' @param ... Not used.
#' @return `print()` returns `x` invisibly. `summary()` returns an object of
#'   class `"summary.samc"` whose element `cells` is a data frame with one
#'   row per cell (`cell`, `visits`, `share`, `desired`, `theta`,
#'   `log_mass`), `ess` the effective sample size of the weights, `kept`
#'   the number of kept states and `convergence` the result of
#'   [samc_convergence()]. `as.matrix()` returns the `niter` by dimension matrix of
#'   kept states.
#' @examples
#' set.seed(1)
#' # A standard Gaussian on R^2, its energy cut at 1, 2, 3 and 4.
#' fit <- samc(function(x) sum(x^2) / 2, partition = c(0:4, Inf),
#'             init = c(0, 0), stepsize = 1, niter = 20000)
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
  if (!is.null(x$population)) cat(population_line(x))
  cat(sprintf("acceptance rate: %s\n", format_share(x$acceptance)))
  cat(rejection_line(x$rejected))
  cells <- data.frame(
    cell = cell_labels(x$partition),
    share = round(visit_shares(x), 4),
    desired = round(x$desired, 4)
  )
  cat("visits per cell:\n")
  print(cells, row.names = FALSE)
  invisible(x)
}

# The proposals refused as outside the partition, when there were any.
rejection_line <- function(rejected) {
  if (is.null(rejected) || !any(rejected > 0)) return(character(0))
  sprintf("refused as outside the partition: %s below, %s above\n",
          format(rejected[["below"]], big.mark = ","),
          format(rejected[["above"]], big.mark = ","))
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
  x$frequency / (x$niter * population_size(x$population))
}

population_line <- function(x) {
  sprintf("a population of %d chains sharing one weight vector, on %d thread%s\n",
          x$population, x$threads, if (x$threads == 1) "" else "s")
}

log_masses <- function(x) {
  log_masses_at(averaged_theta(x), x$frequency, x$desired)
}

# The log masses that the log-weights theta give the visited cells.
log_masses_at <- function(theta, frequency, desired) {
  visited <- frequency > 0 & desired > 0
  out <- rep(NA_real_, length(theta))
  if (!any(visited)) return(out)
  lm <- theta[visited] + log(desired[visited])
  out[visited] <- lm - (max(lm) + log(sum(exp(lm - max(lm)))))
  out
}

#' @rdname samc-methods
#' @export
summary.samc <- function(object, warmup = NULL, ...) {
  cells <- data.frame(
    cell = cell_labels(object$partition),
    visits = as.integer(object$frequency),
    share = visit_shares(object),
    desired = object$desired,
    theta = object$theta,
    log_mass = log_masses(object)
  )
  warmup <- resolve_warmup(object, warmup)
  structure(list(niter = object$niter, dimension = nrow(object$domain),
                 population = object$population, threads = object$threads,
                 kind = object$kind, acceptance = object$acceptance,
                 rejected = object$rejected,
                 cells = cells, kept = length(object$cell), warmup = warmup,
                 ess = weights_ess(weights(object, warmup = warmup)),
                 target = target_summary(object, warmup),
                 convergence = if (object$niter > 0) samc_convergence(object)),
            class = "summary.samc")
}

#' @rdname samc-methods
#' @export
print.summary.samc <- function(x, ...) {
  cat(sprintf("SAMC run: %d iterations, %d coordinate%s, %d cells (%s)\n",
              x$niter, x$dimension, if (x$dimension == 1) "" else "s",
              nrow(x$cells), energy_label(x$kind)))
  if (!is.null(x$population)) cat(population_line(x))
  cat(sprintf("acceptance rate: %s\n", format_share(x$acceptance)))
  cat(rejection_line(x$rejected))
  cat(sprintf(paste0("effective sample size of the importance weights: ",
                     "%.0f of %d kept states (warm-up: %s iterations)\n"),
              x$ess, x$kept, format(x$warmup)))
  if (!is.null(x$convergence)) {
    cat(convergence_lines(x$convergence), sep = "\n")
  }
  if (!is.null(x$target)) {
    cat("\nunder the target (weighted; mcse: Monte Carlo standard error):\n")
    print(signif(x$target, 4))
  }
  cat("\n")
  cells <- x$cells
  numeric_cols <- vapply(cells, is.double, logical(1))
  cells[numeric_cols] <- lapply(cells[numeric_cols], round, digits = 4)
  print(cells, row.names = FALSE)
  invisible(x)
}

# The weighted mean, sd, 5/50/95% quantiles and Monte Carlo standard error
# of each coordinate and of the energy under the target; NULL for a run
# with too few kept states after the warm-up to estimate them.
target_summary <- function(x, warmup) {
  keep <- after_warmup(x, warmup)
  if (sum(keep) < 4) return(NULL)
  values <- cbind(x$samples[keep, , drop = FALSE], energy = x$energy[keep])
  w <- exp(log_weights(x, warmup))[keep]
  mean_se <- estimate_kept(x, values, keep, w, floor(sqrt(nrow(values))))
  stats <- t(vapply(seq_len(ncol(values)), function(j) {
    v <- values[, j]
    m <- sum(w * v)
    c(sd = sqrt(sum(w * (v - m)^2)), weighted_quantiles(v, w))
  }, numeric(4)))
  data.frame(mean = mean_se$estimate, sd = stats[, 1], q5 = stats[, 2],
             q50 = stats[, 3], q95 = stats[, 4], mcse = mean_se$se,
             row.names = colnames(values))
}

# The 5%, 50% and 95% quantiles of v under the weights w (summing to 1):
# the smallest value whose cumulated weight reaches the level.
weighted_quantiles <- function(v, w, probs = c(0.05, 0.5, 0.95)) {
  o <- order(v)
  cumulated <- cumsum(w[o])
  v[o][pmin(findInterval(probs, cumulated, left.open = TRUE) + 1, length(v))]
}

#' @rdname samc-methods
#' @export
as.matrix.samc <- function(x, ...) {
  x$samples
}

#' Plot a SAMC run
#'
#' Draws the learned log-weights per cell (shifted so that the largest is
#' 0), the visit shares of the cells against the desired shares (as bars up
#' to 30 cells, as lines and points beyond), the trace of the log-weights
#' over the run (each cell's log-weight minus their mean, at the
#' checkpoints of `trace`), and, for a run on two coordinates, a scatter of
#' the kept states.
#'
#' @param x An object of class `"samc"`, as returned by [samc()].
#' @param max_points The largest number of kept states drawn in the
#'   scatter; longer runs are thinned evenly.
#' @param ... Graphical parameters of the scatter, passed to
#'   [graphics::plot()]; they replace the scatter's own (such as `col`,
#'   `pch`, `cex`, `main`).
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' # A standard Gaussian on R^2, its energy cut at 1, 2, 3 and 4.
#' fit <- samc(function(x) sum(x^2) / 2, partition = c(0:4, Inf),
#'             init = c(0, 0), stepsize = 1, niter = 20000)
#' plot(fit)
#' plot(fit, col = "red", pch = 1, cex = 0.5, main = "States")
#' @export
plot.samc <- function(x, max_points = 5000, ...) {
  max_points <- check_count(max_points, "max_points", lower = 1)
  scatter <- nrow(x$domain) == 2
  old <- graphics::par(mfrow = if (scatter) c(2, 2) else c(1, 3),
                       mar = c(4.5, 4.5, 2.5, 1))
  on.exit(graphics::par(old))
  plot_log_weights(x)
  plot_visits(x)
  plot_trace(x)
  if (scatter) plot_states(x, max_points, list(...))
  invisible(x)
}

cell_midpoints <- function(partition) {
  (utils::head(partition, -1) + partition[-1]) / 2
}

# The partition with its open ends closed for drawing: one cell width (the
# median of the finite ones) beyond the finite boundaries and the kept
# energies.
drawn_partition <- function(partition, energies) {
  k <- length(partition)
  finite <- partition[is.finite(partition)]
  known <- c(finite, energies[is.finite(energies)])
  if (length(known) == 0) known <- 0
  width <- if (length(finite) > 1) stats::median(diff(finite)) else 1
  if (partition[1] == -Inf) partition[1] <- min(known) - width
  if (partition[k] == Inf) partition[k] <- max(known) + width
  partition
}

plot_log_weights <- function(x) {
  drawn <- drawn_partition(x$partition, x$energy)
  mid <- cell_midpoints(drawn)
  theta <- x$theta - max(x$theta)
  visited <- x$frequency > 0
  graphics::plot(mid[visited], theta[visited], type = "b", pch = 19,
                 xlim = range(drawn),
                 xlab = "energy (cell midpoint)", ylab = "log-weight",
                 main = "Learned log-weights")
}

# Bars while there are few cells, lines and points beyond.
plot_visits <- function(x, bar_cells = 30) {
  mid <- cell_midpoints(drawn_partition(x$partition, x$energy))
  shares <- visit_shares(x)
  shares[is.na(shares)] <- 0
  top <- 1.3 * max(shares, x$desired)
  if (length(mid) <= bar_cells) {
    graphics::barplot(rbind(shares, x$desired), beside = TRUE,
                      names.arg = format(mid), col = c("grey35", "grey80"),
                      ylim = c(0, top), xlab = "energy (cell midpoint)",
                      ylab = "share of time", main = "Visits against desired")
    graphics::legend("top", c("visits", "desired"), bty = "n", horiz = TRUE,
                     fill = c("grey35", "grey80"))
    return(invisible())
  }
  graphics::plot(mid, shares, type = "p", pch = 20, col = "grey20",
                 ylim = c(0, top), xlab = "energy (cell midpoint)",
                 ylab = "share of time", main = "Visits against desired")
  graphics::lines(mid, x$desired, col = "grey50", lwd = 2)
  graphics::legend("top", c("visits", "desired"), bty = "n", horiz = TRUE,
                   pch = c(20, NA), lty = c(NA, 1), lwd = c(NA, 2),
                   col = c("grey20", "grey50"))
}

plot_trace <- function(x) {
  trace <- x$trace
  if (is.null(trace) || length(trace) == 0 || nrow(trace) == 0) {
    graphics::plot.new()
    graphics::title(main = "Trace of the log-weights (none recorded)")
    return(invisible())
  }
  centred <- trace - rowMeans(trace)
  graphics::matplot(x$trace_iteration, centred, type = "l", lty = 1,
                    col = grDevices::hcl.colors(ncol(trace), "viridis"),
                    xlab = "iteration", ylab = "log-weight minus mean",
                    main = "Trace of the log-weights")
}

plot_states <- function(x, max_points, dots) {
  keep <- unique(round(seq(1, nrow(x$samples),
                           length.out = min(max_points, nrow(x$samples)))))
  pts <- x$samples[keep, , drop = FALSE]
  # An unbounded coordinate is drawn over the range of its kept states.
  limits <- function(k) {
    if (all(is.finite(x$domain[k, ]))) x$domain[k, ] else range(pts[, k])
  }
  defaults <- list(pch = 20, cex = 0.3, col = grDevices::rgb(0, 0, 0.5, 0.5),
                   xlim = limits(1), ylim = limits(2),
                   xlab = colnames(pts)[1], ylab = colnames(pts)[2],
                   main = "Kept states")
  do.call(graphics::plot, c(list(pts), utils::modifyList(defaults, dots)))
}
