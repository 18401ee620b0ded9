# The kinds of energy function samc() runs, in one table that everything
# else reads: the R function, and the five kinds of compiled function, by
# the data they take besides the state.
#   code      the kind's number in the native run
#   pointer   the C++ type of the compiled function's pointer
#   data_type the C++ type of its data argument
#   accepts   what samc() takes as its `data`, and the test of it
energy_kinds <- list(
  R = list(code = 0L),
  none = list(code = 1L, pointer = "fptr_type0", data_type = NA_character_,
              accepts = "NULL", test = is.null),
  vector = list(code = 2L, pointer = "fptr_type1", data_type = "arma::vec",
                accepts = "a numeric vector",
                test = function(x) is.numeric(x) && is.null(dim(x))),
  matrix = list(code = 3L, pointer = "fptr_type2", data_type = "arma::mat",
                accepts = "a numeric matrix",
                test = function(x) is.numeric(x) && is.matrix(x)),
  list = list(code = 4L, pointer = "fptr_type3", data_type = "Rcpp::List",
              accepts = "a list", test = is.list),
  object = list(code = 5L, pointer = "fptr_sexpdata", data_type = "SEXP",
                accepts = "an R object other than NULL",
                test = Negate(is.null))
)

# The kinds of compiled energy, by the name samc_energy(data =) takes.
compiled_kinds <- setdiff(names(energy_kinds), "R")

# The kind's number in the native run: the compiled kinds of functions that
# return a double follow the five of functions that return an R value.
energy_code <- function(energy, kind) {
  code <- energy_kinds[[kind]]$code
  if (kind != "R" && identical(energy$returns, "double")) {
    code <- code + length(compiled_kinds)
  }
  code
}

# Whether the native run may call the energy on several threads at once: a
# compiled function that returns a double and takes no R object as data.
energy_on_threads <- function(energy, kind) {
  kind %in% c("none", "vector", "matrix") &&
    identical(energy$returns, "double")
}
