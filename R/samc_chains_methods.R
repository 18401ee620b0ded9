# What to do with several chains of samc(..., chains =): their agreement,
# the flagged chains, pooling, selection and the methods of a
# "samc_chains" result.

#' @rdname samc_chains
#' @export
samc_agreement <- function(x, tolerance = 1) {
  if (!inherits(x, "samc_chains")) {
    abort("`x` must be a result of samc(..., chains =), not ", describe(x),
          ".")
  }
  tolerance <- check_number(tolerance, "tolerance", lower = 0,
                            open_lower = TRUE)
  cells <- length(x$chains[[1]]$theta)
  per_chain <- function(f) {
    matrix(vapply(x$chains, f, numeric(cells)), ncol = length(x$chains),
           dimnames = list(NULL, names(x$chains)))
  }
  lm <- per_chain(log_masses)
  se <- per_chain(log_mass_se)
  med <- apply(lm, 1, stats::median, na.rm = TRUE)
  med[is.nan(med)] <- NA
  spread <- apply(lm, 1, function(v) {
    if (all(is.na(v))) NA_real_ else diff(range(v, na.rm = TRUE))
  })
  mostly_visited <- rowMeans(!is.na(lm)) > 0.5
  far <- vapply(seq_len(ncol(lm)), function(j) {
    far_from_others(lm, se, j, tolerance)
  }, logical(cells))
  far <- matrix(far, nrow = cells)
  missing <- is.na(lm) & mostly_visited
  bad <- colSums(far | missing) > 0
  list(log_mass = lm, se = se, median = med, spread = spread,
       flagged = names(x$chains)[bad], tolerance = tolerance)
}

# Whether chain j's log mass of each cell is further from the median of the
# other chains than `tolerance`, than four standard errors of the
# difference, and (with three chains or more) than five times the spread of
# the other chains. Two chains that disagree are therefore both flagged:
# nothing tells which of them is right.
far_from_others <- function(lm, se, j, tolerance) {
  others <- lm[, -j, drop = FALSE]
  reference <- apply(others, 1, stats::median, na.rm = TRUE)
  reference_se <- apply(se[, -j, drop = FALSE], 1, stats::median,
                        na.rm = TRUE)
  noise <- sqrt(se[, j]^2 + reference_se^2)
  noise[is.na(noise)] <- 0
  scale <- if (ncol(others) > 1) {
    apply(others, 1, stats::mad, na.rm = TRUE)
  } else {
    rep(0, nrow(lm))
  }
  scale[is.na(scale)] <- 0
  far <- abs(lm[, j] - reference) > pmax(tolerance, 4 * noise, 5 * scale)
  far[is.na(far)] <- FALSE
  far
}

# The standard error of a run's log masses (see log_masses()): batch means
# of the log masses at the checkpoints of the second half of the run, in
# five batches of consecutive checkpoints. NA with fewer than ten of them.
log_mass_se <- function(fit) {
  late <- which(fit$trace_iteration > fit$niter / 2)
  cells <- length(fit$theta)
  if (length(late) < 10 || is.null(fit$trace)) return(rep(NA_real_, cells))
  at <- do.call(rbind, lapply(late, function(k) {
    log_masses_at(fit$trace[k, ], fit$frequency, fit$desired)
  }))
  batch <- cut(seq_along(late), 5, labels = FALSE)
  means <- rowsum(at, batch) / as.vector(table(batch))
  apply(means, 2, stats::sd) / sqrt(5)
}

# The chains that the checks flag: those that disagree with the others and
# those that fail their own convergence check.
flagged_chains <- function(x) {
  unconverged <- vapply(x$chains, function(fit) {
    fit$niter > 0 && !samc_convergence(fit)$converged
  }, logical(1))
  union(samc_agreement(x)$flagged, names(x$chains)[unconverged])
}

# The chains that pooled results use.
pooled_chains <- function(x, drop_flagged) {
  drop_flagged <- check_flag(drop_flagged, "drop_flagged")
  if (!drop_flagged) return(x$chains)
  kept <- x$chains[setdiff(names(x$chains), flagged_chains(x))]
  if (length(kept) == 0) {
    abort("every chain is flagged, so `drop_flagged = TRUE` leaves none; ",
          "run the chains longer or run more of them.")
  }
  kept
}

#' @rdname samc_chains
#' @param i The chains to keep, as for a list: indices, negative indices,
#'   names or a logical vector.
#' @export
`[.samc_chains` <- function(x, i) {
  chains <- x$chains[i]
  if (length(chains) == 0 || anyNA(names(chains))) {
    abort("`i` must select at least one of the ", length(x$chains),
          " chains, each once.")
  }
  x$chains <- chains
  x
}

warn_chains <- function(x) {
  if (!convergence_warnings_on()) return(invisible(x))
  lines <- chain_problems(x)
  if (length(lines) > 0) {
    warn_convergence(paste0(
      "The SAMC chains did not converge: ", paste(lines, collapse = "; "),
      ". Leave the flagged chains out of pooled results with ",
      "`drop_flagged = TRUE` or select chains with `fits[-k]`."))
  }
  invisible(x)
}

chain_problems <- function(x) {
  agreement <- samc_agreement(x)
  checks <- lapply(x$chains, function(fit) {
    if (fit$niter == 0) NULL else samc_convergence(fit)
  })
  lines <- unlist(lapply(names(checks), function(name) {
    check <- checks[[name]]
    if (is.null(check) || check$converged) return(NULL)
    paste0(name, ": ", paste(convergence_lines(check), collapse = ", "))
  }))
  if (length(agreement$flagged) > 0) {
    lines <- c(lines, paste0(
      "disagreeing with the other chains on the log mass of some cell: ",
      paste(agreement$flagged, collapse = ", ")))
  }
  lines
}

#' @rdname samc_chains
#' @export
print.samc_chains <- function(x, ...) {
  s <- summary(x)
  print(s)
  invisible(x)
}

#' @rdname samc_chains
#' @export
summary.samc_chains <- function(object, tolerance = 1, ...) {
  agreement <- samc_agreement(object, tolerance)
  first <- object$chains[[1]]
  cells <- data.frame(cell = cell_labels(first$partition),
                      desired = first$desired,
                      log_mass = agreement$median,
                      spread = agreement$spread)
  per_chain <- as.data.frame(agreement$log_mass)
  names(per_chain) <- gsub(" ", "", names(object$chains))
  structure(list(
    chains = length(object$chains),
    niter = vapply(object$chains, function(f) f$niter, numeric(1)),
    dimension = nrow(first$domain), kind = first$kind,
    acceptance = vapply(object$chains, function(f) f$acceptance, numeric(1)),
    cells = cbind(cells, per_chain), flagged = agreement$flagged,
    convergence = lapply(object$chains, samc_convergence),
    ess = weights_ess(weights(object)),
    kept = length(weights(object))
  ), class = "summary.samc_chains")
}

#' @rdname samc_chains
#' @export
print.summary.samc_chains <- function(x, ...) {
  cat(sprintf("%d SAMC chains of %s iterations, %d coordinate%s, %d cells (%s)\n",
              x$chains, paste(unique(format(x$niter, scientific = FALSE,
                                             big.mark = ",")), collapse = "/"),
              x$dimension, if (x$dimension == 1) "" else "s",
              nrow(x$cells), energy_label(x$kind)))
  cat(sprintf("acceptance rate per chain: %s\n",
              paste(sprintf("%.3f", x$acceptance), collapse = ", ")))
  cat(sprintf("effective sample size of the pooled weights: %.0f of %d\n\n",
              x$ess, x$kept))
  cells <- x$cells
  numeric_cols <- vapply(cells, is.double, logical(1))
  cells[numeric_cols] <- lapply(cells[numeric_cols], round, digits = 3)
  print(cells, row.names = FALSE)
  cat("\n")
  if (length(x$flagged) > 0) {
    cat("chains that disagree with the others:",
        paste(x$flagged, collapse = ", "), "\n")
  } else {
    cat("the chains agree\n")
  }
  for (name in names(x$convergence)) {
    cat(name, ": ", paste(convergence_lines(x$convergence[[name]]),
                          collapse = "; "), "\n", sep = "")
  }
  invisible(x)
}

#' @rdname weights.samc
#' @export
weights.samc_chains <- function(object, log = FALSE, warmup = NULL,
                                drop_flagged = FALSE, ...) {
  log <- check_flag(log, "log")
  chains <- pooled_chains(object, drop_flagged)
  lw <- unlist(lapply(chains, log_weights, warmup = warmup),
               use.names = FALSE) - log(length(chains))
  if (log) lw else exp(lw)
}

#' @rdname samc_expectation
#' @export
samc_expectation.samc_chains <- function(x, f, ..., vectorised = NA,
                                         batches = NULL, warmup = NULL,
                                         drop_flagged = FALSE) {
  each <- lapply(pooled_chains(x, drop_flagged), samc_expectation, f = f,
                 ..., vectorised = vectorised, batches = batches,
                 warmup = warmup)
  k <- length(each)
  estimate <- Reduce(`+`, lapply(each, `[[`, "estimate")) / k
  se <- sqrt(Reduce(`+`, lapply(each, function(e) e$se^2))) / k
  data.frame(estimate = estimate, se = se, row.names = rownames(each[[1]]))
}

#' @rdname samc_chains
#' @export
as.matrix.samc_chains <- function(x, ...) {
  do.call(rbind, lapply(x$chains, `[[`, "samples"))
}

#' @rdname samc_chains
#' @param col The colours of the chains.
#' @details `plot()` overlays the chains: the estimated log mass of each cell
#'   per chain (flagged chains drawn dashed), the visit shares per chain
#'   against the desired shares, and the trace of each chain's log-weights
#'   (each cell's log-weight minus their mean).
#' @export
plot.samc_chains <- function(x, col = NULL, ...) {
  k <- length(x$chains)
  if (is.null(col)) col <- grDevices::hcl.colors(k, "Dark 3")
  col <- rep_len(col, k)
  agreement <- samc_agreement(x)
  lty <- ifelse(names(x$chains) %in% agreement$flagged, 2, 1)
  first <- x$chains[[1]]
  mid <- cell_midpoints(drawn_partition(
    first$partition, unlist(lapply(x$chains, `[[`, "energy"))))
  old <- graphics::par(mfrow = c(1, 3), mar = c(4.5, 4.5, 2.5, 1))
  on.exit(graphics::par(old))
  graphics::matplot(mid, agreement$log_mass, type = "b", pch = 20, lty = lty,
                    col = col, xlab = "energy (cell midpoint)",
                    ylab = "log mass", main = "Log mass per chain")
  graphics::legend("bottomright", names(x$chains), col = col, lty = lty,
                   bty = "n", cex = 0.8)
  shares <- vapply(x$chains, visit_shares, numeric(length(mid)))
  shares <- matrix(shares, ncol = k)
  graphics::matplot(mid, shares, type = "b", pch = 20, lty = lty, col = col,
                    ylim = c(0, 1.3 * max(shares, first$desired, na.rm = TRUE)),
                    xlab = "energy (cell midpoint)", ylab = "share of time",
                    main = "Visits against desired")
  graphics::lines(mid, first$desired, col = "grey50", lwd = 3)
  traces <- lapply(x$chains, function(f) f$trace - rowMeans(f$trace))
  its <- lapply(x$chains, `[[`, "trace_iteration")
  graphics::plot(range(unlist(its)), range(unlist(traces)), type = "n",
                 xlab = "iteration", ylab = "log-weight minus mean",
                 main = "Trace of the log-weights")
  for (j in seq_len(k)) {
    graphics::matlines(its[[j]], traces[[j]], lty = lty[j], col = col[j])
  }
  invisible(x)
}

#' @rdname samc_chains
#' @param niter The number of further iterations of every chain.
#' @details `update()` runs every chain on by `niter` iterations, from its
#'   last state and log-weights, under the current plan.
#' @export
update.samc_chains <- function(object, niter, ...) {
  refuse_further_settings(...)
  first <- object$chains[[1]]
  do.call(samc, c(
    list(first$energy_function, domain = first$domain,
         partition = first$partition, niter = niter, tau = first$tau,
         desired = first$desired, t0 = first$t0, xi = first$xi,
         stepsize = first$stepsize, trange = first$trange, data = first$data,
         thin = first$thin, start = object, chains = length(object$chains),
         population = first$population, threads = first$threads),
    first$args
  ))
}
