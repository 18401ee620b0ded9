# Coverage of expectation()'s standard error: E[|x|^2] of the capped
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
exact <- capped_gaussian_moment(2, 4, 3)
runs <- t(vapply(1:40, function(seed) {
  set.seed(seed)
  fit <- samc(energy, domain = rbind(c(-3, 3), c(-3, 3)), partition = 0:4,
              niter = 50000, data = 4)
  e <- expectation(fit, function(x) rowSums(x^2))
  c(estimate = e$estimate, se = e$se)
}, numeric(2)))
covered <- abs(runs[, "estimate"] - exact) <= 1.96 * runs[, "se"]
cat(sprintf("exact E|x|^2 = %.4f\n", exact))
cat(sprintf("coverage of +-1.96 se over 40 seeds: %.3f\n", mean(covered)))
cat(sprintf("root mean squared error %.4f, mean reported se %.4f\n",
            sqrt(mean((runs[, "estimate"] - exact)^2)), mean(runs[, "se"])))
