# The cost of the exact maximum likelihood stage of rsa(): on simulated data
# (n sites uniform in the unit square, y = 1 + x + field + noise, an
# exponential field, exp(-d / 0.1), or a Matern one of smoothness 1.5,
# (1 + d / 0.1) exp(-d / 0.1)), the elapsed time of
#   vecchia  the maximum of the Vecchia approximation only (both exact
#            stages switched off),
#   before   the exact maximum at every size up to exact_loglik_limit, from
#            a Vecchia maximum to a tolerance of 1e-4 (the fit of the
#            previous release),
#   default  rsa() as it stands: the exact maximum up to exact_fit_limit
#            observations from a Vecchia maximum to a looser tolerance,
#            above it the Vecchia maximum and an exact logLik() up to
#            exact_loglik_limit,
# side by side in one run, as ratios to the Vecchia-only time, with the
# exact log-likelihood each reaches at its estimates over the Vecchia
# maximum's, and the iterations of the two stages (Vecchia/exact).
#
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

# Runs the fit with the limits of the exact stages and the Vecchia stage's
# tolerance before the exact one set as given.
with_limits <- function(fit_limit, loglik_limit, tol, expr) {
  ns <- asNamespace("Varnholt")
  names <- c("exact_fit_limit", "exact_loglik_limit",
             "vecchia_tol_before_exact")
  old <- mget(names, envir = ns)
  on.exit(for (name in names) assignInNamespace(name, old[[name]], ns))
  new <- list(as.integer(fit_limit), as.integer(loglik_limit), tol)
  for (i in seq_along(names)) assignInNamespace(names[i], new[[i]], ns)
  expr
}

exact_at <- function(fit) {
  Varnholt:::exact_loglik(fit$y - fit$offset, fit$x, fit$coords,
                          coef(fit), Varnholt:::fitted_covariance(fit))
}

run_case <- function(n, covariance) {
  sites <- simulate_sites(n, covariance, seed = n)
  limit <- Varnholt:::exact_loglik_limit
  one <- function(fit_limit, loglik_limit, tol) {
    set.seed(1)
    time <- system.time(fit <- suppressWarnings(with_limits(
      fit_limit, loglik_limit, tol,
      rsa(y ~ x, data = sites, coords = ~ east + north,
          covariance = covariance))), gcFirst = TRUE)[["elapsed"]]
    exact_iterations <- fit$polish$exact_iterations
    list(time = time, loglik = exact_at(fit),
         iterations = paste(fit$polish$iterations,
                            if (is.null(exact_iterations)) "-" else
                              exact_iterations, sep = "/"))
  }
  vecchia <- one(0, 0, 1e-4)
  before <- one(limit, limit, 1e-4)
  default <- one(Varnholt:::exact_fit_limit, limit,
                 Varnholt:::vecchia_tol_before_exact)
  data.frame(covariance = covariance, n = n,
             vecchia_s = vecchia$time,
             before_ratio = before$time / vecchia$time,
             default_ratio = default$time / vecchia$time,
             before_gain = before$loglik - vecchia$loglik,
             default_gain = default$loglik - vecchia$loglik,
             before_iter = before$iterations,
             default_iter = default$iterations)
}

cases <- expand.grid(n = c(500, 1000, 2000),
                     covariance = c("exponential", "matern"),
                     stringsAsFactors = FALSE)
rows <- Map(run_case, cases$n, cases$covariance)
table <- do.call(rbind, rows)
cat("Elapsed time of rsa() relative to the Vecchia maximum alone, and the\n",
    "exact log-likelihood gained over it at the estimates\n", sep = "")
print(format(table, digits = 3), row.names = FALSE)
