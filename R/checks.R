# Argument checks shared by the exported functions. Each one stops with a
# message that names the argument, or returns the value in the form the
# caller goes on with.

# A short description of a value for error messages.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (is.atomic(x) && length(x) == 1 && is.null(dim(x))) {
    return(if (is.character(x)) encodeString(x, quote = "\"") else format(x))
  }
  if (is.atomic(x) && is.null(dim(x))) {
    return(sprintf("a %s vector of length %d", typeof(x), length(x)))
  }
  if (is.list(x) && !is.object(x)) {
    return(sprintf("a list of length %d", length(x)))
  }
  if (is.matrix(x)) {
    return(sprintf("a %d x %d %s matrix", nrow(x), ncol(x), typeof(x)))
  }
  paste0("an object of class ", paste(class(x), collapse = "/"))
}

check_number <- function(x, arg, lower = -Inf, upper = Inf,
                         open_lower = FALSE) {
  ok <- is.numeric(x) && length(x) == 1 && is.null(dim(x)) && is.finite(x)
  ok <- ok && (if (open_lower) x > lower else x >= lower) && x <= upper
  if (!ok) {
    range <- if (is.finite(lower) && is.finite(upper)) {
      sprintf(" in %s%s, %s]", if (open_lower) "(" else "[", format(lower),
              format(upper))
    } else if (is.finite(lower)) {
      sprintf(" %s %s", if (open_lower) "above" else "of at least",
              format(lower))
    } else {
      ""
    }
    abort("`", arg, "` must be a single finite number", range, ", not ",
          describe(x), ".")
  }
  as.double(x)
}

check_count <- function(x, arg, lower = 0, upper = .Machine$integer.max) {
  ok <- is.numeric(x) && length(x) == 1 && is.null(dim(x)) && is.finite(x) &&
    x == round(x) && x >= lower && x <= upper
  if (!ok) {
    too_large <- is.numeric(x) && length(x) == 1 && isTRUE(x > upper)
    range <- if (too_large) {
      paste0("from ", lower, " to ", format(upper, scientific = FALSE))
    } else {
      paste0("of at least ", lower)
    }
    abort("`", arg, "` must be a single whole number ", range, ", not ",
          describe(x), ".")
  }
  as.integer(x)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    abort("`", arg, "` must be TRUE or FALSE, not ", describe(x), ".")
  }
  x
}

# A numeric vector of finite values, of length `n` when n is given (a
# single value is then recycled when `recycle` is TRUE).
check_finite_vector <- function(x, arg, n = NULL, recycle = FALSE) {
  if (!is.numeric(x) || !is.null(dim(x)) && length(dim(x)) > 1 &&
      min(dim(x)) > 1) {
    abort("`", arg, "` must be a numeric vector, not ", describe(x), ".")
  }
  x <- as.double(x)
  if (!all(is.finite(x))) {
    abort("`", arg, "` must hold finite numbers only; entry ",
          which(!is.finite(x))[1], " is ", format(x[!is.finite(x)][1]), ".")
  }
  if (!is.null(n)) {
    if (recycle && length(x) == 1) x <- rep(x, n)
    if (length(x) != n) {
      abort("`", arg, "` must have ", n, " entr", if (n == 1) "y" else "ies",
            if (recycle && n != 1) " (or 1)" else "", ", not ", length(x), ".")
    }
  }
  x
}
