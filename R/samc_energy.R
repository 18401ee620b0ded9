#' Compile an energy function for SAMC
#'
#' Compiles a C++ energy function with Rcpp, so that [samc()] can call it
#' directly in every iteration instead of having R evaluate an R function.
#' The code is compiled as it is given, with the package's header
#' `varnholt_samc.h` (which brings in Rcpp and RcppArmadillo) included
#' before it; a C++ compiler is needed.
#'
#' The function named `name` takes the state as an `arma::vec`, followed,
#' unless it takes no data, by the data that [samc()] passes on with every
#' call, and returns the energy: a `double`, or an R numeric value (`SEXP`)
#' of one number ([samc()] refuses a value of another length, at `init` or
#' during the run, as it refuses such a value of an R energy). Its
#' signature is one of
#'
#' | `data` | C++ signature | `data` argument of [samc()] |
#' |---|---|---|
#' | `"none"` | `double energy(arma::vec x)` | none |
#' | `"vector"` | `double energy(arma::vec x, arma::vec data)` | a numeric vector |
#' | `"matrix"` | `double energy(arma::vec x, arma::mat data)` | a numeric matrix |
#' | `"list"` | `double energy(arma::vec x, Rcpp::List data)` | a list |
#' | `"object"` | `double energy(arma::vec x, SEXP data)` | any R object |
#'
#' or the same with `SEXP` in place of the first `double`. The kind of data
#' is read from the signature; `data`, when given, must name the same kind.
#' A function that returns a `double` allocates nothing in R when it is
#' called, so a run calls it without any of R's garbage collections, and a
#' population of chains ([samc()]'s `population`) can call it on several
#' threads at once (but for the list and object kinds, whose data are R
#' objects); one that returns `SEXP` allocates its result in R every time.
#' A function of another signature is refused with a message that lists
#' these.
#'
#' A vector or matrix reaches the function as a fresh copy on every call; a
#' list or object is the one that was passed to [samc()], so changes the
#' function makes to it are seen by later calls. The object remembers which
#' kind it holds, and [samc()] refuses `data` of another kind. A function
#' that [samc()] runs on threads must not call R (nor Rcpp functions that
#' do, such as `Rcpp::stop()`; a C++ exception it throws ends the run with
#' its message).
#'
#' The compiled function lives in this R session only: an object saved and
#' loaded again no longer holds it, and [samc()] says so.
#'
#' Several chains (`samc(..., chains = )`, see [samc_chains]) that run in
#' other R sessions under [future::plan()] do not receive the compiled
#' function, whose pointer does not survive the journey: each worker gets
#' the object with its `code`, `data` and `name`, compiles the code again
#' the first time it runs a chain of it, and keeps the result for its later
#' chains. A compiler is then needed on every worker, and the first chain on
#' each one takes the time of a compilation (some seconds) more.
#'
#' @param code C++ source text (one string, or lines that are joined) that
#'   defines the energy function.
#' @param data The kind of data the function takes besides the state; read
#'   from the function's signature when not given.
#' @param name The name of the energy function in `code`.
#' @return An object of class `"samc_energy"`: a list with `pointer`, the
#'   external pointer to the compiled function; `data`, its kind; `name`;
#'   `code`; `value`, an R function that evaluates the compiled energy at a
#'   state (and data); and `returns`, `"double"` or `"SEXP"`.
#' @seealso [samc()]
#' @examples
#' \donttest{
#' quadratic <- samc_energy("
#'   double energy(arma::vec x) { return arma::dot(x, x); }
#' ")
#' quadratic
#' set.seed(1)
#' samc(quadratic, domain = rbind(c(-2, 2), c(-2, 2)), partition = c(0:4, 8),
#'      niter = 20000)
#'
#' # With data: a shifted centre, passed to samc() as a numeric vector.
#' shifted <- samc_energy("
#'   double energy(arma::vec x, arma::vec centre) {
#'     return arma::accu(arma::square(x - centre));
#'   }
#' ")
#' # On R^2, the partition and the step chosen by a pilot.
#' samc(shifted, init = c(0, 0), niter = 20000, data = c(0.5, -0.5))
#' }
#' @export
samc_energy <- function(code, data = c("none", "vector", "matrix", "list",
                                       "object"),
                        name = "energy") {
  if (!is.character(code) || length(code) == 0 || anyNA(code)) {
    abort("`code` must be C++ source text, not ", describe(code), ".")
  }
  code <- paste(code, collapse = "\n")
  given <- !missing(data)
  data <- match_kind(data, given)
  if (!requireNamespace("RcppArmadillo", quietly = TRUE)) {
    abort("samc_energy() needs the package RcppArmadillo to compile `code`.")
  }
  if (!is.character(name) || length(name) != 1 ||
      !grepl("^[A-Za-z_][A-Za-z0-9_]*$", name)) {
    abort("`name` must be the name of a C++ function, not ", describe(name),
          ".")
  }
  if (!grepl(paste0("\\b", name, "\\s*\\("), code, perl = TRUE)) {
    abort("`code` must define the energy function `", name, "` (see `name`).")
  }
  env <- compile_energy(energy_source(code, name))
  made <- env$varnholt_energy_pointer()
  check_signature(made, data, given, name)
  value <- env$varnholt_energy_value
  evaluate <- if (made$data == "none") {
    function(x) value(x, NULL)
  } else {
    function(x, data) value(x, data)
  }
  new_samc_energy(made$pointer, made$data, name = name, code = code,
                  value = evaluate, returns = made$returns)
}

# The signatures samc_energy() takes, one line each.
accepted_signatures <- function(name) {
  params <- vapply(compiled_kinds, function(kind) {
    type <- energy_kinds[[kind]]$data_type
    if (is.na(type)) "arma::vec x" else paste0("arma::vec x, ", type, " data")
  }, character(1))
  sprintf("%s %s(%s)  (data = \"%s\")", rep(c("double", "SEXP"),
          each = length(params)), name, rep(params, 2), compiled_kinds)
}

# Refuses a function of no accepted signature, or of another kind than
# `data` names.
check_signature <- function(made, data, given, name) {
  signatures <- stats::setNames(accepted_signatures(name),
                                rep("*", 2 * length(compiled_kinds)))
  if (is.null(made)) {
    varnholt_abort(c(
      "The energy function {.code {name}} has a signature that samc() cannot call.",
      i = "It must have one of these signatures:", signatures))
  }
  if (given && !identical(made$data, data)) {
    varnholt_abort(c(
      "{.arg data} is {.val {data}}, but the signature of {.code {name}} takes data of kind {.val {made$data}}.",
      i = "The signatures of each kind:", signatures))
  }
}

# The kind named by `data`; the first kind when `data` is left at its
# default (the list of kinds in the signature).
match_kind <- function(data, given) {
  if (!given) return(compiled_kinds[1])
  if (!is.character(data) || length(data) != 1 || !data %in% compiled_kinds) {
    abort("`data` must be one of ",
          paste0("\"", compiled_kinds, "\"", collapse = ", "), ", not ",
          describe(data), ".")
  }
  data
}

# The user's code between the header and two exported functions: one makes
# the external pointer, tagged with the kind its signature shows (NULL for
# a signature samc() cannot call), the other evaluates the energy from R.
# Both compile whatever the signature.
energy_source <- function(code, name) {
  paste(
    "// [[Rcpp::depends(RcppArmadillo)]]",
    "#include <varnholt_samc_energy.h>",
    "",
    code,
    "",
    "// [[Rcpp::export]]",
    "SEXP varnholt_energy_pointer() {",
    sprintf("  return varnholt_energy::pointer_of(&%s);", name),
    "}",
    "",
    "// [[Rcpp::export]]",
    "SEXP varnholt_energy_value(SEXP x, SEXP data) {",
    sprintf("  return varnholt_energy::value_of(&%s, x, data);", name),
    "}",
    sep = "\n"
  )
}

# The package's headers come from the loaded package rather than through
# Rcpp::depends, which looks for the package on .libPaths() only: so the
# code compiles also when the package was loaded from another library or by
# devtools::load_all().
compile_energy <- function(source) {
  env <- new.env(parent = baseenv())
  tryCatch(
    with_package_headers(Rcpp::sourceCpp(code = source, env = env)),
    error = function(e) {
      abort("`code` did not compile (the compiler's messages are above): ",
            conditionMessage(e))
    }
  )
  env
}

# The directory of the public headers of the loaded package: include/ in an
# installed package, inst/include/ in the source tree that
# devtools::load_all() loads.
include_dir <- function() {
  root <- getNamespaceInfo("Varnholt", "path")
  dirs <- file.path(root, c("include", file.path("inst", "include")))
  found <- dirs[dir.exists(dirs)]
  if (length(found) == 0) {
    abort("The package's C++ headers are missing from ", root, ".")
  }
  found[[1]]
}

# Evaluates expr with include_dir() added to the preprocessor flags that
# Rcpp::sourceCpp() passes to the compiler (it adds its own to those set in
# CLINK_CPPFLAGS), and with a library that holds the package on the library
# paths when none of them does: sourceCpp() refuses code whose
# `// [[Rcpp::depends(Varnholt)]]` names a package it cannot find there.
with_package_headers <- function(expr) {
  old <- Sys.getenv("CLINK_CPPFLAGS", unset = NA)
  flag <- paste0("-I\"", include_dir(), "\"")
  Sys.setenv(CLINK_CPPFLAGS = paste(c(flag, if (!is.na(old)) old), collapse = " "))
  on.exit(if (is.na(old)) Sys.unsetenv("CLINK_CPPFLAGS") else
    Sys.setenv(CLINK_CPPFLAGS = old))
  if (!"Varnholt" %in% .packages(all.available = TRUE)) {
    old_paths <- .libPaths()
    .libPaths(c(package_library(), old_paths))
    on.exit(.libPaths(old_paths), add = TRUE)
  }
  expr
}

# A library that holds the loaded package: the one it is installed in, or,
# for a source tree that devtools::load_all() loaded, a stand-in made once a
# session, whose Varnholt has the tree's DESCRIPTION and the index file by
# which R lists a library's packages (the headers come from include_dir()).
package_library <- function() {
  root <- getNamespaceInfo("Varnholt", "path")
  if (file.exists(file.path(root, "Meta", "package.rds"))) return(dirname(root))
  lib <- file.path(tempdir(), "varnholt-source-library")
  meta <- file.path(lib, "Varnholt", "Meta")
  if (!file.exists(file.path(meta, "package.rds"))) {
    dir.create(meta, recursive = TRUE, showWarnings = FALSE)
    description <- read.dcf(file.path(root, "DESCRIPTION"))
    write.dcf(description, file.path(lib, "Varnholt", "DESCRIPTION"))
    saveRDS(list(DESCRIPTION = description[1, ]), file.path(meta, "package.rds"))
  }
  lib
}

new_samc_energy <- function(pointer, data, name = "energy",
                            code = NA_character_, value = NULL,
                            returns = "SEXP") {
  structure(list(pointer = pointer, data = data, name = name, code = code,
                 value = value, returns = returns),
            class = "samc_energy")
}

#' @rdname samc_energy
#' @param x An object of class `"samc_energy"`.
#' @param ... Not used.
#' @export
print.samc_energy <- function(x, ...) {
  cat(sprintf("Compiled SAMC energy `%s` (data = \"%s\"%s)%s\n", x$name,
              x$data, if (identical(x$returns, "double")) ", returns double"
              else "",
              if (is_null_pointer(x$pointer)) ", no longer loaded" else ""))
  invisible(x)
}
