# The cost of the exact maximum likelihood stage of rsa(): on simulated data
# (n sites uniform in the unit square, y = 1 + x + field + noise, an
# exponential or a Matern field of smoothness 1), the elapsed time of
#   vecchia  the maximum of the Vecchia approximation only (both exact
#            stages switched off),
#   default  rsa() as it stands: the exact maximum up to exact_fit_limit
#            observations, above it the Vecchia maximum and an exact
#            logLik() up to exact_loglik_limit,
#   exact    the exact maximum at every size up to exact_loglik_limit,
# side by side in one run, as ratios to the Vecchia-only time, with the
# log-likelihood each reaches (the exact one at its estimates).
#
# Run after `make lib`:  R_LIBS=$PWD/build/lib Rscript bench/rsa_exact.R
source("bench/support/helpers.R")

simulate_sites <- function(n, covariance, seed) {
  set.seed(seed)
  sites <- data.frame(east = runif(n), north = runif(n), x = rnorm(n))
  d <- as.matrix(dist(sites[, 1:2])) / 0.1
  r <- if (covariance == "matern") (1 + d) * exp(-d) else exp(-d)
  field <- drop(crossprod(chol(r), rnorm(n)))
  sites$y <- 1 + sites$x + field + rnorm(n, sd = 0.3)
  sites
}

# Runs the fit with the two limits of the exact stages set as given.
with_limits <- function(fit_limit, loglik_limit, expr) {
  ns <- asNamespace("Varnholt")
  old <- list(fit = ns$exact_fit_limit, loglik = ns$exact_loglik_limit)
  on.exit({
    assignInNamespace("exact_fit_limit", old$fit, ns)
    assignInNamespace("exact_loglik_limit", old$loglik, ns)
  })
  assignInNamespace("exact_fit_limit", as.integer(fit_limit), ns)
  assignInNamespace("exact_loglik_limit", as.integer(loglik_limit), ns)
  expr
}

exact_at <- function(fit) {
  Varnholt:::exact_loglik(fit$y - fit$offset, fit$x, fit$coords,
                          coef(fit), Varnholt:::fitted_covariance(fit))
}

run_case <- function(n, covariance) {
  sites <- simulate_sites(n, covariance, seed = n)
  limit <- Varnholt:::exact_loglik_limit
  one <- function(fit_limit, loglik_limit) {
    set.seed(1)
    time <- system.time(fit <- suppressWarnings(with_limits(
      fit_limit, loglik_limit,
      rsa(y ~ x, data = sites, coords = ~ east + north,
          covariance = covariance))), gcFirst = TRUE)[["elapsed"]]
    iterations <- fit$polish$exact_iterations
    c(time = time, loglik = exact_at(fit),
      iterations = if (is.null(iterations)) NA else iterations)
  }
  vecchia <- one(0, 0)
  default <- one(Varnholt:::exact_fit_limit, limit)
  exact <- one(limit, limit)
  data.frame(covariance = covariance, n = n,
             vecchia_s = vecchia[["time"]],
             default_ratio = default[["time"]] / vecchia[["time"]],
             exact_ratio = exact[["time"]] / vecchia[["time"]],
             default_gain = default[["loglik"]] - vecchia[["loglik"]],
             exact_gain = exact[["loglik"]] - vecchia[["loglik"]],
             exact_iterations = exact[["iterations"]])
}

cases <- expand.grid(n = c(500, 1000, 2000),
                     covariance = c("exponential", "matern"),
                     stringsAsFactors = FALSE)
rows <- Map(run_case, cases$n, cases$covariance)
table <- do.call(rbind, rows)
cat("Elapsed time of rsa() relative to the Vecchia maximum alone, and the\n",
    "exact log-likelihood gained over it at the estimates\n", sep = "")
print(format(table, digits = 3), row.names = FALSE)
