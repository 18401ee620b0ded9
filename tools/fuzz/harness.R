# Fuzz test of the registered routines.
#
# fuzz_cases() builds, deterministically, calls that start from a valid
# argument list of each routine (for samc_run, one per kind of energy) and
# replace one argument (and, in the mixed cases, two or three) by values of
# the kinds an R user passes by mistake.
# fuzz_check() makes one call and says what is wrong with its outcome; the
# calls run in child R processes (worker.R) so that a crash or a hang is
# seen by the parent (fuzz_run()) instead of ending it.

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

# Values of every kind, tried for every argument.
fuzz_values <- function(energies) {
  list(
    null = NULL,
    character = c("a", "b"),
    character_number = "2",
    list = list(1, 2),
    list_of_one = list(1),
    closure = function(x) x,
    builtin = sum,
    logical_na = NA,
    integer_na = NA_integer_,
    double_na = NA_real_,
    nan = NaN,
    inf = Inf,
    minus_inf = -Inf,
    empty_double = numeric(0),
    empty_integer = integer(0),
    empty_logical = logical(0),
    empty_character = character(0),
    length_two = c(1, 2),
    long_vector = seq_len(1000) / 1000,
    vector_without_dim = c(1, 2, 3, 4),
    matrix_1x1 = matrix(0.5),
    matrix_3x3 = matrix(0.5, 3, 3),
    matrix_0x2 = matrix(0, 0, 2),
    matrix_2x0 = matrix(0, 2, 0),
    matrix_0x0 = matrix(0, 0, 0),
    array_2x2x2 = array(0.5, c(2, 2, 2)),
    character_matrix = matrix("a", 2, 2),
    list_matrix = matrix(list(1, 2, 3, 4), 2),
    zero = 0L,
    one = 1L,
    minus_one = -1L,
    negative = -7L,
    most_negative = -.Machine$integer.max,
    huge = .Machine$integer.max,
    huge_double = 1e10,
    fraction = 2.5,
    true = TRUE,
    complex = 1 + 2i,
    raw = as.raw(3),
    factor = factor(c("a", "b")),
    data_frame = data.frame(a = 1:2, b = c(0.5, 0.25)),
    environment = new.env(),
    symbol = quote(x),
    call = quote(f(x)),
    formula = stats::as.formula("y ~ x", env = globalenv()),
    null_pointer = energies$null_pointer(),
    unrelated_pointer = energies$unrelated_pointer()
  )
}

# Values that only make sense for particular arguments: shapes and ranges
# that fit the type but not the problem.
fuzz_special_values <- function(energies) {
  samc_values <- list(
    nv = list(three = 3L, zero_nv = 0L),
    energy = list(descending = rev(seq(0, 8)), one_bound = 4, gap = c(0, 1, 5, 2, 8),
                  narrow = c(0, 0.1), nan_bound = c(0, NaN, 8)),
    domain = list(one_row = cbind(-2, 2), one_column = cbind(c(-2, -2)),
                  three_columns = cbind(c(-2, -2), c(2, 2), c(9, 9)),
                  empty_box = cbind(c(2, 2), c(-2, -2)),
                  nan_box = cbind(c(NaN, -2), c(2, NaN))),
    tau = list(zero_tau = 0, negative_tau = -1, tiny_tau = 1e-300),
    vecpi = list(short = c(0.5, 0.5), long = rep(1 / 20, 20), negative_pi = rep(-1, 8),
                 nan_pi = rep(NaN, 8)),
    t0 = list(zero_t0 = 0, negative_t0 = -10, huge_t0 = 1e300),
    xi = list(negative_xi = -1, zero_xi = 0, huge_xi = 1e6),
    stepsize = list(one_step = 0.5, zero_steps = c(0, 0), huge_steps = c(1e300, 1e300),
                    negative_steps = c(-1, -1)),
    trange = list(one_column_range = cbind(rep(-1, 8)), short_range = cbind(c(-1, -1), c(1, 1)),
                  tight = cbind(rep(0, 8), rep(0, 8)), inverted = cbind(rep(1, 8), rep(-1, 8)),
                  nan_range = cbind(rep(NaN, 8), rep(NaN, 8))),
    init = list(outside_box = c(10, 10), short_init = 0, long_init = c(0, 0, 0),
                energy_outside = c(2, 2), nan_init = c(NaN, 0))
  )
  rsa_values <- list(
    data = list(short_data = runif(10), nan_data = rep(NaN, 48),
                inf_data = c(rep(1, 36), rep(Inf, 12)),
                same_location = c(rep(0.5, 24), rnorm(24)),
                large_response = c(runif(24), rep(1e200, 12), runif(12))),
    ncols = list(one_column = 1L, two_columns = 2L, three_columns = 3L, five_columns = 5L),
    nobs = list(fewer_obs = 3L, more_obs = 13L),
    subsize = list(all_obs = 12L, more_than_obs = 13L),
    t0 = list(negative_t0 = -3L),
    burnin = list(over_niter = 30L)
  )
  rescale <- list(
    X = list(integer_matrix = matrix(1:6, 2), logical_matrix = matrix(c(TRUE, NA), 1),
             nonfinite = matrix(c(Inf, -Inf, NaN, NA, 1, 2), 2),
             complex_matrix = matrix(1i, 2, 2), row_1x5 = matrix(1:5, 1),
             column_5x1 = matrix(1:5, 5), with_dimnames = matrix(1:4, 2, dimnames = list(c("a", "b"), NULL)))
  )
  # The run shares the problem, so the shapes and ranges of the samplers'
  # arguments; its own take whole numbers (as doubles), weights and names.
  run <- c(
    samc_values[c("domain", "tau", "vecpi", "t0", "xi", "stepsize", "trange", "init")],
    list(
      partition = c(samc_values$energy, list(integer_partition = 0:8)),
      kind = setNames(as.list(as.double(0:5)), paste0("kind_", 0:5)),
      niter = list(most_iterations = 2^53, beyond_most = 2^53 + 2, no_iterations = 0),
      theta = list(short_theta = c(0, 0), nan_theta = rep(NaN, 8), inf_theta = rep(Inf, 8),
                   huge_theta = rep(1e308, 8), outside_trange = rep(1000, 8)),
      first_iteration = list(most_first = 2^53, beyond_most = 2^53 + 2, late = 1e15,
                             negative_first = -1),
      thin = list(thin_over_niter = 1000, most_thin = 2^53),
      trace_points = list(most_points = 100000, too_many_points = 100001),
      names = list(short_names = "x1", long_names = c("a", "b", "c"), na_names = c(NA, "b"),
                   empty_names = c("", ""))
    )
  )
  func <- list(
    returns_null = function(x) NULL,
    returns_text = function(x) "low",
    returns_list = function(x) list(1),
    returns_na = function(x) NA,
    returns_nan = function(x) NaN,
    returns_inf = function(x) Inf,
    returns_empty = function(x) numeric(0),
    returns_two = function(x) c(0.25, 0.5) * sum(x^2),
    returns_integer = function(x) 1L,
    returns_complex = function(x) 1 + 0i,
    returns_matrix = function(x) x %*% t(x),
    returns_environment = function(x) globalenv(),
    returns_function = function(x) sum,
    returns_error_object = function(x) simpleError("made, not raised"),
    returns_error_class = function(x) structure(1, class = "error"),
    raises_error = function(x) stop("energy failed"),
    raises_late = local({ n <- 0; function(x) { n <<- n + 1; if (n > 5) stop("late failure"); sum(x^2) } }),
    warns = function(x) { warning("energy warns"); sum(x^2) },
    no_argument = function() 1,
    two_arguments = function(x, y) sum(x^2) + y,
    recursion = function(x) { f <- function() f(); f() },
    collects_garbage = function(x) { gc(); sum(x^2) },
    restarts = function(x) invokeRestart("abort_fuzz"),
    returns_interrupt = function(x) structure(list(), class = c("interrupt", "condition")),
    odd_condition = function(x) stop(structure(list(message = 42, call = NULL),
                                               class = c("error", "condition"))),
    breaks = function(x) break,
    primitive = `length`,
    primitive_return = .Primitive("return"),
    special_quote = quote,
    nested_rescale = function(x) sum(.Call("_Varnholt_rescale_hori2", matrix(x, 1), PACKAGE = "Varnholt")^2),
    nested_failure = function(x) {
      tryCatch(.Call("_Varnholt_rescale_hori2", 1, PACKAGE = "Varnholt"), error = function(e) NULL)
      sum(x^2)
    }
  )
  fptr <- lapply(c("null", "text", "list", "nan", "inf", "empty", "many", "environment",
                   "r_error", "throws_std", "throws_int", "gc"),
                 energies$fuzz_energy)
  names(fptr) <- paste0("energy_", c("null", "text", "list", "nan", "inf", "empty", "many",
                                     "environment", "r_error", "throws_std", "throws_int", "gc"))
  list(samc = samc_values, rsa = rsa_values, rescale = rescale, run = run, func = func, fptr = fptr)
}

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

fuzz_shape_problem <- function(entry, args, value) {
  wanted_matrix <- function(x, dims) {
    is.double(x) && identical(dim(x), as.integer(dims)) &&
      identical(names(attributes(x)), "dim")
  }
  family <- fuzz_family(entry)
  if (family == "rescale") {
    d <- dim(args$X)
    dims <- if (entry == "_Varnholt_rescale_hori2") c(d[1], 2 * d[2] - 1) else c(2 * d[1] - 1, d[2])
    if (all(d == 0)) dims <- c(0, 0)
    if (!wanted_matrix(value, dims)) return("malformed result")
    return(NULL)
  }
  if (family == "samc") {
    niter <- as.integer(args$niter)
    nv <- as.integer(args$nv)
    m <- length(args$vecpi)
    ok <- is.list(value) && identical(names(value), c("samples", "frequency", "theta")) &&
      identical(names(attributes(value)), "names") &&
      wanted_matrix(value$samples, c(niter, nv)) &&
      wanted_matrix(value$frequency, c(m, 1)) && wanted_matrix(value$theta, c(m, 1)) &&
      sum(value$frequency) == niter
    if (!ok) return("malformed result")
    return(NULL)
  }
  if (family == "run") return(fuzz_run_problem(args, value))
  if (family == "ordering") {
    # A permutation of the rows; each row's own index, then its neighbours.
    n <- nrow(args$coords)
    ok <- if (entry == "_Varnholt_maxmin_order") {
      is.integer(value) && is.null(attributes(value)) &&
        identical(sort(value), seq_len(n))
    } else {
      is.integer(value) && identical(dim(value), c(n, args$m + 1L)) &&
        identical(names(attributes(value)), "dim") &&
        identical(value[, 1], seq_len(n))
    }
    if (!ok) return("malformed result")
    return(NULL)
  }
  if (family == "count") {
    # The counter reads the codes of an integer vector, a factor's included.
    cell <- as.integer(unclass(args$cell))
    late <- cell[seq_along(cell) >= args$from]
    wanted <- as.double(tabulate(late[late >= 1 & late <= args$cells], args$cells))
    if (!identical(value, wanted)) return("malformed result")
    return(NULL)
  }
  p <- as.integer(args$ncols)
  scalar <- function(x) is.double(x) && length(x) == 1 && is.null(attributes(x))
  ok <- is.list(value) && identical(names(value), c("pbeta", "pPhi", "pSigmasq", "pTausq")) &&
    wanted_matrix(value$pbeta, c(p - 2, 1)) && scalar(value$pPhi) &&
    scalar(value$pSigmasq) && scalar(value$pTausq)
  if (!ok) "malformed result"
}

# The type, length and attributes of a value and of each of its elements,
# in one line: what a malformed result held.
fuzz_describe <- function(value) {
  one <- function(x) {
    attrs <- attributes(x)
    shown <- vapply(names(attrs), function(a) {
      paste0(a, "=", paste(as.character(unlist(attrs[[a]])), collapse = ","))
    }, "")
    sprintf("%s[%d]%s", typeof(x), length(x),
            if (length(shown)) paste0("{", paste(shown, collapse = " "), "}") else "")
  }
  parts <- if (is.list(value)) {
    paste0(" (", paste(names(value), vapply(value, one, ""), sep = ": ", collapse = "; "), ")")
  } else ""
  paste0(one(value), parts)
}

# What is wrong with a result of samc_run: its parts and their shapes, the
# iteration counts (every iteration counted in one cell, the trace's points
# spread to the run's last iteration), every kept energy within its cell,
# and the last state kept when its iteration is a multiple of thin, and the
# proposals refused below the partition with the lowest of them. A run
# that an R energy's error ended reports it in a last part, "failure", and
# only the output of the iterations completed before it is checked.
fuzz_run_problem <- function(args, value) {
  niter <- args$niter
  thin <- args$thin
  first <- args$first_iteration
  nv <- length(args$init)
  partition <- suppressWarnings(as.double(args$partition))
  cells <- length(partition) - 1
  kept <- (first + niter) %/% thin - first %/% thin
  points <- min(args$trace_points, niter)
  fields <- c("samples", "energy", "cell", "frequency", "theta", "moves", "trace",
              "trace_iteration", "trace_visits", "state", "state_energy", "state_cell",
              "rejected_below", "rejected_above", "lowest_below", "lowest_below_state",
              "stepsize")
  plain <- function(x, type, n) identical(typeof(x), type) && length(x) == n && is.null(attributes(x))
  failure <- if (is.list(value)) value$failure
  if (!is.null(failure)) {
    if (!fuzz_failure_ok(failure, args)) return(paste("malformed failure:", fuzz_describe(failure)))
    value$failure <- NULL
  }
  if (!is.list(value) || !identical(names(value), fields) ||
      !identical(names(attributes(value)), "names")) {
    return(paste("malformed result:", fuzz_describe(value)))
  }
  v <- value
  shaped <- is.double(v$samples) &&
    identical(attributes(v$samples), list(dim = as.integer(c(kept, nv)),
                                          dimnames = list(NULL, args$names))) &&
    plain(v$energy, "double", kept) && plain(v$cell, "integer", kept) &&
    plain(v$frequency, "double", cells) && plain(v$theta, "double", cells) &&
    plain(v$moves, "double", 1) && is.double(v$trace) &&
    identical(attributes(v$trace), list(dim = as.integer(c(points, cells)))) &&
    plain(v$trace_iteration, "double", points) && is.double(v$trace_visits) &&
    identical(attributes(v$trace_visits), list(dim = as.integer(c(points, cells)))) &&
    plain(v$state, "double", nv) &&
    plain(v$state_energy, "double", 1) && plain(v$state_cell, "integer", 1) &&
    plain(v$rejected_below, "double", 1) && plain(v$rejected_above, "double", 1) &&
    (is.null(v$lowest_below) || plain(v$lowest_below, "double", 1)) &&
    (is.null(v$lowest_below_state) || plain(v$lowest_below_state, "double", nv)) &&
    (is.null(v$stepsize) || is.double(v$stepsize) &&
       identical(attributes(v$stepsize), list(dim = as.integer(c(nv, nv)))))
  if (!shaped) return(paste("malformed result:", fuzz_describe(v)))
  complete <- is.null(failure)
  done <- if (complete) niter else failure$completed
  kept_done <- if (complete) kept else failure$kept
  points_done <- if (complete) points else failure$points
  problems <- character()
  refused <- v$rejected_below + v$rejected_above
  if (sum(v$frequency) != done || !(v$moves >= 0 && v$moves + refused <= done)) {
    problems <- c(problems, "iterations miscounted")
  }
  if ((v$rejected_below > 0) != !is.null(v$lowest_below) ||
      isTRUE(v$lowest_below >= partition[1])) {
    problems <- c(problems, "refusals below the partition misreported")
  }
  ti <- v$trace_iteration[seq_len(points_done)]
  last_point <- if (complete) first + niter else ti[points_done]
  if (points_done > 0 && !(ti[1] > first && all(diff(ti) > 0) && ti[points_done] == last_point &&
                           last_point <= first + done)) {
    problems <- c(problems, "trace at the wrong iterations")
  }
  tv <- v$trace_visits[seq_len(points_done), , drop = FALSE]
  if (points_done > 0 && !((!complete || identical(tv[points_done, ], v$frequency)) &&
                           all(rowSums(tv) == ti - first) && all(diff(tv) >= 0))) {
    problems <- c(problems, "visits traced wrongly")
  }
  cell <- c(v$cell[seq_len(kept_done)], if (done > 0) v$state_cell)
  energy <- c(v$energy[seq_len(kept_done)], if (done > 0) v$state_energy)
  if (!all(cell >= 1 & cell <= cells) ||
      !all(partition[cell] <= energy & energy <= partition[cell + 1])) {
    problems <- c(problems, "energy outside its cell")
  }
  if (complete && kept > 0 && (first + niter) %% thin == 0 &&
      !(identical(unname(v$samples[kept, ]), v$state) && v$energy[kept] == v$state_energy &&
        v$cell[kept] == v$state_cell)) {
    problems <- c(problems, "last kept state is not the final state")
  }
  if (length(problems) > 0) problems else NULL
}

# Whether the report of a run that an R energy's error ended is whole: the
# error, the state of the failed call, and counts of completed iterations,
# kept states and trace points that fit the run.
fuzz_failure_ok <- function(failure, args) {
  fields <- c("condition", "message", "state", "state_text", "at_start", "iteration",
              "completed", "kept", "points")
  if (!is.list(failure) || !identical(names(failure), fields)) return(FALSE)
  done <- failure$completed
  first <- args$first_iteration
  inherits(failure$condition, "error") && is.character(failure$message) &&
    is.double(failure$state) && length(failure$state) == length(args$init) &&
    identical(as.vector(names(failure$state)), as.vector(args$names)) &&
    is.logical(failure$at_start) && length(failure$at_start) == 1 &&
    (!failure$at_start || done == 0) && done >= 0 && done < args$niter && failure$iteration == first + done + 1 &&
    failure$kept == (first + done) %/% args$thin - first %/% args$thin &&
    failure$points >= 0 && failure$points <= min(args$trace_points, done)
}

# The fewest uniform draws a successful call makes: every SAMC iteration
# takes one uniform and at least one per normal deviate of the proposal;
# the RSA estimator draws its starting values and one subset per iteration.
fuzz_least_draws <- function(entry, args, value) {
  family <- fuzz_family(entry)
  if (family == "samc") return(as.integer(args$niter) * (1 + length(args$init)))
  if (family == "run") {
    # A population draws the seed of its streams, two uniforms, from R.
    if (isTRUE(suppressWarnings(as.double(args$population)[1]) > 0)) return(2)
    done <- if (is.null(value$failure)) args$niter else value$failure$completed
    return(done * (1 + length(args$init)))
  }
  if (family == "rsa") {
    return(as.integer(args$ncols) + 1 + as.integer(args$niter) * max(0L, as.integer(args$subsize)))
  }
  0
}

# Makes one call from the generator state `seed` and returns its outcome and
# the list of what is wrong with it (empty when nothing is). How long the
# call took is recorded but never judged: a slow call on a busy machine is
# not a fault, and a call that does not end is caught by fuzz_run().
fuzz_check <- function(case, seed, stream) {
  args <- case$args
  by_reference <- c("closure", "builtin", "special", "environment", "externalptr")
  copies <- lapply(args, function(a) if (typeof(a) %in% by_reference) a else unserialize(serialize(a, NULL)))
  assign(".Random.seed", seed, envir = globalenv())
  if (isTRUE(case$torture)) gctorture(TRUE)
  if (isTRUE(case$warn2)) {
    old <- options(warn = 2)
    on.exit(options(old))
  }
  # Warnings are muffled, unless they are to become errors.
  muffle <- function(w) if (!isTRUE(case$warn2)) invokeRestart("muffleWarning")
  started <- proc.time()[["elapsed"]]
  outcome <- withCallingHandlers(
    withRestarts(
      tryCatch(
        list(kind = "value", value = do.call(.Call, c(list(case$entry), entry_arguments(case$entry, args), PACKAGE = "Varnholt"), quote = TRUE)),
        error = function(e) list(kind = "error", message = conditionMessage(e)),
        interrupt = function(i) list(kind = "interrupt")
      ),
      abort_fuzz = function() list(kind = "restart")
    ),
    warning = muffle
  )
  elapsed <- proc.time()[["elapsed"]] - started
  gctorture(FALSE)
  after <- get(".Random.seed", envir = globalenv())
  next_draws <- runif(4)
  problems <- character()
  unchanged <- mapply(identical, copies, args)
  if (!all(unchanged)) problems <- c(problems, paste("changed", paste(names(args)[!unchanged], collapse = ",")))
  draws <- if (identical(after, seed)) 0 else stream_draws_made(stream, next_draws)
  if (is.na(draws)) problems <- c(problems, "random state after the call is not a state of the stream")
  message <- NA_character_
  if (outcome$kind == "value") {
    problems <- c(problems, fuzz_shape_problem(case$entry, args, outcome$value))
    if (!is.na(draws) && draws < fuzz_least_draws(case$entry, args, outcome$value)) {
      problems <- c(problems, sprintf("random state not saved (%d draws seen)", draws))
    }
  } else if (outcome$kind == "error") {
    message <- outcome$message
    if (!any(vapply(fuzz_known_messages, grepl, logical(1), x = message))) {
      problems <- c(problems, "unknown message")
    }
  } else if (outcome$kind == "restart" && !isTRUE(case$restarts)) {
    problems <- c(problems, "jumped to a restart")
  } else if (outcome$kind == "interrupt" && !isTRUE(case$interrupts)) {
    problems <- c(problems, "interrupted")
  }
  list(kind = outcome$kind, message = message, elapsed = elapsed, problems = problems)
}

# Uniforms of the reference stream; more than any fuzz call draws (an RSA
# call that gives up after 10000 restarts draws about 100000).
fuzz_stream_length <- 400000

# The compiled energies of native-fuzz.cpp, built once into cache_dir and
# reused by every child process. sourceCpp() rewrites the cache's index even
# when it finds the build there, so the children take turns: a directory
# made atomically serves as the lock (given up after a minute, so that a
# child that died holding it cannot stall the others).
fuzz_compile_energies <- function(file, cache_dir) {
  dir.create(cache_dir, showWarnings = FALSE, recursive = TRUE)
  lock <- file.path(cache_dir, "lock")
  for (k in 1:1200) {
    if (dir.create(lock, showWarnings = FALSE)) break
    Sys.sleep(0.05)
  }
  on.exit(unlink(lock, recursive = TRUE))
  source_native(file, cache_dir)
}

# The test suite's directory, whose helpers the harness uses (samc_args(),
# source_native(), running_children()), seen from this directory.
fuzz_tests_dir <- function(fuzz_dir) {
  normalizePath(file.path(fuzz_dir, "..", "..", "tests", "testthat"))
}

# Starts a child R process on the calls `todo` (indices into the cases that
# fuzz_case_sets[[set]] builds), as a child of this process: it sees the
# child's end at once, and the test can count its children. Under the
# sanitizers the child gets their runtime preloaded, as the parent had it.
fuzz_start <- function(fuzz_dir, todo, cache_dir, set = "all") {
  progress <- tempfile("fuzz-progress")
  writeLines(as.character(todo), paste0(progress, ".todo"))
  preload <- Sys.getenv("VARNHOLT_CHILD_PRELOAD")
  env <- c("current", R_LIBS = paste(normalizePath(.libPaths()), collapse = .Platform$path.sep),
           if (nzchar(preload)) c(LD_PRELOAD = preload))
  process <- processx::process$new(
    file.path(R.home("bin"), "Rscript"),
    c(file.path(fuzz_dir, "worker.R"), fuzz_dir, paste0(progress, ".todo"), progress,
      cache_dir, set, getNamespaceInfo("Varnholt", "path")),
    stdout = paste0(progress, ".out"), stderr = "2>&1", env = env, cleanup = TRUE
  )
  list(process = process, todo = todo, progress = progress, seen = 0L, changed = Sys.time())
}

fuzz_read_progress <- function(progress) {
  if (!file.exists(progress)) return(character())
  readLines(progress, warn = FALSE)
}

# Runs calls 1..n of a case set in `workers` child processes, dealt out in
# turn. A child that dies in a call is recorded as a crash of that call, one
# that stays in one call for hang_limit seconds as a hang (and is killed);
# either way a new child goes on with the next call. The limits only tell a
# call that never ends from a slow one, so they are far beyond what any call
# takes on a loaded machine: a child that has not begun its first call after
# start_limit seconds (loading the package and the compiled energies) is
# reported as one that never started. Returns one row per call, with the
# attribute "most_children": the most child processes of this one that ran
# at once, as the system counts them.
fuzz_run <- function(n, fuzz_dir, cache_dir, workers = 4, hang_limit = 300,
                     start_limit = 600, set = "all") {
  start <- function(todo) fuzz_start(fuzz_dir, todo, cache_dir, set)
  running <- lapply(split(seq_len(n), (seq_len(n) - 1) %% workers), start)
  records <- list()
  failed_calls <- list()
  most_children <- 0L
  finish <- function(w, crashed_at = NULL, why = NULL) {
    lines <- fuzz_read_progress(w$progress)
    done <- grep("^D\t", lines, value = TRUE)
    records[[length(records) + 1]] <<- done
    if (!is.null(crashed_at)) {
      failed_calls[[length(failed_calls) + 1]] <<- c(crashed_at, why,
        paste(utils::tail(readLines(paste0(w$progress, ".out"), warn = FALSE), 20), collapse = "\n"))
    }
  }
  while (length(running) > 0) {
    Sys.sleep(0.2)
    most_children <- max(most_children, running_children())
    still <- list()
    for (w in running) {
      lines <- fuzz_read_progress(w$progress)
      if (length(lines) != w$seen) {
        w$seen <- length(lines)
        w$changed <- Sys.time()
      }
      started <- sub("^S ", "", grep("^S ", lines, value = TRUE))
      finished <- sub("^D\t([0-9]+)\t.*", "\\1", grep("^D\t", lines, value = TRUE))
      open_call <- setdiff(started, finished)
      if ("END" %in% lines) {
        finish(w)
        next
      }
      alive <- w$process$is_alive()
      quiet <- difftime(Sys.time(), w$changed, units = "secs")
      stuck <- quiet > if (length(open_call) > 0) hang_limit else start_limit
      if (alive && !stuck) {
        still[[length(still) + 1]] <- w
        next
      }
      if (alive) w$process$kill()
      Sys.sleep(0.1)
      lines <- fuzz_read_progress(w$progress)
      if ("END" %in% lines) {
        finish(w)
        next
      }
      if (length(open_call) == 0) stop("a fuzz worker ended outside a call: ",
                                       paste(readLines(paste0(w$progress, ".out")), collapse = "\n"))
      at <- as.integer(open_call[1])
      finish(w, at, if (alive) "hang" else "crash")
      rest <- w$todo[seq_along(w$todo) > match(at, w$todo)]
      if (length(rest) > 0) still[[length(still) + 1]] <- start(rest)
    }
    running <- still
  }
  fields <- strsplit(unlist(records), "\t", fixed = TRUE)
  rows <- data.frame(
    index = as.integer(vapply(fields, `[`, "", 2)),
    kind = vapply(fields, `[`, "", 3),
    elapsed = as.numeric(vapply(fields, `[`, "", 4)),
    problems = vapply(fields, function(f) if (length(f) >= 5) f[5] else "", ""),
    message = vapply(fields, function(f) if (length(f) >= 6) f[6] else NA_character_, ""),
    stringsAsFactors = FALSE
  )
  for (f in failed_calls) {
    rows <- rbind(rows, data.frame(index = as.integer(f[1]), kind = f[2], elapsed = NA,
                                   problems = paste(f[2], "\n", f[3]), message = NA_character_))
  }
  rows <- rows[order(rows$index), ]
  attr(rows, "most_children") <- most_children
  rows
}
