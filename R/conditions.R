# The conditions the package raises. Every error has the classes
# "varnholt_error" and "varnholt_<kind>_error", every warning
# "varnholt_warning" and "varnholt_<kind>_warning", so that callers can catch
# a kind of failure with tryCatch() or withCallingHandlers(). The kinds:
#   argument    an argument the function cannot take
#   energy      the energy function failed or returned something unusable
#   numerical   a computation that failed or cannot be trusted
#   convergence a run or a fit that did not settle
#
# `message` is cli inline markup ("{.arg x} must be ..."), interpolated in
# the caller's frame; its elements after the first are bullets, named as
# rlang names them ("i", "x", "*"). `...` adds fields to the condition.
#
# The text is formatted here, once, rather than by cli_abort(): cli_abort()
# leaves the formatting to the time the message is read and then wraps it at
# the width of the console, so that the same condition would have a
# different message in every terminal.

varnholt_abort <- function(message, kind = "argument", ...,
                           call = NULL, .envir = parent.frame()) {
  rlang::abort(format_markup(message, .envir),
               class = varnholt_classes(kind, "error"), ..., call = call)
}

# `class` goes in front of the package's classes (the convergence warnings
# keep their older class "samc_convergence_warning" this way).
varnholt_warn <- function(message, kind = "convergence", ..., class = NULL,
                          .envir = parent.frame()) {
  rlang::warn(format_markup(message, .envir),
              class = c(class, varnholt_classes(kind, "warning")), ...)
}

format_markup <- function(message, envir) {
  text <- vapply(message, cli::format_inline, character(1), .envir = envir,
                 USE.NAMES = FALSE)
  names(text) <- names(message)
  text
}

varnholt_classes <- function(kind, type) {
  c(paste0("varnholt_", kind, "_", type), paste0("varnholt_", type))
}

# Plain text joined as it stands (no markup); the shared argument checks
# build their messages this way.
abort <- function(..., kind = "argument") {
  rlang::abort(paste0(...), class = varnholt_classes(kind, "error"),
               call = NULL)
}

# Evaluates expr, a call of a native routine or of another package. An
# error it raises is signalled again as the same condition, with its
# message, call and classes (the C++ exception's among them), and the
# package's classes in front: those of `kind`, a kind or a function that
# returns the kind of the error it is given. An error that already has the
# package's classes passes unchanged.
with_error_kind <- function(expr, kind) {
  tryCatch(expr, error = function(e) {
    if (!inherits(e, "varnholt_error")) {
      if (is.function(kind)) kind <- kind(e)
      class(e) <- unique(c(varnholt_classes(kind, "error"), class(e)))
    }
    stop(e)
  })
}
