# The settings of a run of samc(): one list of class "samc_settings", made
# by new_samc_settings(), which holds every check of samc()'s arguments and
# every default the run fills in. samc() runs from it, and update() and
# `start =` come back to it with the settings of the run they continue.

# The settings of a run, checked in the order of the arguments they depend
# on; `args` are the further arguments of an R energy. Evaluates the energy
# at each starting state, which must lie in the partition. `func` is what
# the run calls (see energy_function()).
new_samc_settings <- function(energy, domain, partition, niter, tau, desired,
                              t0, xi, stepsize, trange, init, data, thin,
                              start, progress, trace_points, population,
                              threads, args) {
  kind <- energy_kind(energy)
  energy <- recompiled(energy)
  domain <- check_domain(domain, init)
  partition <- check_partition(partition)
  check_start(start, partition, domain)
  cells <- length(partition) - 1L
  niter <- check_count(niter, "niter")
  tau <- check_number(tau, "tau", lower = 0, open_lower = TRUE)
  desired <- check_desired(desired, cells)
  t0 <- check_number(t0, "t0", lower = 0, open_lower = TRUE)
  xi <- check_number(xi, "xi", lower = 0.5, upper = 1, open_lower = TRUE)
  stepsize <- check_stepsize(stepsize, domain)
  adapt <- adaptation(stepsize, niter, t0, start, nrow(domain))
  if (!is.null(adapt)) stepsize <- adapt_start(domain, start)
  trange <- check_trange(trange, cells)
  thin <- check_count(thin, "thin", lower = 1)
  # The native run keeps at most this many points of the trace.
  trace_points <- check_count(trace_points, "trace_points", upper = 100000)
  progress <- check_flag(progress, "progress")
  population <- check_population(population)
  threads <- check_threads(threads, population)
  check_start_population(start, population)
  check_same_settings(start, energy, domain, tau, desired)
  init <- if (is.null(start)) {
    initial_states(init, domain, population)
  } else {
    start$state
  }
  check_energy_data(kind, data)
  check_energy_args(kind, args)
  func <- energy_function(energy, args)
  check_init_energies(func, init, data, partition, coordinate_names(domain))
  structure(
    list(kind = kind, partition = partition, desired = desired,
         domain = domain, tau = tau, t0 = t0, xi = xi, stepsize = stepsize,
         trange = trange, init = init, niter = niter, thin = thin,
         energy_function = energy, data = data, args = args,
         population = population, threads = threads, adapt = adapt,
         trace_points = trace_points, progress = progress, func = func),
    class = "samc_settings"
  )
}

# The settings a run's result keeps, in the order it keeps them.
fit_settings <- function(settings) {
  unclass(settings)[c("kind", "partition", "desired", "domain", "tau", "t0",
                      "xi", "stepsize", "trange", "init", "niter", "thin",
                      "energy_function", "data", "args", "population",
                      "threads")]
}

# The gain of the weights at iteration i (counted from 0) of a run, or of
# the settings of one: t0 / max(t0, i^xi).
samc_gain <- function(settings, i) {
  settings$t0 / pmax(settings$t0, i^settings$xi)
}

# The warm-up of stepsize = "adapt": the iterations of this run before
# iteration t0 of the chain, and the acceptance rate it aims at.
adaptation <- function(stepsize, niter, t0, start, d) {
  if (!identical(stepsize, "adapt")) return(NULL)
  first <- if (is.null(start)) 0 else start$niter
  c(max(0, min(niter, t0 - first)), adapt_target(d))
}

# 0.44 for one coordinate, falling towards 0.25 as the dimension grows.
adapt_target <- function(d) 0.25 + 0.19 / d

# The step the warm-up starts from: that of the run it goes on from, else a
# tenth of each bounded coordinate's range, and 1 for unbounded ones.
adapt_start <- function(domain, start = NULL) {
  if (!is.null(start)) return(start$stepsize)
  width <- domain[, 2] - domain[, 1]
  unname(ifelse(is.finite(width), width / 10, 1))
}
