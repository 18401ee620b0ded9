# Native code reports the matrix library's errors and warnings on R's error
# console ("\nerror: <msg>", "\nwarning: <msg>") before acting on them.

# The value of expr and the lines written to R's error console meanwhile.
with_console <- function(expr) {
  value <- NULL
  lines <- utils::capture.output(value <- expr, type = "message")
  list(value = value, console = lines)
}

# expr fails with exactly message, raised as a C++ exception of class kind,
# after printing "error: <message>" on R's error console.
expect_native_error <- function(expr, message, kind) {
  err <- NULL
  lines <- utils::capture.output(
    err <- tryCatch(expr, error = identity),
    type = "message"
  )
  expect_s3_class(err, "error")
  expect_identical(conditionMessage(err), message)
  expect_s3_class(err, kind)
  expect_true(paste0("error: ", message) %in% lines,
              info = paste(lines, collapse = "\n"))
}
