# The run behind samc(): the registered samplers' chain, kept thinned, with
# per-state energies and cells, a trace of the weights, and continuation.

targets <- compile_native("native-energies.cpp")

interface_kind <- c(type0 = "none", type1 = "vector", type2 = "matrix",
                    type3 = "list", sexpdata = "object")

# A compiled energy of the given kind, as samc_energy() would make it, its
# value at a state computed by the equivalent R function.
compiled_energy <- function(kind, data) {
  f <- kind_energy(kind, data)
  value <- if (kind == "type0") f else function(x, data) f(x)
  Varnholt:::new_samc_energy(targets$reference_energy(kind),
                             interface_kind[[kind]], value = value)
}

run_settings <- list(domain = rbind(c(-2, 2), c(-1.5, 2.5)), niter = 400,
                     t0 = 10, xi = 0.7, stepsize = c(0.6, 0.9),
                     init = c(0.1, -0.2), progress = FALSE)

# samc() on the energy of a kind (R, or a compiled kind), with a partition
# that holds every energy of the box.
run_kind <- function(kind, ...) {
  data <- if (kind == "R") NULL else kind_data(kind, 2)
  energy <- if (kind == "R") kind_energy("R") else compiled_energy(kind, data)
  corners <- as.matrix(expand.grid(run_settings$domain[1, ], run_settings$domain[2, ]))
  top <- max(apply(corners, 1, kind_energy(if (kind == "R") "R" else kind, data)))
  args <- utils::modifyList(c(list(energy = energy, partition = seq(0, top, length.out = 7),
                                   data = data), run_settings), list(...))
  do.call(samc, args)
}

kinds <- c("R", names(compiled_entry))

test_that("samc() runs the chain of the registered samplers, for every kind of energy", {
  for (kind in kinds) {
    set.seed(11)
    fit <- run_kind(kind)
    data <- if (kind == "R") NULL else kind_data(kind, 2)
    entry <- if (kind == "R") "_Varnholt_exec_SAMC" else compiled_entry[[kind]]
    func <- if (kind == "R") kind_energy("R") else targets$reference_energy(kind)
    args <- list(func, 2L, fit$partition, unname(fit$domain), 1, 400L, fit$desired,
                 10, 0.7, c(0.6, 0.9), fit$trange, c(0.1, -0.2))
    if (kind %in% c("type1", "type2", "type3", "sexpdata")) args <- c(args, list(data))
    set.seed(11)
    direct <- do.call(.Call, c(list(entry), args, PACKAGE = "Varnholt"))
    expect_identical(unname(fit$samples), direct$samples, label = kind)
    expect_identical(fit$frequency, drop(direct$frequency), label = kind)
    expect_identical(fit$theta, drop(direct$theta), label = kind)
  }
})

test_that("every kept state carries its energy and its cell", {
  for (kind in c("R", "type2")) {
    set.seed(12)
    fit <- run_kind(kind, thin = 3)
    f <- kind_energy(kind, if (kind == "R") NULL else kind_data(kind, 2))
    expect_identical(fit$energy, apply(fit$samples, 1, f), label = kind)
    expect_identical(fit$cell, findInterval(fit$energy, fit$partition, left.open = TRUE,
                                            rightmost.closed = TRUE, all.inside = TRUE))
    expect_identical(fit$state, fit$samples[nrow(fit$samples), ])
    expect_identical(fit$state_energy, f(unname(fit$state)))
  }
})

test_that("a thinned run keeps exactly every thin-th state of the full run", {
  set.seed(13)
  full <- run_kind("type1", niter = 500)
  for (thin in c(1, 2, 7, 500, 501)) {
    set.seed(13)
    thinned <- run_kind("type1", niter = 500, thin = thin)
    keep <- seq_len(500)[seq_len(500) %% thin == 0]
    expect_identical(thinned$samples, full$samples[keep, , drop = FALSE], label = thin)
    expect_identical(thinned$energy, full$energy[keep])
    expect_identical(thinned$cell, full$cell[keep])
    expect_identical(thinned$frequency, full$frequency)
    expect_identical(thinned$theta, full$theta)
    expect_identical(thinned$moves, full$moves)
  }
})

test_that("a run continued equals one run of the whole length, draw for draw", {
  cases <- list(
    list(kind = "R", first = 300, more = 300, thin = 1),
    list(kind = "type3", first = 250, more = 350, thin = 4),
    list(kind = "sexpdata", first = 1, more = 599, thin = 3)
  )
  for (case in cases) {
    set.seed(14)
    whole <- run_kind(case$kind, niter = case$first + case$more, thin = case$thin)
    set.seed(14)
    part <- run_kind(case$kind, niter = case$first, thin = case$thin)
    joined <- update(part, niter = case$more, progress = FALSE)
    for (item in c("samples", "energy", "cell", "frequency", "theta", "moves",
                   "acceptance", "niter", "state", "state_energy", "state_cell", "init")) {
      expect_identical(joined[[item]], whole[[item]], label = paste(case$kind, item))
    }
    # The same through samc(start = ).
    set.seed(14)
    part <- run_kind(case$kind, niter = case$first, thin = case$thin)
    again <- run_kind(case$kind, niter = case$more, thin = case$thin, start = part)
    expect_identical(again$samples, whole$samples)
    expect_identical(again$theta, whole$theta)
  }
})

test_that("long states reach the samples matrix whole, however many blocks they fill", {
  # Kept states are gathered in blocks of about 4096 values before they go
  # to the matrix: 60 coordinates fill a block every 68 states and leave a
  # part at the end; 5000 coordinates take a block each.
  for (nv in c(60L, 5000L)) {
    niter <- if (nv == 60L) 500L else 7L
    energy <- function(x) min(sum(x^2) / length(x), 3)
    domain <- cbind(rep(-2, nv), rep(2, nv))
    args <- list(energy, nv, seq(0, 3, by = 0.5), domain, 1, niter, rep(1 / 6, 6),
                 10, 0.7, rep(0.3, nv), cbind(rep(-Inf, 6), rep(Inf, 6)), rep(0.1, nv))
    set.seed(14)
    direct <- do.call(.Call, c(list("_Varnholt_exec_SAMC"), args, PACKAGE = "Varnholt"))
    for (thin in c(1L, 3L)) {
      set.seed(14)
      fit <- suppressWarnings(samc(energy, domain, seq(0, 3, by = 0.5), niter = niter,
                                   t0 = 10, xi = 0.7, stepsize = rep(0.3, nv),
                                   init = rep(0.1, nv), thin = thin, progress = FALSE))
      keep <- seq_len(niter)[seq_len(niter) %% thin == 0]
      expect_identical(unname(fit$samples), direct$samples[keep, , drop = FALSE],
                       label = paste(nv, thin))
    }
  }
})

test_that("a continuation refuses a run of another partition or dimension", {
  set.seed(15)
  fit <- run_kind("R", niter = 50)
  expect_error(samc(kind_energy("R"), run_settings$domain, partition = 0:10, niter = 10,
                    start = fit, progress = FALSE),
               "`start` was run on another partition", fixed = TRUE)
  expect_error(samc(kind_energy("R"), c(-2, 2), partition = fit$partition, niter = 10,
                    start = fit, progress = FALSE),
               "`start` was run in 2 coordinates, not 1.", fixed = TRUE)
  expect_error(samc(kind_energy("R"), run_settings$domain, fit$partition, 10,
                    start = list(), progress = FALSE),
               "`start` must be a run of samc() to go on from", fixed = TRUE)
})

test_that("the trace holds the weights at evenly spread checkpoints, the last at the end", {
  set.seed(16)
  fit <- run_kind("type0", niter = 1000, trace_points = 10)
  expect_identical(fit$trace_iteration, seq(100, 1000, by = 100))
  expect_identical(dim(fit$trace), c(10L, 6L))
  expect_identical(fit$trace[10, ], fit$theta)
  set.seed(16)
  short <- run_kind("type0", niter = 1000, trace_points = 999)
  expect_identical(short$trace[short$trace_iteration %in% seq(100, 1000, by = 100), ],
                   fit$trace)
  expect_identical(dim(run_kind("type0", niter = 5, trace_points = 10)$trace), c(5L, 6L))
  expect_identical(dim(run_kind("type0", niter = 50, trace_points = 0)$trace), c(0L, 6L))
})

test_that("a progress bar changes nothing of the run", {
  withr_options <- options(cli.progress_show_after = 0)
  on.exit(options(withr_options))
  set.seed(17)
  quiet <- run_kind("type0", niter = 3000)
  set.seed(17)
  utils::capture.output(shown <- run_kind("type0", niter = 3000, progress = TRUE),
                        type = "message")
  expect_identical(shown$samples, quiet$samples)
  expect_identical(shown$theta, quiet$theta)
  expect_identical(.Random.seed, {
    set.seed(17)
    run_kind("type0", niter = 3000)
    .Random.seed
  })
})

test_that("a run whose kept output cannot be held fails before its first iteration", {
  calls <- 0
  energy <- function(x) {
    calls <<- calls + 1
    0.5
  }
  domain <- cbind(rep(-1, 1000), rep(1, 1000))
  err <- tryCatch(samc(energy, domain, partition = 0:1, niter = 2e9, progress = FALSE),
                  error = identity)
  expect_match(conditionMessage(err),
               "niter = 2e+09 with thin = 1 keeps 2e+09 states of dimension 1000, which need 1.6",
               fixed = TRUE)
  expect_match(conditionMessage(err), "bytes; raise `thin`", fixed = TRUE)
  # Only samc()'s own look at `init`: the run evaluated nothing.
  expect_identical(calls, 1)
})

test_that("an error inside a compiled energy reaches the user as it is", {
  energy <- Varnholt:::new_samc_energy(targets$reference_energy("fails_late"), "none",
                                       value = function(x) sum(x^2))
  err <- tryCatch(
    suppressMessages(utils::capture.output(
      samc(energy, run_settings$domain, partition = 0:10, niter = 100, progress = FALSE),
      type = "message")),
    error = identity)
  expect_identical(conditionMessage(err), "Mat::operator(): index out of bounds")
})

test_that("an R energy gets a named state and the further arguments", {
  seen <- NULL
  energy <- function(x, centre, scale) {
    seen <<- names(x)
    scale * sum((x - centre)^2)
  }
  domain <- rbind(east = c(-2, 2), north = c(-2, 2))
  set.seed(18)
  fit <- samc(energy, domain, partition = 0:16, niter = 200, centre = c(0.5, -0.5),
              scale = 0.5, progress = FALSE)
  expect_identical(seen, c("east", "north"))
  expect_identical(fit$energy, apply(fit$samples, 1, energy, centre = c(0.5, -0.5), scale = 0.5))
  more <- update(fit, niter = 100, progress = FALSE)
  expect_identical(nrow(more$samples), 300L)
  expect_error(run_kind("type0", niter = 10, centre = 1),
               "further arguments (centre) go to an R energy function only", fixed = TRUE)
})

test_that("a box given as rows lower and upper, and a named start, are read as meant", {
  set.seed(19)
  by_rows <- samc(function(x) sum(x^2), rbind(c(-1, 1), c(-3, 3)), partition = 0:10,
                  niter = 100, init = c(0.5, -1), progress = FALSE)
  set.seed(19)
  by_name <- samc(function(x) sum(x^2), rbind(lower = c(-1, -3), upper = c(1, 3)),
                  partition = 0:10, niter = 100, init = c(x2 = -1, x1 = 0.5),
                  progress = FALSE)
  expect_identical(unname(by_name$samples), unname(by_rows$samples))
})
