skip_if_not_installed("posterior")
skip_if_not_installed("coda")

test_that("as_draws objects carry the states after the warm-up and their importance weights", {
  fit <- capped_run(1, niter = 3000, thin = 2)
  lw <- weights(fit, log = TRUE)
  kept <- is.finite(lw)
  forms <- list(
    draws = posterior::as_draws(fit),
    df = posterior::as_draws_df(fit),
    matrix = posterior::as_draws_matrix(fit)
  )
  for (draws in forms) {
    expect_true(posterior::is_draws(draws))
    expect_identical(posterior::variables(draws), c("x1", "x2"))
    expect_identical(posterior::ndraws(draws), sum(kept))
    values <- posterior::as_draws_matrix(
      posterior::subset_draws(draws, variable = c("x1", "x2")))
    expect_equal(unname(unclass(values)[, 1:2]), unname(fit$samples[kept, ]))
    expect_equal(unname(stats::weights(draws, log = TRUE)), lw[kept])
  }
  expect_s3_class(forms$draws, "draws_df")
  expect_s3_class(forms$matrix, "draws_matrix")
  summary <- posterior::summarise_draws(forms$df)
  expect_identical(summary$variable, c("x1", "x2"))
  # Resampling by the weights gives draws of the target.
  set.seed(1)
  resampled <- posterior::resample_draws(forms$df, ndraws = 1500)
  expect_identical(posterior::ndraws(resampled), 1500L)
})

test_that("as_draws works without testthat, which posterior's weight check may load", {
  skip_on_cran()
  # posterior 1.4 checks weights with a checkmate expectation, which needs
  # testthat; a user need not have it, and nothing here should load it.
  loaded <- run_in_child(c(
    "set.seed(1)",
    "fit <- suppressWarnings(samc(function(x) min(sum(x^2) / 2, 4),",
    "  domain = rbind(c(-3, 3)), partition = 0:4, niter = 500))",
    "w <- list(df = stats::weights(posterior::as_draws_df(fit), log = TRUE),",
    "          matrix = stats::weights(posterior::as_draws_matrix(fit), log = TRUE))",
    "lw <- weights(fit, log = TRUE)",
    "saveRDS(list(testthat = 'testthat' %in% loadedNamespaces(), w = w,",
    "             expected = lw[is.finite(lw)]), result)"
  ))
  expect_false(loaded$testthat)
  for (w in loaded$w) expect_equal(unname(w), loaded$expected)
})

test_that("as_draws of several chains numbers the chains and pools the weights", {
  set.seed(2)
  fits <- samc(capped_gaussian, domain = rbind(c(-3, 3), c(-3, 3)),
               partition = 0:4, niter = 10000, chains = 3)
  draws <- posterior::as_draws_df(fits)
  expect_identical(posterior::nchains(draws), 3L)
  expect_identical(posterior::niterations(draws), 10000L)
  w <- stats::weights(draws)
  expect_equal(as.vector(tapply(w, draws$.chain, sum)), rep(1 / 3, 3))
  expect_equal(unname(w), weights(fits))
  expect_identical(posterior::summarise_draws(draws)$variable, c("x1", "x2"))
})

test_that("coda objects hold the kept states with their iterations", {
  fit <- capped_run(3, niter = 3000, thin = 3)
  chain <- coda::as.mcmc(fit)
  expect_s3_class(chain, "mcmc")
  expect_identical(dim(chain), c(1000L, 2L))
  expect_identical(colnames(chain), c("x1", "x2"))
  expect_identical(coda::mcpar(chain), c(3, 3000, 3))
  set.seed(3)
  fits <- samc(capped_gaussian, domain = rbind(c(-3, 3), c(-3, 3)),
               partition = 0:4, niter = 3000, chains = 2)
  for (chains in list(coda::as.mcmc.list(fits), coda::as.mcmc(fits))) {
    expect_s3_class(chains, "mcmc.list")
    expect_identical(coda::nchain(chains), 2L)
    expect_equal(unclass(chains[[2]])[, 1:2], fits$chains[[2]]$samples,
                 ignore_attr = TRUE)
  }
  expect_identical(coda::nchain(coda::as.mcmc.list(fit)), 1L)
})
