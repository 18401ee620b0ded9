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
#' each cell (see [summary.samc()]) is compared with its median over the
#' chains, and a chain is flagged when, in some cell, it differs from that
#' median by more than `tolerance` (1 by default, a factor of e in the
#' mass) and by more than five times the spread of the chains in that cell
#' (their median absolute deviation, scaled as [stats::mad()] does, so that
#' chains that are all noisy are not flagged one by one), or when it never
#' visited a cell that most chains visited.
#' `samc()` warns once about all of it. Weights ([weights.samc()]) and
#' expectations ([expectation()]) are pooled over all the chains, flagged
#' ones included.
#'
#' @param x,object An object of class `"samc_chains"`.
#' @param tolerance The largest difference between a chain's log mass of a
#'   cell and the median over the chains.
#' @param ... Not used.
#' @return `print()` returns `x` invisibly; `summary()` an object of class
#'   `"summary.samc_chains"`, a list with `cells` (per cell: `cell`,
#'   `desired`, `log_mass`, the median over the chains of the estimated log
#'   mass, `spread`, the largest minus the smallest of the chains' log
#'   masses, and one column of log masses per chain), `flagged` (the names
#'   of the chains that disagree with the others), `convergence` (one
#'   [samc_convergence()] result per chain), `ess` (the effective sample
#'   size of the pooled weights) and the sizes of the run;
#'   `samc_agreement()` the same comparison as a list with `log_mass` (a
#'   matrix, one column per chain), `median`, `spread` and `flagged`.
#' @seealso [samc()], [weights.samc()], [expectation()],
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
  args$chains <- NULL
  args$progress <- FALSE
  fits <- future.apply::future_lapply(
    seq_len(chains), chain_task, args = args, inits = inits,
    starts = starts, future.seed = TRUE, future.packages = "Varnholt"
  )
  fits <- lapply(fits, function(fit) {
    fit$energy_function <- original
    fit
  })
  names(fits) <- paste("chain", seq_len(chains))
  out <- structure(list(chains = fits), class = "samc_chains")
  warn_chains(out)
  out
}

# What each future calls. future sends along, as globals, every function of
# the package's namespace that a function it is given refers to and that
# the package does not export (worker_energy(), ...): about 0.4 s a call
# with four chains. This task lives in the base environment and looks
# run_one_chain() up in the package on the worker, so nothing else is sent.
chain_task <- function(k, args, inits, starts) {
  utils::getFromNamespace("run_one_chain", "Varnholt")(k, args, inits, starts)
}
environment(chain_task) <- baseenv()

# One chain, on whichever worker the plan chose.
run_one_chain <- function(k, args, inits, starts) {
  args$energy <- worker_energy(args$energy)
  if (!is.null(inits)) args$init <- inits[[k]]
  if (!is.null(starts)) args$start <- starts[[k]]
  without_convergence_warning(do.call(samc, args))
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
  if (!inherits(energy, "samc_energy") || !is_null_pointer(energy$pointer)) {
    return(energy)
  }
  if (is.na(energy$code)) {
    abort("`energy` is a compiled energy whose source is unknown; it cannot ",
          "be compiled again in another R session.")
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

#' @rdname samc_chains
#' @export
samc_agreement <- function(x, tolerance = 1) {
  if (!inherits(x, "samc_chains")) {
    abort("`x` must be a result of samc(..., chains =), not ", describe(x),
          ".")
  }
  tolerance <- check_number(tolerance, "tolerance", lower = 0,
                            open_lower = TRUE)
  lm <- vapply(x$chains, log_masses, numeric(length(x$chains[[1]]$theta)))
  lm <- matrix(lm, ncol = length(x$chains),
               dimnames = list(NULL, names(x$chains)))
  med <- apply(lm, 1, stats::median, na.rm = TRUE)
  med[is.nan(med)] <- NA
  spread <- apply(lm, 1, function(v) {
    if (all(is.na(v))) NA_real_ else diff(range(v, na.rm = TRUE))
  })
  mostly_visited <- rowMeans(!is.na(lm)) > 0.5
  scale <- apply(lm, 1, stats::mad, na.rm = TRUE)
  scale[is.na(scale)] <- 0
  far <- abs(lm - med) > pmax(tolerance, 5 * scale)
  far[is.na(far)] <- FALSE
  missing <- is.na(lm) & mostly_visited
  bad <- colSums(far | missing) > 0
  list(log_mass = lm, median = med, spread = spread,
       flagged = names(x$chains)[bad], tolerance = tolerance)
}

warn_chains <- function(x) {
  if (!convergence_warnings_on()) return(invisible(x))
  lines <- chain_problems(x)
  if (length(lines) > 0) {
    warning(convergence_condition(paste0(
      "The SAMC chains did not converge: ", paste(lines, collapse = "; "),
      ".")))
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
weights.samc_chains <- function(object, log = FALSE, ...) {
  log <- check_flag(log, "log")
  k <- length(object$chains)
  lw <- unlist(lapply(object$chains, log_weights), use.names = FALSE) - log(k)
  if (log) lw else exp(lw)
}

#' @rdname expectation
#' @export
expectation.samc_chains <- function(x, f, ..., vectorised = NA,
                                    batches = NULL) {
  each <- lapply(x$chains, expectation, f = f, ..., vectorised = vectorised,
                 batches = batches)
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
  mid <- cell_midpoints(first$partition)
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
