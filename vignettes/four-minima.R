## ---- minima-energy
# Four narrow wells at (+-3, +-3): the energy is minus the log of a mixture
# of four Gaussian bumps, capped at 12 between them.
centres <- rbind(c(-3, -3), c(-3, 3), c(3, -3), c(3, 3))
four_minima <- function(x1, x2) {
  bumps <- 0
  for (k in seq_len(nrow(centres))) {
    d2 <- (x1 - centres[k, 1])^2 + (x2 - centres[k, 2])^2
    bumps <- bumps + exp(-d2 / (2 * 0.4^2))
  }
  pmin(-log(bumps), 12)
}
energy <- function(x) four_minima(x[1], x[2])

## ---- minima-run
library(Varnholt)
set.seed(2026)
fit <- samc(energy, domain = rbind(c(-5, 5), c(-5, 5)),
            partition = seq(0, 12, by = 1), niter = 100000, init = c(-3, -3))
fit

## ---- minima-exact
# Exact log mass of each cell, by the midpoint rule on a 1000 x 1000 grid:
# the log of the share of the integral of exp(-energy) that falls in it.
grid <- seq(-5, 5, length.out = 1001)
mid <- (grid[-1] + grid[-1001]) / 2
h <- outer(mid, mid, four_minima)
mass <- tapply(exp(-h), cut(h, fit$partition, include.lowest = TRUE), sum)
exact <- log(mass / sum(mass))
comparison <- data.frame(cell = summary(fit)$cells$cell,
                         samc = round(summary(fit)$cells$log_mass, 2),
                         exact = round(unname(exact), 2))
comparison

## ---- minima-plot
plot(fit)
