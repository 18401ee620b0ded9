#' Compile an energy function for SAMC
#'
#' Compiles a C++ energy function with Rcpp, so that [samc()] can call it
#' directly in every iteration instead of having R evaluate an R function.
#' The code is compiled as it is given, with the package's header
#' `varnholt_samc.h` (which brings in Rcpp and RcppArmadillo) included
#' before it; a C++ compiler is needed.
#'
#' The function named `name` must return an R numeric value (the energy is
#' the sum of its elements) and take the state as an `arma::vec`, followed,
#' unless `data = "none"`, by the data that [samc()] passes on with every
#' call:
#'
#' | `data` | C++ signature | `data` argument of [samc()] |
#' |---|---|---|
#' | `"none"` | `SEXP energy(arma::vec x)` | none |
#' | `"vector"` | `SEXP energy(arma::vec x, arma::vec data)` | a numeric vector |
#' | `"matrix"` | `SEXP energy(arma::vec x, arma::mat data)` | a numeric matrix |
#' | `"list"` | `SEXP energy(arma::vec x, Rcpp::List data)` | a list |
#' | `"object"` | `SEXP energy(arma::vec x, SEXP data)` | any R object |
#'
#' A vector or matrix reaches the function as a fresh copy on every call; a
#' list or object is the one that was passed to [samc()], so changes the
#' function makes to it are seen by later calls. A function of another
#' signature fails to compile. The object remembers which kind it holds,
#' and [samc()] refuses `data` of another kind.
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
#' @param data The kind of data the function takes besides the state.
#' @param name The name of the energy function in `code`.
#' @return An object of class `"samc_energy"`: a list with `pointer`, the
#'   external pointer to the compiled function; `data`, its kind; `name`;
#'   `code`; and `value`, an R function that evaluates the compiled energy
#'   at a state (and data).
#' @seealso [samc()]
#' @examples
#' \donttest{
#' quadratic <- samc_energy("
#'   SEXP energy(arma::vec x) { return Rcpp::wrap(arma::dot(x, x)); }
#' ")
#' quadratic
#' set.seed(1)
#' samc(quadratic, domain = rbind(c(-2, 2), c(-2, 2)), partition = c(0:4, 8),
#'      niter = 20000)
#'
#' # With data: a shifted centre, passed to samc() as a numeric vector.
#' shifted <- samc_energy("
#'   SEXP energy(arma::vec x, arma::vec centre) {
#'     return Rcpp::wrap(arma::accu(arma::square(x - centre)));
#'   }
#' ", data = "vector")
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
  data <- match_kind(data, !missing(data))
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
  env <- compile_energy(energy_source(code, data, name))
  new_samc_energy(env$varnholt_energy_pointer(), data, name = name,
                  code = code, value = env$varnholt_energy_value)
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
# the external pointer, the other evaluates the energy from R.
energy_source <- function(code, data, name) {
  type <- energy_kinds[[data]]$pointer
  params <- if (data == "none") "arma::vec x" else
    paste0("arma::vec x, ", energy_kinds[[data]]$data_type, " data")
  call <- if (data == "none") "x" else "x, data"
  paste(
    "// [[Rcpp::depends(RcppArmadillo)]]",
    "#include <varnholt_samc.h>",
    "",
    code,
    "",
    "// [[Rcpp::export]]",
    "SEXP varnholt_energy_pointer() {",
    sprintf("  return Rcpp::XPtr<%s>(new %s(&%s));", type, type, name),
    "}",
    "",
    "// [[Rcpp::export]]",
    sprintf("SEXP varnholt_energy_value(%s) {", params),
    sprintf("  return %s(%s);", name, call),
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
                            code = NA_character_, value = NULL) {
  structure(list(pointer = pointer, data = data, name = name, code = code,
                 value = value),
            class = "samc_energy")
}

#' @rdname samc_energy
#' @param x An object of class `"samc_energy"`.
#' @param ... Not used.
#' @export
print.samc_energy <- function(x, ...) {
  cat(sprintf("Compiled SAMC energy `%s` (data = \"%s\")%s\n", x$name, x$data,
              if (is_null_pointer(x$pointer)) ", no longer loaded" else ""))
  invisible(x)
}
