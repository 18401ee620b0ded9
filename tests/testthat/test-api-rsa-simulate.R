simulate_fixture <- function() {
  d <- simulate_sites(40, seed = 21)
  set.seed(21)
  list(sites = d, fit = rsa(y ~ x, d, ~ east + north))
}

test_that("unconditional draws at the observed sites have the fitted mean and covariance", {
  f <- simulate_fixture()
  fit <- f$fit
  nsim <- 4000
  draws <- simulate(fit, nsim = nsim, seed = 1)
  expect_s3_class(draws, "data.frame")
  expect_identical(dim(draws), c(40L, 4000L))
  expect_identical(names(draws)[1:2], c("sim_1", "sim_2"))
  expect_identical(as.vector(attr(draws, "seed")), 1)
  expect_identical(simulate(fit, nsim = 2, seed = 1), draws[1:2],
                   ignore_attr = TRUE)
  covariance <- sigmasq(fit) * exp(-as.matrix(dist(f$sites[1:2])) / phi(fit)) +
    diag(tausq(fit), 40)
  sims <- as.matrix(draws)
  # Within 5 standard errors of the sample mean and of the sample
  # covariances (entry by entry, from the Gaussian fourth moments).
  mean_se <- sqrt(diag(covariance) / nsim)
  expect_lt(max(abs(rowMeans(sims) - fitted(fit)) / mean_se), 5)
  cov_se <- sqrt((outer(diag(covariance), diag(covariance)) + covariance^2) /
                   nsim)
  expect_lt(max(abs(cov(t(sims)) - covariance) / cov_se), 5)
})

test_that("conditional draws at new sites have the kriging mean and variance", {
  f <- simulate_fixture()
  fit <- f$fit
  set.seed(22)
  new <- data.frame(east = c(runif(3, 0, 2000), 500), north = c(runif(3, 0, 2000), 500),
                    x = c(rnorm(3), 0))
  new <- new[c(1:4, 4), ]  # the last site twice
  krige <- predict(fit, new, coords = ~ east + north, se.fit = TRUE,
                   neighbours = 40)
  nsim <- 4000
  for (nugget in c(TRUE, FALSE)) {
    draws <- as.matrix(simulate(fit, nsim, seed = 2, newdata = new,
                                coords = ~ east + north, nugget = nugget,
                                neighbours = 40))
    variance <- krige$se.fit^2 + if (nugget) tausq(fit) else 0
    label <- paste("nugget", nugget)
    expect_lt(max(abs(rowMeans(draws) - krige$fit) / sqrt(variance / nsim)),
              5, label = label)
    expect_lt(max(abs(apply(draws, 1, var) / variance - 1)),
              5 * sqrt(2 / nsim), label = label)
    # The surface at one site is one value; two new observations there
    # differ by their two nuggets.
    difference <- draws[4, ] - draws[5, ]
    if (nugget) {
      expect_lt(abs(var(difference) / (2 * tausq(fit)) - 1), 5 * sqrt(2 / nsim))
    } else {
      expect_lt(max(abs(difference)), 1e-6 * sqrt(sigmasq(fit)))
    }
  }
})

test_that("simulate() refuses what it cannot use", {
  f <- simulate_fixture()
  cases <- list(
    list(list(nsim = 0), "`nsim` must be a single whole number of at least 1, not 0."),
    list(list(nugget = NA), "`nugget` must be TRUE or FALSE, not NA."),
    list(list(newdata = f$sites[1:2, "x", drop = FALSE]), "`coords` must give the sites of `newdata`."),
    list(list(nsims = 2), "`nsims` is not an argument of this method."),
    list(list(newdata = data.frame(east = 1:5001, north = 0, x = 0),
              coords = ~ east + north),
         "Conditional simulation draws jointly at 5001 new sites given 40 observations; it takes at most 5000 of each.")
  )
  for (case in cases) {
    expect_error(do.call(simulate, c(list(f$fit), case[[1]])), case[[2]],
                 fixed = TRUE, label = case[[2]])
  }
})

test_that("above 2000 observations the unconditional draws come from Vecchia's approximation", {
  skip_on_cran()
  set.seed(23)
  n <- 2100
  d <- data.frame(east = runif(n), north = runif(n))
  d$y <- 3 + drop(GpGp::fast_Gp_sim(c(1, 0.1, 0.5), "exponential_isotropic",
                                    as.matrix(d), 30))
  fit <- rsa(y ~ 1, d, ~ east + north)
  expect_identical(attr(logLik(fit), "method"), "Vecchia")
  # The fit's model, and the same fit with a smoother Matern covariance
  # (its draws must follow the model they are given: at the nearest
  # neighbour, its field's semivariance is a tenth of the exponential's).
  matern <- fit
  matern$covariance$kind <- "matern"
  matern$covariance$parameters[["smoothness"]] <- 1.5
  near <- FNN::get.knn(as.matrix(d[c("east", "north")]), k = 1)
  for (model in list(fit, matern)) {
    label <- model$covariance$kind
    draws <- as.matrix(simulate(model, nsim = 100, seed = 3))
    expect_identical(draws[, 1:2],
                     as.matrix(simulate(model, nsim = 2, seed = 3)),
                     label = label)
    centred <- draws - fitted(model)
    # The mean square about the fitted mean is the sill, within 10% (the
    # field's range of 0.1 leaves about 30 independent regions per draw: a
    # standard error of about 2.5% over 100 draws).
    expect_lt(abs(mean(centred^2) / sigma(model)^2 - 1), 0.1, label = label)
    # Half the mean squared difference of each site and its nearest
    # neighbour is the model's semivariance there, within 5%.
    semivariance <- mean((centred - centred[near$nn.index[, 1], ])^2) / 2
    p <- Varnholt:::fitted_covariance(model)$parameters
    correlation <- Varnholt:::correlation_at(matrix(near$nn.dist[, 1]),
                                             model$covariance$kind, p)
    expected <- mean(tausq(model) + sigmasq(model) * (1 - correlation))
    expect_lt(abs(semivariance / expected - 1), 0.05, label = label)
  }
})
