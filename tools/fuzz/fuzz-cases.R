# The calls of the fuzz test: a valid argument list of each routine, and
# the calls that replace one, two or three of its arguments (the values
# in fuzz-values.R).

fuzz_entry_args <- function(energies) {
  samc_base <- samc_args(niter = 20L)
  compiled <- function(kind, data) {
    args <- c(list(fptr = energies$fuzz_energy(kind)), samc_base[-1])
    if (!missing(data)) args$data <- data
    args
  }
  set.seed(5)
  n <- 12
  rsa_data <- c(runif(n), runif(n), rnorm(n), rnorm(n))
  # The run behind samc(), on the problem of samc_args(), keeping every
  # second state from iteration 4 on and tracing the weights five times,
  # one chain on R's generator.
  run <- function(kind, func, data = NULL) {
    list(func = func, kind = kind, data = data, partition = samc_base$energy,
         domain = samc_base$domain, tau = samc_base$tau, niter = 20, vecpi = samc_base$vecpi,
         t0 = samc_base$t0, xi = samc_base$xi, stepsize = samc_base$stepsize,
         trange = samc_base$trange, init = samc_base$init, theta = rep(0, 8),
         first_iteration = 3, thin = 2, trace_points = 5, progress = FALSE,
         names = c("x1", "x2"), adapt = NULL, population = 0, threads = 1)
  }
  list(
    "_Varnholt_exec_SAMC" = samc_base,
    "_Varnholt_exec_samcfast_type0" = compiled("type0"),
    "_Varnholt_exec_samcfast_type1" = compiled("type1", c(1, 2)),
    "_Varnholt_exec_samcfast_type2" = compiled("type2", matrix(1, 2, 2)),
    "_Varnholt_exec_samcfast_type3" = compiled("type3", list(a = 1)),
    "_Varnholt_exec_samcfast_sexpdata" = compiled("sexpdata", new.env()),
    "_Varnholt_rescale_hori2" = list(X = matrix(c(1, 2, 3, 6, 5, 4), 2)),
    "_Varnholt_rescale_vert2" = list(X = matrix(c(1, 2, 3, 6, 5, 4), 3)),
    "_Varnholt_RSAarma" = list(data = rsa_data, ncols = 4L, nobs = 12L,
                               subsize = 5L, t0 = 5L, niter = 20L,
                               burnin = 10L),
    "_Varnholt_samc_run[R]" = run(0, samc_base$func),
    "_Varnholt_samc_run[type0]" = run(1, energies$fuzz_energy("type0")),
    "_Varnholt_samc_run[type1]" = run(2, energies$fuzz_energy("type1"), c(1, 2)),
    "_Varnholt_samc_run[type2]" = run(3, energies$fuzz_energy("type2"), matrix(1, 2, 2)),
    "_Varnholt_samc_run[type3]" = run(4, energies$fuzz_energy("type3"), list(a = 1)),
    "_Varnholt_samc_run[sexpdata]" = run(5, energies$fuzz_energy("sexpdata"), new.env()),
    "_Varnholt_count_cells" = list(cell = c(1L, 3L, 2L, 2L), from = 2,
                                   cells = 2L),
    "_Varnholt_maxmin_order" = list(coords = cbind(c(0, 1, 2, 0.5), c(0, 1, 0, 2))),
    "_Varnholt_ordered_neighbours" = list(coords = cbind(c(0, 1, 2, 0.5), c(0, 1, 0, 2)),
                                          m = 2L)
  )
}

# The arguments of a call of entry: the routine behind samc() takes its
# settings as one named list, the others one argument each.
entry_arguments <- function(entry, args) {
  if (entry == "_Varnholt_samc_run") list(args) else unname(args)
}

# The routine a base argument list of fuzz_entry_args() calls: its name
# without the bracketed variant.
fuzz_routine <- function(name) sub("\\[.*\\]$", "", name)

fuzz_family <- function(entry) {
  if (entry == "_Varnholt_samc_run") return("run")
  if (entry == "_Varnholt_count_cells") return("count")
  if (grepl("maxmin|neighbours", entry)) return("ordering")
  if (grepl("SAMC|samcfast", entry)) return("samc")
  if (grepl("rescale", entry)) return("rescale")
  "rsa"
}

# Whether x is what the run takes for a whole number in [lower, upper]: one
# integer or double.
fuzz_whole <- function(x, lower, upper = 2^53) {
  (is.double(x) || is.integer(x)) && length(x) == 1 &&
    isTRUE(x >= lower && x <= upper && x == floor(x))
}

# Calls that would be legitimately long, or hold gigabytes before they end:
# an RSA run of 2^31 - 1 iterations; a run of samc_run whose kept output is
# not refused before it is allocated, since then how much memory the
# machine lends decides whether it is refused or runs for billions of
# iterations (one that keeps more than 2^31 - 1 states, or has any other
# argument wrong, is refused at once and is tried).
fuzz_unbounded <- function(entry, args) {
  long <- function(n) (is.double(n) || is.integer(n)) && length(n) == 1 && isTRUE(n > 1e6)
  if (entry == "_Varnholt_RSAarma") return(long(args$niter))
  if (entry != "_Varnholt_samc_run" || !long(args$niter)) return(FALSE)
  first <- args$first_iteration
  if (!fuzz_whole(args$niter, 0) || !fuzz_whole(args$thin, 1) || !fuzz_whole(first, 0)) {
    return(FALSE)
  }
  floor((first + args$niter) / args$thin) - floor(first / args$thin) <= .Machine$integer.max
}

# Calls whose energy pointer points to something that is not an energy
# function, which is the caller's to get right.
fuzz_foreign_pointer <- function(entry, args, unrelated) {
  if (grepl("samcfast", entry)) return(identical(args$fptr, unrelated))
  entry == "_Varnholt_samc_run" && identical(args$func, unrelated) &&
    fuzz_whole(args$kind, 1, 5)
}

# The arguments given as an integer under the torture. The variants of
# samc_run by kind of energy convert every argument but func, kind and data
# alike, so the R and type0 ones cover the others; and a progress bar runs
# cli's R code, which under the torture takes many minutes.
fuzz_tortured_args <- function(name, args) {
  if (fuzz_routine(name) != "_Varnholt_samc_run") return(args)
  if (!grepl("[R]", name, fixed = TRUE) && !grepl("[type0]", name, fixed = TRUE)) {
    args <- intersect(args, c("func", "kind", "data"))
  }
  setdiff(args, "progress")
}

fuzz_cases <- function(energies, mixed = 600) {
  base <- fuzz_entry_args(energies)
  values <- fuzz_values(energies)
  special <- fuzz_special_values(energies)
  cases <- list()
  # Adds the call of base[[name]] with the changes, unless it is left out.
  add <- function(name, changes, label, ...) {
    entry <- fuzz_routine(name)
    args <- base[[name]]
    for (arg in names(changes)) {
      args[arg] <- list(changes[[arg]])
    }
    if (fuzz_unbounded(entry, args) ||
        fuzz_foreign_pointer(entry, args, values$unrelated_pointer)) {
      return(invisible())
    }
    cases[[length(cases) + 1]] <<- list(entry = entry, args = args, label = label,
                                        restarts = identical(changes$func, special$func$restarts),
                                        interrupts = identical(changes$func, special$func$returns_interrupt),
                                        ...)
  }
  for (name in names(base)) {
    add(name, list(), paste(name, "valid"))
    entry <- fuzz_routine(name)
    family <- fuzz_family(entry)
    for (arg in names(base[[name]])) {
      # The misbehaving energies: R functions where an R function is
      # taken, compiled ones where a pointer is.
      energy <- arg %in% c("func", "fptr")
      own <- c(
        if (energy && is.function(base[[name]][[arg]])) special$func,
        if (energy && typeof(base[[name]][[arg]]) == "externalptr") special$fptr,
        special[[family]][[arg]]
      )
      tried <- c(values, own)
      for (kind in names(tried)) {
        add(name, setNames(list(tried[[kind]]), arg), paste(name, arg, kind))
      }
    }
  }
  # Two or three arguments changed at once, drawn with a fixed seed.
  set.seed(7)
  bases <- names(base)
  for (i in seq_len(mixed)) {
    name <- sample(bases, 1)
    family <- fuzz_family(fuzz_routine(name))
    args <- sample(names(base[[name]]), min(length(base[[name]]), sample(2:3, 1)))
    changes <- list()
    kinds <- character()
    for (arg in args) {
      pool <- c(values, special[[family]][[arg]])
      kind <- sample(names(pool), 1)
      changes[arg] <- list(pool[[kind]])
      kinds <- c(kinds, paste0(arg, "=", kind))
    }
    add(name, changes, paste(name, "mixed", paste(kinds, collapse = " ")))
  }
  # Values that R coerces with a warning, with warnings turned into errors:
  # the error leaves the conversion by a long jump.
  for (name in names(base)) {
    for (arg in names(base[[name]])) {
      for (kind in c("complex", "huge_double")) {
        add(name, setNames(list(values[[kind]]), arg), paste(name, arg, kind, "warn=2"),
            warn2 = TRUE)
      }
    }
  }
  # Valid calls with the garbage collector run at every allocation, which
  # exposes an R object the library forgot to protect.
  # Each argument is also given as an integer, so that the conversions
  # allocate (coercions, as.list) under the torture.
  for (name in names(base)) {
    short <- if ("niter" %in% names(base[[name]])) list(niter = 2L) else list()
    add(name, short, paste(name, "gctorture"), torture = TRUE)
    for (arg in fuzz_tortured_args(name, names(base[[name]]))) {
      for (kind in "one") {
        changes <- short
        changes[arg] <- list(values[[kind]])
        add(name, changes, paste(name, arg, kind, "gctorture"), torture = TRUE)
      }
    }
  }
  cases
}

# The messages the library and its conversions raise. Any other message is
# reported, so that no failure goes out in words nobody meant it to have.
fuzz_known_messages <- c(
  "^Expecting a single value: \\[extent=[0-9]+\\]\\.$",
  "^Not compatible with requested type: \\[type=[a-zA-Z]+; target=[a-zA-Z]+\\]\\.$",
  "^Not a matrix\\.$",
  "^Cannot convert object to a function: \\[type=[a-zA-Z]+; target=CLOSXP, SPECIALSXP, or BUILTINSXP\\]\\.$",
  "^Expecting an external pointer: \\[type=[a-zA-Z]+\\]\\.$",
  "^external pointer is not valid$",
  "^\\* SAMC backend : Hxold is not within the partition range\\.$",
  "^Mat::min\\(\\): object has no elements$",
  "^Mat::operator\\(\\): index out of bounds$",
  "^Mat::col\\(\\): index out of bounds$",
  "^Mat::submat\\(\\): indices out of bounds or incorrectly used$",
  "^[a-z ]+: incompatible matrix dimensions: [0-9]+x[0-9]+ and [0-9]+x[0-9]+$",
  "^Mat::init\\(\\): requested size is too large$",
  "^arma::memory::acquire\\(\\): requested size is too large$",
  "^inv\\(\\): matrix seems singular$",
  "^Evaluation error: .*\\.$",
  "^RSAarma: ",
  "^\\(converted from warning\\) ",
  # as.list() of an object that has no list form (type3 data).
  "^cannot coerce type '[a-z]+' to vector of type 'list'$",
  # What the misbehaving compiled energies raise themselves.
  "^energy failed in R$",
  "^energy threw$",
  "^c\\+\\+ exception \\(unknown reason\\)$",
  # The run's refusals of its arguments.
  "^`[a-z_]+` must be a single whole number in \\[[0-9]+, [0-9]+\\]$",
  "^`[a-z_]+` must have [0-9]+ entries( \\(one per cell\\))?, not [0-9]+$",
  "^`[a-z_]+` must be a [0-9]+ x 2 matrix, not [0-9]+ x [0-9]+$",
  "^`init` must have at least one coordinate$",
  "^`partition` must have at least two boundaries$",
  "^`stepsize` given as a matrix must be [0-9]+ x [0-9]+, not [0-9]+ x [0-9]+$",
  "^`adapt` must be NULL or \\(iterations, target acceptance\\)$",
  # The cell counter's refusals.
  "^`cell` must be an integer vector$",
  "^`from` must be a single number of at least 1$",
  "^`cells` must be a single count of at most 16777216$",
  "^`names` must be a character vector$",
  "^`func` must be an R function$",
  "^`progress` must be TRUE or FALSE$",
  # The ordering routines' refusals.
  "^`coords` must be a double matrix with at least one row and one to three columns$",
  "^`coords` must hold finite values only$",
  "^`m` must be a single count from 1 to the number of rows of `coords`$",
  "^the state \\(.*\\) has energy [^ ]+, which lies in no cell of the partition \\[[^ ]+, [^ ]+\\]; widen `partition` so that it covers the energy of every state in `domain`$",
  "^the state \\(.*\\) has energy NaN, which lies in no cell of the partition \\[[^ ]+, [^ ]+\\]; `energy` must return a number at every state of `domain`$",
  "^the run's kept output does not fit in memory: niter = [^ ]+ with thin = [^ ]+ keeps [^ ]+ states of dimension [0-9]+, which need [^ ]+ bytes; raise `thin` or shorten the run$"
)

# A call that never returns: its energy function sleeps for ever. The fuzz
# test must report it as a hang.
fuzz_hang_cases <- function(energies) {
  sleeper <- function(x) repeat Sys.sleep(3600)
  list(list(entry = "_Varnholt_exec_SAMC", args = samc_args(func = sleeper),
            label = "_Varnholt_exec_SAMC func sleeps_forever"))
}

# The case sets a fuzz child can be told to run.
fuzz_case_sets <- list(all = fuzz_cases, hang = fuzz_hang_cases)
