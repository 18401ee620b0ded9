# The capped Gaussian: its exact moment, the target in R and C++, and a run.
# bench/samc_expectation.R sources this file too, so it only defines objects.

# Exact E[|x|^2] under exp(-min(|x|^2 / 2, cap)) on the box [-half, half]^d,
# which contains the ball |x|^2 <= 2 cap. Inside the ball the moment is
# (2 pi)^(d/2) d pchisq(2 cap, d + 2) (as E[chi2_d; chi2_d <= c] = d
# P(chi2_(d+2) <= c)); the rest of the box has the constant weight exp(-cap)
# and the moment of the box less that of the ball.
capped_gaussian_moment <- function(d, cap, half) {
  r2 <- 2 * cap
  ball <- pi^(d / 2) / gamma(d / 2 + 1) * r2^(d / 2)
  mass <- (2 * pi)^(d / 2) * pchisq(r2, d) + exp(-cap) * ((2 * half)^d - ball)
  moment <- (2 * pi)^(d / 2) * d * pchisq(r2, d + 2) +
    exp(-cap) * (d * (2 * half)^(d - 1) * 2 * half^3 / 3 -
                 d / (d + 2) * r2 * ball)
  moment / mass
}

capped_gaussian <- function(x) min(sum(x^2) / 2, 4)

capped_gaussian_code <- "
  SEXP energy(arma::vec x, arma::vec cap) {
    return Rcpp::wrap(std::min(0.5 * arma::dot(x, x), cap(0)));
  }
"

# A run of the capped Gaussian on [-3, 3]^2 with four cells of width 1.
capped_run <- function(seed, niter = 20000, partition = 0:4, ...) {
  set.seed(seed)
  samc(capped_gaussian, domain = rbind(c(-3, 3), c(-3, 3)),
       partition = partition, niter = niter, ...)
}
