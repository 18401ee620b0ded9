skip_if_not_installed("future")

# A capped Gaussian on [-3, 3] with a pit of energy -300 at 2.5, too narrow
# for any proposal to hit: a chain started in it cannot climb out (its
# gains add up to about 200 in 20,000 iterations), while the others never
# see it. The pit's cell has desired share 0.
pit <- function(x) if (abs(x - 2.5) < 1e-6) -300 else min(x^2 / 2, 4)

run_pit <- function(seed, init) {
  set.seed(seed)
  samc(pit, domain = c(-3, 3), partition = c(-301, 0:4), niter = 20000,
       t0 = 20, desired = c(0, rep(0.25, 4)),
       init = matrix(init, ncol = 1), chains = length(init))
}

test_that("a chain started in a bad state is flagged by name, the others not", {
  local_convergence_warnings()
  for (seed in 1:2) {
    expect_warning(fits <- run_pit(seed, c(0, 0.5, 2.5, -0.5)),
                   "disagreeing with the other chains.*: chain 3\\. Leave the flagged")
    expect_identical(samc_agreement(fits)$flagged, "chain 3")
    s <- summary(fits)
    expect_identical(s$flagged, "chain 3")
    expect_false(s$convergence[["chain 3"]]$converged)
    expect_true(s$convergence[["chain 1"]]$converged)
    expect_match(paste(capture.output(print(fits)), collapse = "\n"),
                 "chains that disagree with the others: chain 3")
  }
  expect_no_warning(good <- run_pit(1, c(0, 0.5, -1, -0.5)))
  expect_identical(samc_agreement(good)$flagged, character(0))
})

test_that("chains pool their weights and expectations", {
  set.seed(4)
  fits <- samc(capped_gaussian, domain = rbind(c(-3, 3), c(-3, 3)),
               partition = 0:4, niter = 20000, chains = 3)
  w <- weights(fits)
  expect_length(w, 60000)
  expect_equal(sum(w), 1)
  expect_equal(w[20001:40000], weights(fits$chains[[2]]) / 3)
  each <- lapply(fits$chains, samc_expectation, f = function(x) rowSums(x^2))
  pooled <- samc_expectation(fits, function(x) rowSums(x^2))
  expect_equal(pooled$estimate, mean(vapply(each, `[[`, 1, "estimate")))
  expect_equal(pooled$se, sqrt(sum(vapply(each, `[[`, 1, "se")^2)) / 3)
  expect_lt(abs(pooled$estimate - capped_gaussian_moment(2, 4, 3)),
            3 * pooled$se)
  # The summary's log mass is the median over the chains.
  s <- summary(fits)
  lm <- sapply(fits$chains, function(f) summary(f)$cells$log_mass)
  expect_equal(s$cells$log_mass, apply(lm, 1, median))
  expect_equal(s$cells$spread, apply(lm, 1, function(v) diff(range(v))))
  path <- tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  expect_no_error(plot(fits))
  expect_no_error(plot(fits, col = c("red", "blue", "green")))
  grDevices::dev.off()
  unlink(path)
})

test_that("the chains' own arguments are checked", {
  base <- list(capped_gaussian, domain = rbind(c(-3, 3), c(-3, 3)),
               partition = 0:4, niter = 10)
  cases <- list(
    list(args = list(chains = 0), message = "`chains`"),
    list(args = list(chains = 2, init = matrix(0, 3, 2)),
         message = "`init` given as a matrix must have one row per chain (2)"),
    list(args = list(chains = 2, init = list(c(0, 0))),
         message = "`init` given as a list must hold one state per chain"),
    list(args = list(chains = 2, start = list()), message = "`start`")
  )
  for (case in cases) {
    expect_error(suppressWarnings(do.call(samc, c(base, case$args))),
                 case$message, fixed = TRUE)
  }
})

test_that("chains of a compiled energy are the same on parallel workers as in sequence", {
  # future's workers start without the sanitizer runtime that a sanitized
  # build of the package needs in every process that loads it.
  skip_if(nzchar(Sys.getenv("VARNHOLT_CHILD_PRELOAD")), "workers cannot load a sanitized build")
  skip_on_cran()
  skip_if_not_installed("parallelly")
  workers <- test_cores(2)
  skip_if(workers < 2, "the tests may use one core only")
  energy <- samc_energy(capped_gaussian_code, data = "vector")
  run <- function() {
    set.seed(7)
    samc(energy, domain = rbind(c(-3, 3), c(-3, 3)), partition = 0:4,
         niter = 20000, data = 4, chains = 4)
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  in_sequence <- run()
  # The workers of plan(multisession), on this process's library paths, and
  # with the package loaded as it is here (also from a source tree).
  cluster <- parallelly::makeClusterPSOCK(workers, rscript_libs = .libPaths(),
                                          rscript_startup = load_package_code())
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  future::plan(future::cluster, workers = cluster)
  expect_false(future::value(future::future(Sys.getpid())) == Sys.getpid())
  in_parallel <- run()
  expect_identical(lapply(in_parallel$chains, `[[`, "samples"),
                   lapply(in_sequence$chains, `[[`, "samples"))
  expect_identical(lapply(in_parallel$chains, `[[`, "theta"),
                   lapply(in_sequence$chains, `[[`, "theta"))
  # The chains differ from each other, and the result holds the energy of
  # this session, which update() and further runs can use.
  expect_false(identical(in_parallel$chains[[1]]$samples,
                         in_parallel$chains[[2]]$samples))
  expect_identical(in_parallel$chains[[1]]$energy_function, energy)
})

test_that("update() runs every chain on from where it stopped", {
  run <- function(niter) {
    set.seed(5)
    samc(capped_gaussian, domain = rbind(c(-3, 3), c(-3, 3)),
         partition = 0:4, niter = niter, chains = 2)
  }
  whole <- run(2000)
  # The second part draws new streams, so only the first part can be
  # compared with one run of 2000 iterations from the same seed.
  half <- run(1000)
  more <- update(half, niter = 1000)
  expect_s3_class(more, "samc_chains")
  for (k in 1:2) {
    expect_equal(more$chains[[k]]$niter, 2000)
    expect_identical(nrow(more$chains[[k]]$samples), 2000L)
    expect_identical(more$chains[[k]]$samples[1:1000, ],
                     whole$chains[[k]]$samples[1:1000, ])
    expect_identical(more$chains[[k]]$samples[1:1000, ],
                     half$chains[[k]]$samples)
    expect_equal(sum(more$chains[[k]]$frequency), 2000)
    expect_true(all(diff(more$chains[[k]]$trace_iteration) > 0))
    expect_identical(more$chains[[k]]$init, half$chains[[k]]$init)
  }
})

test_that("two chains whose log masses differ by far more than their errors are flagged", {
  local_convergence_warnings()
  set.seed(12)
  fits <- suppressWarnings(samc(capped_gaussian, domain = rbind(c(-3, 3), c(-3, 3)),
                                partition = 0:4, niter = 20000, chains = 2))
  expect_identical(samc_agreement(fits)$flagged, character(0))
  # One chain's log-weights of the last cell moved by 5 nats at every
  # checkpoint: its log mass there is 5 nats off.
  off <- fits
  off$chains[[2]]$trace[, 4] <- off$chains[[2]]$trace[, 4] + 5
  agreement <- samc_agreement(off)
  expect_true("chain 2" %in% agreement$flagged)
  expect_true(all(is.finite(agreement$se[1:4, ])))
  # Within the standard errors: 0.05 nats apart is not flagged.
  near <- fits
  near$chains[[2]]$trace[, 4] <- near$chains[[2]]$trace[, 4] + 0.05
  expect_identical(samc_agreement(near)$flagged, character(0))
})

test_that("flagged chains can be left out of pooled results, and chains selected", {
  local_convergence_warnings()
  expect_warning(fits <- run_pit(3, c(0, 0.5, 2.5, -0.5)),
                 "drop_flagged = TRUE", fixed = TRUE)
  kept <- fits[-3]
  expect_s3_class(kept, "samc_chains")
  expect_identical(names(kept$chains), c("chain 1", "chain 2", "chain 4"))
  f <- function(x) x[, 1]^2
  expect_equal(samc_expectation(fits, f, drop_flagged = TRUE),
               samc_expectation(kept, f))
  expect_equal(weights(fits, drop_flagged = TRUE), weights(kept))
  expect_identical(names(fits["chain 2"]$chains), "chain 2")
  expect_error(fits[integer(0)], "`i` must select at least one of the 4 chains",
               fixed = TRUE)
  expect_error(fits[7], "`i` must select at least one of the 4 chains",
               fixed = TRUE)
  expect_error(weights(fits[3], drop_flagged = TRUE), "every chain is flagged",
               fixed = TRUE)
})

test_that("chains of R energies take their globals and packages to every backend", {
  skip_if(nzchar(Sys.getenv("VARNHOLT_CHILD_PRELOAD")), "workers cannot load a sanitized build")
  skip_on_cran()
  # Energies as a user defines them at the top level: one reads a variable
  # of the global environment, one calls a function of a package attached
  # in this session only (a new R session does not attach splines; its
  # B-splines sum to one, so the energy stays a capped quadratic).
  assign("chains_test_centre", 0.5, envir = globalenv())
  withr::defer(rm("chains_test_centre", envir = globalenv()))
  withr::local_package("splines")
  energies <- list(
    global = function(x) min(sum((x - chains_test_centre)^2), 4),
    package = function(x) min(sum(x^2) * sum(splineDesign(-10:10, x[1], ord = 4)), 4)
  )
  energies <- lapply(energies, `environment<-`, globalenv())
  run <- function(energy) {
    set.seed(11)
    samc(energy, domain = c(-3, 3), partition = 0:4, niter = 2000, chains = 2)
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  in_sequence <- lapply(energies, run)
  workers <- test_cores(2)
  # Both kinds of worker load the package as this process has it
  # (installed, or the source tree under load_all).
  cluster <- parallelly::makeClusterPSOCK(workers, rscript_libs = .libPaths(),
                                          rscript_startup = load_package_code())
  on.exit(parallel::stopCluster(cluster), add = TRUE)
  plans <- list(
    multisession = function() {
      future::plan(future::multisession, workers = workers,
                   rscript_libs = .libPaths(),
                   rscript_startup = load_package_code())
    },
    cluster = function() future::plan(future::cluster, workers = cluster)
  )
  for (plan in names(plans)) {
    plans[[plan]]()
    for (name in names(energies)) {
      fits <- run(energies[[name]])
      expect_identical(lapply(fits$chains, `[[`, "samples"),
                       lapply(in_sequence[[name]]$chains, `[[`, "samples"),
                       label = paste(plan, name))
      expect_identical(fits$chains[[1]]$energy_function, energies[[name]])
    }
  }
})

test_that("a chain that fails is recorded with its error, and the others are kept", {
  local_convergence_warnings()
  # It fails at one state only, where the second chain starts.
  fragile <- function(x) if (x == 2.8) stop("not at 2.8") else min(x^2 / 2, 4)
  set.seed(13)
  expect_warning(
    fits <- samc(fragile, domain = c(-3, 3), partition = 0:4, niter = 2000,
                 init = matrix(c(0, 2.8, -1), ncol = 1), chains = 3),
    "1 of 3 chains failed and is left out", class = "varnholt_energy_warning")
  expect_identical(names(fits$chains), c("chain 1", "chain 3"))
  expect_identical(names(fits$failed), "chain 2")
  expect_s3_class(fits$failed[["chain 2"]], "varnholt_energy_error")
  expect_match(conditionMessage(fits$failed[["chain 2"]]), "not at 2.8")
  expect_length(weights(fits), 4000)
  # When every chain fails, the first one's error is raised.
  expect_error(samc(fragile, domain = c(-3, 3), partition = 0:4, niter = 10,
                    init = matrix(c(2.8, 2.8), ncol = 1), chains = 2),
               "not at 2.8", class = "varnholt_energy_error")
})

# Ctrl-C during chains on parallel workers, in a child R process that gets
# SIGINT as a terminal would send it (helper-child.R).
test_that("an interrupt of chains on parallel workers ends their runs, and the plan works on", {
  skip_on_os("windows")
  skip_on_cran()
  skip_if_not_installed("processx")
  skip_if_not_installed("future.apply")
  skip_if(!dir.exists("/proc/self"), "the test reads the workers' state from /proc")
  skip_if(nzchar(Sys.getenv("VARNHOLT_CHILD_PRELOAD")), "workers cannot load a sanitized build")
  skip_if(test_cores(2) < 2, "the tests may use one core only")
  # Two chains of a slow R energy on two workers, each of which would run
  # for hours; the child learns its workers' ids before.
  script_lines <- c(load_package_code(), sprintf('
future::plan(future::multisession, workers = 2, rscript_libs = .libPaths(),
             rscript_startup = %s)
announce <- function(what) { cat(what, "\\n"); flush(stdout()) }
workers <- future.apply::future_sapply(1:2, function(i) Sys.getpid())
announce(paste("workers", paste(workers, collapse = " ")))
slow_r <- function(x) { s <- 0; for (k in 1:2000) s <- s + sin(x[1] + k); sum(x^2) + 0 * s }
box <- rbind(c(-2, 2), c(-2, 2))
announce("ready chains")
r <- tryCatch(samc(slow_r, box, 0:8, niter = 1e7, thin = 1e6, chains = 2),
              interrupt = function(i) "interrupted")
announce(paste("chains", r))
fits <- suppressWarnings(samc(function(x) sum(x^2), box, 0:8, niter = 2000, chains = 2))
announce(paste("again", class(fits)[1], length(fits$chains)))
r <- tryCatch({
  announce("ready early")
  samc(slow_r, box, 0:8, niter = 1e7, thin = 1e6, chains = 2)
}, interrupt = function(i) "interrupted")
announce(paste("early", r))
fits <- suppressWarnings(samc(function(x) sum(x^2), box, 0:8, niter = 2000, chains = 2))
announce(paste("after early", class(fits)[1], length(fits$chains)))
', deparse(load_package_code())))
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  writeLines(script_lines, script)
  child <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
                                 stdout = out, stderr = "2>&1",
                                 env = c("current", child_env()), cleanup = TRUE)
  # The child and every process it started, its workers among them.
  on.exit(child$kill_tree(), add = TRUE)

  expect_true(wait_for_line(child, out, "ready chains"), label = "the chains started")
  line <- grep("^workers ", trimws(readLines(out)), value = TRUE)
  workers <- as.integer(strsplit(line, " ")[[1]][-1])
  expect_length(unique(workers), 2)
  running <- function() vapply(workers, process_state, "") %in% "R"
  expect_true(eventually(function() all(running())), label = "both workers run a chain")
  child$signal(tools::SIGINT)
  expect_true(wait_for_line(child, out, "chains interrupted"), label = "the chains interrupted")
  ended <- function() all(vapply(workers, process_state, "") %in% c(NA, "Z"))
  expect_true(eventually(ended), label = "the workers of the interrupted chains ended")
  expect_true(wait_for_line(child, out, "again samc_chains 2", patience = 120),
              label = paste(readLines(out), collapse = "\n"))
  # At once, while the futures are sent or the workers begin their chains:
  # a worker sent its future but not yet running its chain must neither
  # start it nor answer the next call's futures.
  expect_true(wait_for_line(child, out, "ready early"), label = "the early chains started")
  child$signal(tools::SIGINT)
  expect_true(wait_for_line(child, out, "early interrupted"), label = "the early chains interrupted")
  expect_true(wait_for_line(child, out, "after early samc_chains 2", patience = 120),
              label = paste(readLines(out), collapse = "\n"))
})
