# The reference posterior of the logistic regression am ~ wt + hp on
# mtcars with a flat prior, which test-api-samc-setup.R compares samc()
# with: a long random-walk Metropolis run of mcmc::metrop() (mcmc 0.9-8).
# Two short runs tune its step to the posterior's covariance, then
# 1e7 iterations give the means and standard deviations (their Monte
# Carlo standard errors by 100 batch means, below 0.002 posterior
# standard deviations). Run from the package root:
#   Rscript tests/testthat/reference/mtcars-logistic.R
# It takes about two minutes.
X <- cbind(1, mtcars$wt, mtcars$hp)
y <- mtcars$am
log_posterior <- function(b) {
  eta <- drop(X %*% b)
  sum(y * eta - log1p(exp(-abs(eta))) - pmax(eta, 0))
}
fit <- stats::glm(am ~ wt + hp, data = mtcars, family = stats::binomial)
set.seed(42)
run <- mcmc::metrop(log_posterior, initial = stats::coef(fit), nbatch = 1e4,
                    scale = 0.5 * t(chol(stats::vcov(fit))))
run <- mcmc::metrop(run, scale = t(chol(stats::cov(run$batch))), nbatch = 1e4)
run <- mcmc::metrop(run, nbatch = 1e7)
batch_se <- function(v) stats::sd(colMeans(matrix(v, ncol = 100))) / 10
out <- rbind(mean = colMeans(run$batch), sd = apply(run$batch, 2, stats::sd),
             se = apply(run$batch, 2, batch_se))
colnames(out) <- c("(Intercept)", "wt", "hp")
cat("acceptance rate:", run$accept, "\n")
print(signif(out, 6))
