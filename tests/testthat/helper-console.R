# Native code reports the matrix library's errors and warnings on R's error
# console ("\nerror: <msg>", "\nwarning: <msg>") before acting on them.

# The value of expr and the lines written to R's error console meanwhile.
with_console <- function(expr) {
  value <- NULL
  lines <- utils::capture.output(value <- expr, type = "message")
  list(value = value, console = lines)
}

# The error expr raises (it must raise one), with what it printed on R's
# error console meanwhile: the lines as written (console), the same joined
# into one text (printed), and those of the form "error: <msg>" (errors).
caught_error <- function(expr) {
  err <- NULL
  lines <- utils::capture.output(
    err <- tryCatch(expr, error = identity),
    type = "message"
  )
  expect_s3_class(err, "error")
  list(condition = err, message = conditionMessage(err), class = class(err),
       console = lines, printed = paste(lines, collapse = "\n"),
       errors = grep("^error: ", lines, value = TRUE))
}

# expr fails with exactly message, raised as a C++ exception of class kind,
# after printing "error: <message>" on R's error console.
expect_native_error <- function(expr, message, kind) {
  err <- caught_error(expr)
  expect_identical(err$message, message)
  expect_s3_class(err$condition, kind)
  expect_true(paste0("error: ", message) %in% err$console,
              info = paste(err$console, collapse = "\n"))
}
