# Four narrow wells at (+-3, +-3), capped at 12: the energy of the vignette.
well_centres <- rbind(c(-3, -3), c(-3, 3), c(3, -3), c(3, 3))

four_minima <- function(x1, x2) {
  bumps <- 0
  for (k in seq_len(nrow(well_centres))) {
    d2 <- (x1 - well_centres[k, 1])^2 + (x2 - well_centres[k, 2])^2
    bumps <- bumps + exp(-d2 / (2 * 0.4^2))
  }
  pmin(-log(bumps), 12)
}

# Log of the share of the integral of exp(-H) over [-5, 5]^2 that falls in
# each cell of partition, by the midpoint rule on an n x n grid.
exact_log_masses <- function(partition, n = 600) {
  mid <- seq(-5, 5, length.out = n + 1)
  mid <- (mid[-1] + mid[-(n + 1)]) / 2
  h <- outer(mid, mid, four_minima)
  mass <- tapply(exp(-h), cut(h, partition, include.lowest = TRUE), sum)
  unname(log(mass / sum(mass)))
}

# A spatial data set whose scale defeats the raw estimator: locations on a
# 2000 x 2000 square, intercept 50, slope 3, range 300, partial sill 4 and
# nugget 1.
simulate_sites <- function(n, seed) {
  set.seed(seed)
  sites <- data.frame(east = runif(n, 0, 2000), north = runif(n, 0, 2000),
                      x = rnorm(n))
  covariance <- 4 * exp(-as.matrix(dist(sites[, 1:2])) / 300)
  sites$y <- 50 + 3 * sites$x + drop(t(chol(covariance)) %*% rnorm(n)) +
    rnorm(n)
  sites
}

# Draws a plot on a null device; the plot code must run without error.
expect_plots <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_error(expr)
}
