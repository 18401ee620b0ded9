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

# Exact maximum likelihood of the model by nlme::gls, in rsa()'s terms.
# gls() scales the coefficients' covariance by n / (n - p) even under ML;
# `se` is without that factor, the inverse information at the maximum.
gls_ml <- function(formula, data, coords) {
  ml <- nlme::gls(formula, data = data, method = "ML",
                  correlation = nlme::corExp(form = coords, nugget = TRUE))
  cs <- coef(ml$modelStruct$corStruct, unconstrained = FALSE)
  n <- nobs(ml)
  list(coefficients = coef(ml),
       se = sqrt(diag(vcov(ml)) * (n - length(coef(ml))) / n),
       covariance = c(phi = cs[["range"]],
                      sigmasq = ml$sigma^2 * (1 - cs[["nugget"]]),
                      tausq = ml$sigma^2 * cs[["nugget"]]),
       loglik = as.numeric(logLik(ml)))
}

# sp's meuse data, or a skip where sp is not installed.
meuse_data <- function() {
  testthat::skip_if_not_installed("sp")
  get(utils::data("meuse", package = "sp", envir = environment()))
}

# 30 sites on a 10 x 10 square, with a covariate, a factor and a response
# of independent noise.
small_sites <- function() {
  set.seed(40)
  data.frame(east = runif(30, 0, 10), north = runif(30, 0, 10),
             x = rnorm(30), g = factor(rep(c("a", "b", "c"), 10)),
             y = rnorm(30))
}
