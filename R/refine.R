#' Midpoint refinement of a matrix
#'
#' `refine_rows()` inserts, between every two neighbouring entries of each
#' row, their mean: an `r` by `c` matrix becomes `r` by `2c - 1`.
#' `refine_cols()` does the same down each column: `r` by `c` becomes
#' `2r - 1` by `c`. The original entries keep their order and values; the
#' refined direction holds them at its odd positions.
#'
#' Names along the direction that is refined no longer fit and are dropped;
#' names along the other direction are kept.
#'
#' @param x A numeric (or logical) matrix, or a vector, which
#'   `refine_rows()` takes as one row and `refine_cols()` as one column.
#'   The refined direction must have at least one entry.
#' @return A numeric matrix.
#' @examples
#' x <- rbind(a = c(1, 3), b = c(2, 6))
#' refine_rows(x)
#' refine_cols(x)
#' refine_rows(c(0, 1, 4))
#' @export
refine_rows <- function(x) refine(x, refinements$rows)

#' @rdname refine_rows
#' @export
refine_cols <- function(x) refine(x, refinements$columns)

# What differs between the two directions: how a vector is taken, the extent
# that must not be empty, the routine, and the dimension whose names are
# kept.
refinements <- list(
  rows = list(
    vector_as = "row", extent = ncol, kept = 1L,
    routine = function(x) {
      .Call("_Varnholt_rescale_hori2", x, PACKAGE = "Varnholt")
    },
    empty = "`x` must have at least one column to refine its rows."
  ),
  columns = list(
    vector_as = "column", extent = nrow, kept = 2L,
    routine = function(x) {
      .Call("_Varnholt_rescale_vert2", x, PACKAGE = "Varnholt")
    },
    empty = "`x` must have at least one row to refine its columns."
  )
)

refine <- function(x, how) {
  x <- as_refinable(x, how$vector_as)
  if (how$extent(x) == 0) abort(how$empty)
  # The routine fails only on a refined matrix too large to hold.
  out <- with_error_kind(how$routine(x), "argument")
  names <- dimnames(x)[[how$kept]]
  if (!is.null(names)) {
    dimnames(out) <- replace(list(NULL, NULL), how$kept, list(names))
  }
  out
}

as_refinable <- function(x, vector_as) {
  if (!(is.numeric(x) || is.logical(x)) ||
      !is.null(dim(x)) && length(dim(x)) != 2) {
    abort("`x` must be a numeric matrix or vector, not ", describe(x), ".")
  }
  if (is.null(dim(x))) {
    x <- if (vector_as == "row") matrix(x, nrow = 1) else matrix(x, ncol = 1)
  }
  # The routine reads a double matrix in place and coerces any other in one
  # step; storage.mode<- would copy even a double one.
  x
}
