# rsa() with its defaults against exact maximum likelihood and against
# GpGp::fit_model() with its own defaults, on data that ship in packages:
#
#   meuse     sp's meuse, log(zinc) ~ sqrt(dist), n = 155
#   band      GpGp's argo2016 between 180 and 210 degrees east (the central
#             Pacific), temp100 ~ lat + lat^2, n = 3982
#   argo      the whole argo2016, the same model, n = 32436
#
# For each: the elapsed time of rsa() and of fit_model(), alternating, and
# the median of their ratios; the log-likelihood gap of rsa()'s estimates
# (median and worst over the repetitions, one seed each) to the exact
# maximum (where n <= 5000) and to fit_model()'s estimates. Where exact
# likelihoods are out of reach both estimates are scored with one common
# Vecchia approximation (fixed maxmin order, 30 neighbours), since each
# fit's own approximation depends on its random ordering.
#
# The exact maximum for the band takes a few minutes (a Cholesky factor of
# order 3982 per evaluation with the reference BLAS).
#
# Run after `make install`:  R_LIBS=build/lib Rscript bench/rsa_likelihood.R
source("bench/support/helpers.R")

data_sets <- function() {
  meuse <- get(utils::data("meuse", package = "sp", envir = environment()))
  argo <- get(utils::data("argo2016", package = "GpGp", envir = environment()))
  argo_model <- list(formula = temp100 ~ lat + I(lat^2), coords = ~ lon + lat)
  list(
    meuse = list(data = meuse, formula = log(zinc) ~ sqrt(dist),
                 coords = ~ x + y, reps = 7),
    band = c(list(data = subset(argo, lon >= 180 & lon < 210), reps = 3),
             argo_model),
    argo = c(list(data = argo, reps = 1), argo_model)
  )
}

model_arrays <- function(set) {
  frame <- model.frame(set$formula, set$data)
  list(y = model.response(frame), x = model.matrix(set$formula, frame),
       coords = as.matrix(set$data[all.vars(set$coords)]))
}

# Exact Gaussian log-likelihood at (log phi, log nugget ratio) with the
# coefficients and the variance profiled out.
exact_profile <- function(theta, arrays, distances) {
  n <- length(arrays$y)
  correlation <- exp(-distances / exp(theta[1]))
  diag(correlation) <- 1 + exp(theta[2])
  factor <- chol(correlation)
  xt <- backsolve(factor, arrays$x, transpose = TRUE)
  yt <- backsolve(factor, arrays$y, transpose = TRUE)
  q <- sum(qr.resid(qr(xt), yt)^2)
  -n / 2 * (log(2 * pi * q / n) + 1) - sum(log(diag(factor)))
}

exact_maximum <- function(arrays, start) {
  distances <- as.matrix(dist(arrays$coords))
  theta <- log(c(start[["phi"]], start[["tausq"]] / start[["sigmasq"]]))
  best <- optim(theta, function(t) -exact_profile(t, arrays, distances),
                method = "BFGS", control = list(reltol = 1e-9))
  -best$value
}

exact_at <- function(arrays, estimate) {
  covariance <- list(kind = "exponential", lonlat = FALSE,
                     fixed = numeric(0),
                     parameters = c(phi = estimate$phi,
                                    sigmasq = estimate$sigmasq,
                                    tausq = estimate$tausq))
  Varnholt:::exact_loglik(arrays$y, arrays$x, arrays$coords, estimate$beta,
                          covariance)
}

# One Vecchia approximation for every estimate of a data set.
common_vecchia <- function(arrays) {
  set.seed(99)
  order <- GpGp::order_maxmin(arrays$coords)
  coords <- arrays$coords[order, ]
  groups <- GpGp::group_obs(GpGp::find_ordered_nn(coords, 30))
  function(estimate) {
    residuals <- (arrays$y - drop(arrays$x %*% estimate$beta))[order]
    GpGp::vecchia_grouped_meanzero_loglik(
      c(estimate$sigmasq, estimate$phi, estimate$tausq / estimate$sigmasq),
      "exponential_isotropic", residuals, coords, groups
    )$loglik
  }
}

run_gpgp <- function(arrays) {
  fit <- GpGp::fit_model(arrays$y, arrays$coords, arrays$x,
                         "exponential_isotropic", silent = TRUE)
  p <- fit$covparms
  list(beta = fit$betahat, phi = p[2], sigmasq = p[1], tausq = p[1] * p[3])
}

run_rsa <- function(set) {
  fit <- rsa(set$formula, set$data, set$coords)
  list(beta = coef(fit), phi = fit$phi, sigmasq = fit$sigmasq,
       tausq = fit$tausq, iterations = fit$polish$iterations)
}

timed <- function(expr) {
  elapsed <- elapsed_time(value <- expr)
  list(value = value, elapsed = elapsed)
}

bench_set <- function(name, set) {
  arrays <- model_arrays(set)
  n <- length(arrays$y)
  cat(sprintf("\n== %s: n = %d, %s\n", name, n, deparse1(set$formula)))
  runs <- lapply(seq_len(set$reps), function(r) {
    set.seed(r)
    g <- timed(run_gpgp(arrays))
    set.seed(r)
    f <- timed(run_rsa(set))
    list(gpgp = g, rsa = f)
  })
  gpgp_time <- vapply(runs, function(r) r$gpgp$elapsed, numeric(1))
  rsa_time <- vapply(runs, function(r) r$rsa$elapsed, numeric(1))
  cat(sprintf("time: rsa() %.2f s, fit_model() %.2f s (medians of %d); ",
              median(rsa_time), median(gpgp_time), set$reps))
  cat(sprintf("ratio rsa() / fit_model() %.2f (median of pairs; target <= 1.1)\n",
              median(rsa_time / gpgp_time)))
  cat(sprintf("Fisher scoring iterations of rsa(): %s\n",
              paste(vapply(runs, function(r) r$rsa$value$iterations,
                           integer(1)), collapse = " ")))
  score <- common_vecchia(arrays)
  gap_gpgp <- vapply(runs, function(r) {
    score(r$rsa$value) - score(r$gpgp$value)
  }, numeric(1))
  cat(sprintf("gap to fit_model() (common Vecchia): median %+.3f, worst %+.3f (target >= -0.5)\n",
              median(gap_gpgp), min(gap_gpgp)))
  if (n <= 5000) {
    exact_rsa <- vapply(runs, function(r) exact_at(arrays, r$rsa$value),
                        numeric(1))
    exact_gpgp <- exact_at(arrays, runs[[1]]$gpgp$value)
    maximum <- max(exact_maximum(arrays, runs[[1]]$gpgp$value),
                   exact_rsa, exact_gpgp)
    gap <- exact_rsa - maximum
    cat(sprintf("exact ML log-lik %.3f; gap of rsa(): median %+.3f, worst %+.3f (target >= -0.5); of fit_model(): %+.3f\n",
                maximum, median(gap), min(gap), exact_gpgp - maximum))
  }
}

# Both fits once before timing: the first neighbour search in a process
# pays a start-up cost.
sets <- data_sets()
invisible(run_gpgp(model_arrays(sets$meuse)))
invisible(run_rsa(sets$meuse))
for (name in names(sets)) bench_set(name, sets[[name]])
