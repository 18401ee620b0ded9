# The fixtures of the population tests (test-api-samc-population*.R): the
# reference energies of every kind, compiled to return an R value or a
# double, and a run of samc() on them.

targets <- compile_native("native-energies.cpp")

interface_kind <- c(type0 = "none", type1 = "vector", type2 = "matrix",
                    type3 = "list", sexpdata = "object")

# The reference energy of a kind as samc_energy() would wrap it, returning
# an R value or a double; its value at a state is the R equivalent's.
reference_energy <- function(kind, data, returns = "SEXP") {
  f <- kind_energy(kind, data)
  pointer <- if (returns == "double") {
    targets$double_energy(kind)
  } else {
    targets$reference_energy(kind)
  }
  Varnholt:::new_samc_energy(pointer, interface_kind[[kind]],
                             value = if (kind == "type0") f else function(x, data) f(x),
                             returns = returns)
}

box <- rbind(c(-2, 2), c(-1.5, 2.5))

# samc() on the reference energy of a kind (or its R equivalent, for
# returns = "R"), with a partition that holds every energy of the box.
run_reference <- function(kind, returns, ...) {
  data <- kind_data(kind, 2)
  f <- kind_energy(kind, data)
  corners <- as.matrix(expand.grid(box[1, ], box[2, ]))
  top <- max(apply(corners, 1, f))
  energy <- if (returns == "R") f else reference_energy(kind, data, returns)
  samc(energy, box, seq(0, top, length.out = 7), niter = 300, t0 = 10,
       xi = 0.7, stepsize = c(0.6, 0.9), init = c(0.1, -0.2),
       data = if (returns == "R") NULL else data, progress = FALSE, ...)
}

the_run <- function(fit) {
  fit[c("samples", "energy", "cell", "chain", "frequency", "theta", "moves",
        "trace", "trace_visits", "state", "state_energy", "state_cell")]
}

# The threads of the runs that must not depend on them: up to 4, or 2
# where R CMD check limits the cores.
threads <- test_cores(4)
