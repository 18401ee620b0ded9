# Going on from a run: only with the settings it was made with.

test_that("a continuation with a changed setting is refused, naming it", {
  local_convergence_warnings()
  fit <- capped_run(1, niter = 20000)
  go_on <- function(changes = list()) {
    args <- list(energy = capped_gaussian, domain = fit$domain,
                 partition = fit$partition, niter = 100, start = fit)
    args[names(changes)] <- changes
    do.call(samc, args)
  }
  hint <- paste0("; a run goes on with the settings it was made with. To ",
                 "start a new run from its last state, give ",
                 "`init = start$state` and no `start`.")
  cases <- list(
    energy = list(energy = function(x) sum(x^2)),
    domain = list(domain = rbind(c(-2, 2), c(-2, 2))),
    tau = list(tau = 4),
    desired = list(desired = c(0.4, 0.2, 0.2, 0.2))
  )
  for (setting in names(cases)) {
    expect_error(go_on(cases[[setting]]),
                 paste0("`start` was run with another `", setting, "`", hint),
                 fixed = TRUE, class = "varnholt_argument_error")
  }
  # The same settings go on.
  expect_equal(go_on()$niter, 20100)
})

test_that("update() refuses settings it does not take", {
  fit <- capped_run(2, niter = 2000)
  expect_error(update(fit, niter = 10, tau = 5),
               "update() goes on with the settings of the run and takes only `niter` and `progress`, not `tau`.",
               fixed = TRUE)
  expect_error(update(fit, 10, FALSE, 7, thin = 2), "not `(unnamed)`, `thin`", fixed = TRUE)
  set.seed(3)
  chains <- suppressWarnings(samc(capped_gaussian, domain = fit$domain,
                                  partition = 0:4, niter = 1000, chains = 2))
  expect_error(update(chains, niter = 10, desired = rep(0.25, 4)),
               "not `desired`", fixed = TRUE)
})

test_that("a saved compiled run goes on in a new session, compiling its energy again", {
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("VARNHOLT_CHILD_PRELOAD")), "the child cannot load a sanitized build")
  energy <- samc_energy(capped_gaussian_code, data = "vector")
  set.seed(4)
  fit <- suppressWarnings(samc(energy, domain = rbind(c(-3, 3), c(-3, 3)),
                               partition = 0:4, niter = 2000, data = 4))
  saved <- tempfile(fileext = ".rds")
  saveRDS(fit, saved)
  on.exit(unlink(saved), add = TRUE)
  result <- run_in_child(c(
    "library(Varnholt)",
    sprintf("fit <- readRDS('%s')", saved),
    "set.seed(5)",
    "more <- suppressWarnings(update(fit, niter = 1000, progress = FALSE))",
    "saveRDS(list(niter = more$niter, kept = nrow(more$samples)), result)"
  ))
  expect_equal(result$niter, 3000)
  expect_identical(result$kept, 3000L)
})
