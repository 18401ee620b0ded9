square <- rbind(c(-2, 2), c(-2, 2))

test_that("samc_energy() checks its arguments before compiling", {
  cases <- list(
    list(list(code = 42), "`code` must be C++ source text, not 42."),
    list(list(code = "SEXP energy(arma::vec x);", data = "array"),
         "`data` must be one of \"none\", \"vector\", \"matrix\", \"list\", \"object\", not \"array\"."),
    list(list(code = "SEXP energy(arma::vec x);", name = "energy); system(\"ls\""),
         "`name` must be the name of a C++ function, not \"energy); system(\\\"ls\\\"\"."),
    list(list(code = "SEXP cost(arma::vec x) { return Rcpp::wrap(0.0); }"),
         "`code` must define the energy function `energy` (see `name`).")
  )
  for (case in cases) {
    expect_error(do.call(samc_energy, case[[1]]), case[[2]], fixed = TRUE)
  }
})

# Energies of every kind from the test-only native file, wrapped as
# samc_energy() wraps its own; each is sum(x^2) + 1 with the data below.
energies <- compile_native("native-energies.cpp")
shift_data <- list(
  none = NULL,
  vector = c(1, 5),
  matrix = matrix(c(1, 5, 5, 5), 2),
  list = list(shift = 1, count = 0),
  object = list2env(list(shift = 1, count = 0))
)
native_kind <- c(none = "type0", vector = "type1", matrix = "type2",
                 list = "type3", object = "sexpdata")

wrapped_energy <- function(kind) {
  shift <- if (kind == "none") 0 else 1
  Varnholt:::new_samc_energy(
    energies$compiled_energy(native_kind[[kind]]), kind,
    value = function(x, data) sum(x^2) + shift)
}

test_that("samc() calls the entry point of the energy's kind", {
  for (kind in names(native_kind)) {
    offset <- if (kind == "none") 0 else 1
    set.seed(31)
    interpreted <- samc(function(x) sum(x^2) + offset, square, 0:10,
                        niter = 300)
    set.seed(31)
    compiled <- samc(wrapped_energy(kind), square, 0:10, niter = 300,
                     data = shift_data[[kind]])
    expect_identical(compiled$samples, interpreted$samples, info = kind)
    expect_identical(compiled$theta, interpreted$theta, info = kind)
    expect_identical(compiled$kind, kind)
    expect_output(print(compiled),
                  sprintf("10 cells (compiled energy, data = \"%s\")", kind),
                  fixed = TRUE)
  }
  # The list and the object are the caller's: the function's counter ran
  # once per iteration and once at the start.
  expect_identical(shift_data$object$count, 301)
})

test_that("samc() refuses data that do not fit the compiled energy", {
  cases <- list(
    list("none", 1, "`data` must be NULL: `energy` was compiled to take no data (data = \"none\")."),
    list("vector", NULL, "`data` must be a numeric vector, as `energy` was compiled to take (data = \"vector\"), not NULL."),
    list("vector", list(1, 5), "`data` must be a numeric vector, as `energy` was compiled to take (data = \"vector\"), not a list of length 2."),
    list("vector", matrix(1, 2, 2), "`data` must be a numeric vector, as `energy` was compiled to take (data = \"vector\"), not a 2 x 2 double matrix."),
    list("matrix", c(1, 5), "`data` must be a numeric matrix, as `energy` was compiled to take (data = \"matrix\"), not a double vector of length 2."),
    list("list", c(1, 5), "`data` must be a list, as `energy` was compiled to take (data = \"list\"), not a double vector of length 2."),
    list("object", NULL, "`data` must be an R object other than NULL, as `energy` was compiled to take (data = \"object\"), not NULL.")
  )
  for (case in cases) {
    expect_error(samc(wrapped_energy(case[[1]]), square, 0:10, niter = 10,
                      data = case[[2]]),
                 case[[3]], fixed = TRUE)
  }
})

test_that("a compiled energy that no longer exists is refused", {
  gone <- Varnholt:::new_samc_energy(energies$null_energy_pointer(), "none",
                                     value = function(x) 0)
  expect_error(samc(gone, square, 0:10, niter = 10),
               "`energy` holds a compiled function that no longer exists",
               fixed = TRUE)
  expect_output(print(gone), "no longer loaded", fixed = TRUE)
})

test_that("samc_energy() compiles an energy that samc() runs", {
  skip_on_cran()
  shifted <- samc_energy(c(
    "SEXP cost(arma::vec x, arma::vec centre) {",
    "  return Rcpp::wrap(arma::accu(arma::square(x - centre)));",
    "}"
  ), data = "vector", name = "cost")
  expect_s3_class(shifted, "samc_energy")
  expect_identical(shifted$data, "vector")
  expect_output(print(shifted), "Compiled SAMC energy `cost` (data = \"vector\")", fixed = TRUE)
  expect_identical(shifted$value(c(1, 2), c(0.5, 0)), 4.25)

  centre <- c(0.5, -0.5)
  set.seed(32)
  compiled <- samc(shifted, square, 0:13, niter = 500, data = centre)
  set.seed(32)
  interpreted <- samc(function(x) sum((x - centre)^2), square, 0:13,
                      niter = 500)
  expect_identical(compiled$samples, interpreted$samples)
  expect_identical(compiled$frequency, interpreted$frequency)

  # The compiled energy is checked at the start like an R one.
  expect_error(samc(shifted, square, 1:13, niter = 10, data = centre),
               "`init` has energy 0.5, outside the partition [1, 13]",
               fixed = TRUE)
  expect_error(samc(shifted, square, 0:13, niter = 10),
               "`data` must be a numeric vector", fixed = TRUE)
})

test_that("samc_energy() reads the kind from a signature that returns double", {
  skip_on_cran()
  shifted <- samc_energy(c(
    "double cost(arma::vec x, arma::vec centre) {",
    "  return arma::accu(arma::square(x - centre));",
    "}"
  ), name = "cost")
  expect_identical(shifted[c("data", "returns")], list(data = "vector", returns = "double"))
  expect_output(print(shifted), "(data = \"vector\", returns double)", fixed = TRUE)
  expect_identical(shifted$value(c(1, 2), c(0.5, 0)), 4.25)
  centre <- c(0.5, -0.5)
  set.seed(33)
  compiled <- samc(shifted, square, 0:13, niter = 500, data = centre)
  set.seed(33)
  interpreted <- samc(function(x) sum((x - centre)^2), square, 0:13, niter = 500)
  expect_identical(compiled$samples, interpreted$samples)
  expect_identical(compiled$theta, interpreted$theta)
})

test_that("a signature samc() cannot call, or of another kind than `data`, is refused with the accepted ones", {
  skip_on_cran()
  cases <- list(
    list(list("double energy(const arma::vec& x) { return x[0]; }"),
         "The energy function `energy` has a signature that samc() cannot call."),
    list(list("SEXP energy(arma::vec x) { return Rcpp::wrap(0.0); }", data = "matrix"),
         "`data` is \"matrix\", but the signature of `energy` takes data of kind \"none\".")
  )
  for (case in cases) {
    err <- expect_error(do.call(samc_energy, case[[1]]), case[[2]], fixed = TRUE)
    expect_s3_class(err, "varnholt_argument_error")
    expect_match(conditionMessage(err), "double energy(arma::vec x, arma::mat data)  (data = \"matrix\")", fixed = TRUE)
    expect_match(conditionMessage(err), "SEXP energy(arma::vec x, SEXP data)  (data = \"object\")", fixed = TRUE)
  }
})

test_that("samc_energy() compiles with the package loaded from a library off .libPaths()", {
  skip_on_cran()
  skip_on_os("windows")
  root <- getNamespaceInfo("Varnholt", "path")
  skip_if_not(dir.exists(file.path(root, "Meta")), "the package is not an installed one")
  lib <- tempfile("library")
  dir.create(lib)
  file.copy(normalizePath(root), lib, recursive = TRUE)
  res <- run_in_child(libs = libraries_without_package(), load_package = FALSE, c(
    "on_lib_paths <- 'Varnholt' %in% .packages(all.available = TRUE)",
    sprintf("library(Varnholt, lib.loc = %s)", deparse(lib)),
    "quadratic <- samc_energy('SEXP energy(arma::vec x) { return Rcpp::wrap(arma::dot(x, x)); }')",
    "set.seed(1)",
    "fit <- samc(quadratic, domain = rbind(c(-2, 2), c(-2, 2)), partition = 0:8, niter = 200)",
    "saveRDS(list(on_lib_paths = on_lib_paths, value = quadratic$value(c(1, 2)),",
    "             visits = sum(fit$frequency)), result)"
  ))
  expect_false(res$on_lib_paths)
  expect_identical(res$value, 5)
  expect_identical(res$visits, 200)
})

test_that("the kinds samc_energy() lists are the kinds samc() runs", {
  expect_identical(eval(formals(samc_energy)$data), Varnholt:::compiled_kinds)
  expect_setequal(names(Varnholt:::energy_kinds), c("R", Varnholt:::compiled_kinds))
})

test_that("samc() refuses a compiled energy's R value that is not one number, at init and in the run", {
  data_kinds <- c(type0 = "none", type1 = "vector", type2 = "matrix",
                  type3 = "list", sexpdata = "object")
  # Its value at init, as samc_energy()'s wrapper gives it, is the
  # function's own; the run calls the function through its pointer.
  late <- function(kind) {
    Varnholt:::new_samc_energy(energies$late_energy(kind), data_kinds[[kind]],
                               value = function(x, data = NULL) energies$late_value_at(x))
  }
  box <- rbind(c(-2, 2), c(-2, 2))
  run <- function(kind, ...) {
    samc(late(kind), box, 0:4, niter = 50, init = c(0, 0),
         data = kind_data(kind, 2), progress = FALSE, ...)
  }
  # One call at init and one at the start of the run come before the
  # iterations: the (before - 1)-th iteration is the first to meet the value.
  cases <- list(
    list(kind = "type0", before = 12, length = 2, where = "at iteration 11"),
    list(kind = "type0", before = 12, length = 0, where = "at iteration 11"),
    list(kind = "type1", before = 30, length = 3, where = "at iteration 29"),
    list(kind = "type2", before = 1, length = 0, where = "at the start of the run"),
    list(kind = "type3", before = 12, length = 2, where = "at iteration 11"),
    list(kind = "sexpdata", before = 12, length = 0, where = "at iteration 11")
  )
  for (case in cases) {
    label <- paste(case$kind, case$length)
    energies$schedule_late_values(case$before, case$length)
    set.seed(5)
    cnd <- expect_error(run(case$kind), class = "varnholt_energy_error", label = label)
    expect_match(conditionMessage(cnd), paste0(
      "^`energy` failed ", case$where, " in the state \\(x1 = .*\\): `energy` must ",
      "return one number, but returned a double vector of length ", case$length),
      label = label)
    # The run so far comes with the error, as for an R energy.
    completed <- max(case$before - 2, 0)
    if (completed == 0) {
      expect_null(cnd$run, label = label)
    } else {
      expect_equal(cnd$run$niter, completed, label = label)
    }
  }
  # The chains of a population, and the value at init.
  energies$schedule_late_values(12, 2)
  set.seed(5)
  expect_error(run("type3", population = 2),
               "^`energy` failed at iteration [0-9]+ in the state .*: `energy` must return one number",
               class = "varnholt_energy_error")
  for (kind in c("type0", "sexpdata")) {
    energies$schedule_late_values(0, 2)
    expect_error(run(kind), paste("`energy` must return one number, but returned a double",
                                  "vector of length 2 at `init` (x1 = 0, x2 = 0)."),
                 fixed = TRUE, class = "varnholt_energy_error", label = kind)
  }
})
