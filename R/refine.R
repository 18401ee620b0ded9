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
refine_rows <- function(x) {
  x <- as_refinable(x, "row")
  if (ncol(x) == 0) {
    abort("`x` must have at least one column to refine its rows.")
  }
  # The routine fails only on a refined matrix too large to hold.
  out <- with_error_kind(
    .Call("_Varnholt_rescale_hori2", x, PACKAGE = "Varnholt"), "argument")
  if (!is.null(rownames(x))) rownames(out) <- rownames(x)
  out
}

#' @rdname refine_rows
#' @export
refine_cols <- function(x) {
  x <- as_refinable(x, "column")
  if (nrow(x) == 0) {
    abort("`x` must have at least one row to refine its columns.")
  }
  out <- with_error_kind(
    .Call("_Varnholt_rescale_vert2", x, PACKAGE = "Varnholt"), "argument")
  if (!is.null(colnames(x))) colnames(out) <- colnames(x)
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
