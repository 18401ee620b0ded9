# rsa() against GpGp::fit_model() alone at 1e4, 1e5 and 1e6 simulated
# sites: elapsed time and peak memory of each fit, each in a child R
# process of its own (the peak is its maximum resident set size, read by
# /usr/bin/time -v; the time is that of the fit alone, inside the child),
# and the Vecchia log-likelihood of both estimates at one common
# approximation (rsa()'s maxmin ordering, 30 neighbours, coefficients
# profiled out).
#
# The data: y = 1 + 2 x + w + e on the unit square, x ~ N(0, 1), w a
# Gaussian field with exponential covariance (variance 1, range 0.05), e a
# nugget of variance 0.25; w is drawn from Vecchia's approximation with 30
# neighbours (exact simulation is out of reach at these sizes).
#
# The 1e6 case takes about a quarter of an hour, most of it in fit_model().
#
# Run after `make install`:  R_LIBS=build/lib Rscript bench/rsa_scale.R
# (BENCH_SIZES="1e4 1e5" for the smaller sizes only).
library(Varnholt)

sizes <- as.numeric(Sys.getenv("BENCH_SIZES", "1e4 1e5 1e6") |> strsplit(" ") |> unlist())
parms <- c(1, 0.05, 0.25)  # GpGp's (variance, range, nugget ratio)

simulate_sites <- function(n) {
  locs <- cbind(runif(n), runif(n))
  order <- Varnholt:::maxmin_order(locs)
  sites <- locs[order, ]
  nn <- Varnholt:::ordered_neighbours(sites, 30)
  field <- GpGp::fast_Gp_sim_Linv(
    GpGp::vecchia_Linv(c(parms[1], parms[2], 0), "exponential_isotropic",
                       sites, nn),
    nn
  )
  x <- rnorm(n)
  data.frame(east = sites[, 1], north = sites[, 2], x = x,
             y = 1 + 2 * x + field + rnorm(n, sd = sqrt(parms[1] * parms[3])))
}

# The child's script: reads the data, fits, saves the estimates in GpGp's
# parameters and the fit's elapsed seconds.
child_script <- function(method, data_file, out_file) {
  fit <- switch(
    method,
    rsa = 'set.seed(1)
      f <- Varnholt::rsa(y ~ x, d, ~ east + north)
      list(covparms = c(f$sigmasq, f$phi, f$tausq / f$sigmasq),
           beta = coef(f), iterations = f$polish$iterations)',
    gpgp = 'set.seed(1)
      f <- GpGp::fit_model(d$y, cbind(d$east, d$north), cbind(1, d$x),
                           "exponential_isotropic", silent = TRUE)
      list(covparms = f$covparms, beta = f$betahat, iterations = NA)'
  )
  sprintf('d <- readRDS("%s")
    elapsed <- system.time(value <- {%s})[["elapsed"]]
    saveRDS(c(value, elapsed = elapsed), "%s")', data_file, fit, out_file)
}

run_child <- function(method, data_file) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  log <- tempfile()
  writeLines(child_script(method, data_file, out), script)
  status <- system2("/usr/bin/time", c("-v", file.path(R.home("bin"),
                                                       "Rscript"), script),
                    stdout = log, stderr = log)
  if (status != 0) stop(method, " failed:\n", paste(readLines(log), collapse = "\n"))
  peak <- grep("Maximum resident set size", readLines(log), value = TRUE)
  c(readRDS(out), peak_gb = as.numeric(sub(".*: ", "", peak)) / 2^20)
}

common_loglik <- function(d, covparms) {
  locs <- cbind(d$east, d$north)
  order <- Varnholt:::maxmin_order(locs)
  sites <- locs[order, ]
  nn <- Varnholt:::ordered_neighbours(sites, 30)
  GpGp::vecchia_profbeta_loglik(covparms, "exponential_isotropic",
                                d$y[order], cbind(1, d$x[order]), sites,
                                nn)$loglik
}

cat("n        method       time (s)  peak (GB)  iterations  phi      sigmasq  tausq    common Vecchia log-lik\n")
for (n in sizes) {
  set.seed(n)
  d <- simulate_sites(n)
  data_file <- tempfile(fileext = ".rds")
  saveRDS(d, data_file)
  runs <- list(rsa = run_child("rsa", data_file),
               fit_model = run_child("gpgp", data_file))
  ll <- vapply(runs, function(r) common_loglik(d, r$covparms), numeric(1))
  for (name in names(runs)) {
    r <- runs[[name]]
    cat(sprintf("%-8g %-12s %8.1f  %9.2f  %10s  %.5f  %.5f  %.5f  %.3f\n", n,
                name, r$elapsed, r$peak_gb, format(r$iterations),
                r$covparms[2], r$covparms[1], r$covparms[1] * r$covparms[3],
                ll[[name]]))
  }
  cat(sprintf("n = %g: time rsa() / fit_model() %.2f (target at 1e6 <= 0.8); rsa() peak %.2f GB (target at 1e6 <= 2); log-lik rsa() - fit_model() %+.3f (target >= -0.5)\n\n",
              n, runs$rsa$elapsed / runs$fit_model$elapsed, runs$rsa$peak_gb,
              ll[["rsa"]] - ll[["fit_model"]]))
  unlink(data_file)
}
