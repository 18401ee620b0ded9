# SAMC on a two-dimensional energy with four separated minima.
#
# The energy is minus the log of a mixture of four narrow Gaussian bumps,
# capped at 12 far away from them. SAMC learns one log-weight per energy cell
# so that the chain spends the desired share of its time in every cell,
# including the low cells around each minimum that a plain Metropolis chain
# would rarely leave. Gain t0 / max(t0, i) with t0 = 200.
library(Varnholt)

centres <- rbind(c(-3, -3), c(-3, 3), c(3, -3), c(3, 3))
energy_fn <- function(x) {
  d2 <- colSums((t(centres) - c(x))^2)
  min(-log(sum(exp(-d2 / (2 * 0.4^2)))), 12)
}

partition <- seq(0, 12, by = 1)
cells <- length(partition) - 1
desired <- rep(1 / cells, cells)
domain <- cbind(c(-5, -5), c(5, 5))

set.seed(2026)
niter <- 200000L
elapsed <- system.time(
  run <- .Call("_Varnholt_exec_SAMC", energy_fn, 2L, partition, domain,
               1, niter, desired, 200, 1, c(0.5, 0.5),
               cbind(rep(-1000, cells), rep(1000, cells)), c(-3, -3),
               PACKAGE = "Varnholt")
)[["elapsed"]]

visits <- data.frame(
  cell = sprintf("[%4.1f, %4.1f]", head(partition, -1), partition[-1]),
  visits = as.integer(run$frequency),
  share = round(c(run$frequency) / niter, 4),
  desired = round(desired, 4),
  log_weight = round(c(run$theta) - max(run$theta), 3)
)
cat(sprintf("SAMC: %d iterations on a 2-D energy with 4 minima (%.1f s)\n\n",
            niter, elapsed))
print(visits, row.names = FALSE)

quadrant <- table(sign(run$samples[, 1]), sign(run$samples[, 2]))
cat("\nKept states by quadrant (x sign by y sign):\n")
print(quadrant)
