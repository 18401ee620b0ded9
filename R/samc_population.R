# Population SAMC in samc(): K chains that share one vector of log-weights
# (see ?samc, `population`). The checks of its arguments and the parts of
# the "samc" object that hold one value per chain.

# NULL (one chain) or the number of chains.
check_population <- function(population) {
  if (is.null(population)) return(NULL)
  population <- check_count(population, "population", lower = 1)
  if (population > 100000) {
    varnholt_abort("{.arg population} must be at most 100000, not {population}.")
  }
  population
}

# The number of chains of a run: 1 (or `none`) without a population.
population_size <- function(population, none = 1) {
  if (is.null(population)) none else population
}

#' The default number of threads of a population
#'
#' `samc(..., population = K)` runs the moves of its `K` chains on
#' `threads` threads. By default that is the option `Varnholt.threads`
#' when set, else the number of cores ([parallel::detectCores()]), at most
#' 2 when the environment variable `_R_CHECK_LIMIT_CORES_` is set (as
#' `R CMD check --as-cran` does), and never more than `K`.
#'
#' @param population The number of chains.
#' @return The number of threads, a whole number of at least 1.
#' @examples
#' samc_threads(8)
#' @export
samc_threads <- function(population) {
  population <- check_count(population, "population", lower = 1)
  option <- getOption("Varnholt.threads")
  if (!is.null(option)) {
    return(min(check_count(option, "options(Varnholt.threads)", lower = 1),
               population))
  }
  cores <- parallel::detectCores()
  if (is.na(cores)) cores <- 1
  if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_")) &&
      !identical(toupper(Sys.getenv("_R_CHECK_LIMIT_CORES_")), "FALSE")) {
    cores <- min(cores, 2)
  }
  max(1, min(cores, population))
}

check_threads <- function(threads, population) {
  if (is.null(population)) {
    if (!is.null(threads)) {
      varnholt_abort(paste(
        "{.arg threads} applies to a population of chains only;",
        "give {.arg population} as well."))
    }
    return(NULL)
  }
  if (is.null(threads)) return(samc_threads(population))
  min(check_count(threads, "threads", lower = 1), population)
}

# The starting states: one state (a vector) without a population; a matrix
# of one row per chain with one, from `init` given as one state for all
# chains or as such a matrix.
initial_states <- function(init, domain, population) {
  if (is.null(population)) return(check_init(init, domain))
  if (!is.matrix(init)) {
    state <- check_init(init, domain)
    return(matrix(state, nrow = population, ncol = length(state),
                  byrow = TRUE))
  }
  if (nrow(init) != population || ncol(init) != nrow(domain)) {
    varnholt_abort(paste(
      "{.arg init} given as a matrix must have one row per chain",
      "({population}) and one column per coordinate ({nrow(domain)}),",
      "not {nrow(init)} x {ncol(init)}."))
  }
  states <- t(vapply(seq_len(population), function(k) {
    check_init(init[k, ], domain)
  }, numeric(nrow(domain))))
  matrix(states, nrow = population)
}

check_init_energies <- function(energy, init, data, partition, names) {
  if (!is.matrix(init)) {
    return(check_init_energy(energy, init, data, partition, names))
  }
  for (k in seq_len(nrow(init))) {
    check_init_energy(energy, init[k, ], data, partition, names)
  }
  invisible()
}

# A run to go on from has the same population.
check_start_population <- function(start, population) {
  if (is.null(start) || identical(start$population, population)) {
    return(invisible())
  }
  varnholt_abort(paste(
    "{.arg start} ran {population_label(start$population)}, not",
    "{population_label(population)}; a run goes on with the same",
    "{.arg population}."))
}

population_label <- function(population) {
  if (is.null(population)) "one chain" else
    sprintf("a population of %d chains", population)
}

# The states as the native run takes them: one after the other.
chain_after_chain <- function(init) {
  if (is.matrix(init)) as.double(t(init)) else as.double(init)
}

# The last state of a run: a named vector, or a matrix of one row per chain.
last_states <- function(state, population, names) {
  if (is.null(population)) return(stats::setNames(state, names))
  matrix(state, nrow = population, byrow = TRUE,
         dimnames = list(NULL, names))
}

# The chain of each kept state of a population, whose iterations each keep
# the states of all chains in chain order; nothing for one chain.
chain_tags <- function(kept, population) {
  if (is.null(population)) return(list())
  list(chain = rep_len(seq_len(population), kept))
}
