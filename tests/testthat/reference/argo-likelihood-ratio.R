# The exact likelihood-ratio statistic between the nested regressions
# temp100 ~ lat and temp100 ~ lat + I(lat^2) on the 3982 floats of GpGp's
# argo2016 between longitudes 180 and 210, with an exponential covariance of
# the chord between the floats on the unit sphere and a nugget: the
# reference for anova() of rsa() fits above 2000 observations, whose
# statistic is that of Vecchia's approximation. Each model's exact Gaussian
# log-likelihood, profiled over the coefficients (GLS), is maximised over
# the logarithms of range, partial sill and nugget by optim()'s BFGS with
# the analytic gradient, from GpGp's Vecchia fit. Run from the package root:
#   Rscript tests/testthat/reference/argo-likelihood-ratio.R
# It takes about fifteen minutes (a Cholesky factor and an inverse of
# order 3982 per step). It printed (GpGp 1.0.0):
#   temp100 ~ lat:              loglik -6750.495434
#   temp100 ~ lat + I(lat^2):   loglik -6734.478365
#   likelihood-ratio statistic: 32.034139
argo <- get(utils::data("argo2016", package = "GpGp", envir = environment()))
band <- argo[argo$lon >= 180 & argo$lon < 210, ]
lon <- band$lon * pi / 180
lat <- band$lat * pi / 180
unit <- cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
chord <- as.matrix(stats::dist(unit))
y <- band$temp100

profile <- function(theta, x) {
  p <- exp(theta)
  field <- p[2] * exp(-chord / p[1])
  sigma <- field
  diag(sigma) <- diag(sigma) + p[3]
  factor <- chol(sigma)
  xw <- backsolve(factor, x, transpose = TRUE)
  yw <- backsolve(factor, y, transpose = TRUE)
  z <- qr.resid(qr(xw), yw)
  list(loglik = -sum(log(diag(factor))) - sum(z^2) / 2 -
         length(y) * log(2 * pi) / 2,
       factor = factor, z = z, field = field, p = p)
}

# d loglik / d log p_k = p_k (u' S_k u - tr(S^-1 S_k)) / 2, u = S^-1 r.
gradient <- function(theta, x) {
  at <- profile(theta, x)
  inverse <- chol2inv(at$factor)
  u <- backsolve(at$factor, at$z)
  p <- at$p
  derivatives <- list(at$field * chord / p[1]^2, at$field / p[2],
                      diag(length(y)))
  vapply(1:3, function(k) {
    d <- derivatives[[k]]
    p[k] * (sum(u * (d %*% u)) - sum(inverse * d)) / 2
  }, numeric(1))
}

exact_maximum <- function(x) {
  utils::capture.output(vecchia <- GpGp::fit_model(
    y, as.matrix(band[c("lon", "lat")]), x, "exponential_sphere",
    silent = TRUE))
  v <- vecchia$covparms
  start <- log(c(v[2], v[1], v[1] * v[3]))
  best <- stats::optim(start, function(theta) profile(theta, x)$loglik,
                       function(theta) gradient(theta, x), method = "BFGS",
                       control = list(fnscale = -1, reltol = 1e-12))
  cat("convergence", best$convergence, "counts", best$counts,
      "parameters", signif(exp(best$par), 6), "loglik",
      format(best$value, digits = 10), "\n")
  best$value
}

small <- exact_maximum(cbind(1, band$lat))
large <- exact_maximum(cbind(1, band$lat, band$lat^2))
cat("likelihood-ratio statistic:", format(2 * (large - small), digits = 8),
    "\n")
