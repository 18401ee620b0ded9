# RSA estimator: time per iteration against R's solve() on a covariance
# matrix of the subset's size, and a full-data maximum-likelihood fit with
# nlme::gls beside an RSA fit of the same data.
#
# Run after `make install`:  R_LIBS=build/lib Rscript bench/rsa.R
source("bench/support/helpers.R")

rsa_arma <- function(data, ncols, nobs, subsize, t0, niter, burnin = 0L) {
  .Call("_Varnholt_RSAarma", data, ncols, nobs, subsize, t0, niter, burnin,
        PACKAGE = "Varnholt")
}

truth <- list(beta = c(1, 2), phi = 2, sigmasq = 1, tausq = 0.25)

covariance <- function(loc, phi, sigmasq, tausq) {
  sigmasq * exp(-as.matrix(dist(loc)) / phi) + diag(tausq, nrow(loc))
}

# n points on a square whose side keeps about 2 points per unit area, with
# one covariate (sd 0.3) and the response of the model. The field is exact
# within tiles of at most 1000 points and independent between tiles, which
# is enough to time the estimator without a Cholesky factor of order n.
simulate <- function(n, tile = 1000) {
  side <- sqrt(n / 2)
  loc <- cbind(runif(n, 0, side), runif(n, 0, side))
  loc <- loc[order(floor(loc[, 1] / side * ceiling(n / tile)), loc[, 2]), ]
  x <- rnorm(n, sd = 0.3)
  w <- unlist(lapply(split(seq_len(n), ceiling(seq_len(n) / tile)), function(i) {
    S <- covariance(loc[i, , drop = FALSE], truth$phi, truth$sigmasq,
                    truth$tausq)
    drop(t(chol(S)) %*% rnorm(length(i)))
  }))
  data.frame(sx = loc[, 1], sy = loc[, 2], y = truth$beta[1] +
               truth$beta[2] * x + w, x = x)
}

# Runs RSA from the current seed; also counts the truncations, from the
# number of uniform variates the call consumed: P + 1 per set of starting
# values and subsize per attempt.
timed_rsa <- function(d, subsize, t0, niter) {
  seed <- .Random.seed
  elapsed <- elapsed_time(
    fit <- rsa_arma(as.vector(as.matrix(d)), ncol(d), nrow(d), subsize, t0, niter)
  )
  after <- runif(1)
  .Random.seed <<- seed
  used <- match(after, runif(10 * niter * (subsize + ncol(d) + 1))) - 1
  per_restart <- ncol(d) + 1 + subsize
  restarts <- (used - (ncol(d) + 1) - niter * subsize) / per_restart
  list(fit = fit, elapsed = elapsed, truncations = restarts)
}

cat("== RSA iteration vs solve(), 5000 observations, m = 200, 200 iterations\n")
set.seed(1)
d5 <- simulate(5000)
r <- timed_rsa(d5, 200L, 50L, 200L)
S <- covariance(as.matrix(d5[sample(5000, 200), 1:2]), truth$phi,
                truth$sigmasq, truth$tausq)
solve_elapsed <- elapsed_time(for (i in 1:200) solve(S))
rsa_ms <- 1000 * r$elapsed / 200
solve_ms <- 1000 * solve_elapsed / 200
cat(sprintf("RSA:     %.2f ms per iteration, %g truncation(s)\n", rsa_ms,
            r$truncations))
cat(sprintf("solve(): %.2f ms per call\n", solve_ms))
cat(sprintf("ratio:   %.2f (target <= 1.5)\n", rsa_ms / solve_ms))

cat("\n== Full-data ML (nlme::gls) vs RSA, 1000 observations\n")
set.seed(2)
d1 <- simulate(1000)
cat("fitting nlme::gls (about two minutes with the reference BLAS) ...\n")
gls_elapsed <- elapsed_time(
  g <- nlme::gls(y ~ x, data = d1, method = "ML",
                 correlation = nlme::corExp(form = ~ sx + sy, nugget = TRUE))
)
cs <- coef(g$modelStruct$corStruct, unconstrained = FALSE)
total <- g$sigma^2
gls_est <- c(coef(g), cs[["range"]], total * (1 - cs[["nugget"]]),
             total * cs[["nugget"]])

set.seed(3)
r1 <- timed_rsa(d1, 200L, 200L, 500L)
rsa_est <- unlist(r1$fit)

estimates <- rbind(truth = unlist(truth), gls = gls_est, RSA = rsa_est)
colnames(estimates) <- c("beta1", "beta2", "phi", "sigmasq", "tausq")
cat(sprintf("nlme::gls (ML): %.2f s\n", gls_elapsed))
cat(sprintf("RSA (m = 200, t0 = 200, 500 iterations): %.2f s, %g truncation(s)\n",
            r1$elapsed, r1$truncations))
print(round(estimates, 3))
