# The values the fuzz test puts in place of an argument: of every kind,
# and those that fit an argument's type but not the problem.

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
