# Coverage of samc_expectation()'s standard error: E[|x|^2] of the capped
# Gaussian min(|x|^2 / 2, 4) on [-3, 3]^2, whose exact value follows from
# pchisq, estimated over 40 seeds; prints the share of seeds whose interval
# of plus or minus 1.96 standard errors holds the exact value (about 0.95
# is the aim) and the mean error against the mean standard error.
source("bench/support/helpers.R")
# capped_gaussian_moment(): the exact moment the tests check against.
source("tests/testthat/helper-samc-results.R")

energy <- samc_energy("
  SEXP energy(arma::vec x, arma::vec cap) {
    return Rcpp::wrap(std::min(0.5 * arma::dot(x, x), cap(0)));
  }
", data = "vector")
# The settings: the one whose seeds the tests share (two coordinates, four
# cells, 50000 iterations), one coordinate with 20000 iterations (the
# example of ?expectation), ten times the iterations, and twice the cells.
settings <- list(
  "d = 2, 4 cells, 50000 iterations" = list(d = 2, partition = 0:4, niter = 50000),
  "d = 1, 4 cells, 20000 iterations" = list(d = 1, partition = 0:4, niter = 20000),
  "d = 2, 4 cells, 200000 iterations" = list(d = 2, partition = 0:4, niter = 200000),
  "d = 2, 8 cells, 50000 iterations" = list(d = 2, partition = seq(0, 4, 0.5),
                                            niter = 50000)
)
for (name in names(settings)) {
  s <- settings[[name]]
  exact <- capped_gaussian_moment(s$d, 4, 3)
  domain <- matrix(c(-3, 3), nrow = s$d, ncol = 2, byrow = TRUE)
  runs <- t(vapply(1:40, function(seed) {
    set.seed(seed)
    fit <- samc(energy, domain = domain, partition = s$partition,
                niter = s$niter, data = 4)
    e <- samc_expectation(fit, function(x) rowSums(x^2))
    c(estimate = e$estimate, se = e$se)
  }, numeric(2)))
  covered <- abs(runs[, "estimate"] - exact) <= 1.96 * runs[, "se"]
  cat(sprintf("%s: exact E|x|^2 = %.4f\n", name, exact))
  cat(sprintf("  coverage of +-1.96 se over 40 seeds: %.3f\n", mean(covered)))
  cat(sprintf("  root mean squared error %.4f, mean reported se %.4f\n",
              sqrt(mean((runs[, "estimate"] - exact)^2)), mean(runs[, "se"])))
}
