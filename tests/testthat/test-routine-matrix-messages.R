# The package raises some of the matrix library's failures itself, in the
# words of varnholt_matrix_messages.h. Here the same failures are provoked
# in the installed library: a text stated as shared must be the library's
# word for word, and one stated as the package's own must differ (so that
# the package has to go on raising it itself). An upgrade of the library
# that changes either fails here, by name.
messages <- compile_native("native-matrix-messages.cpp")

shared_with_library <- c(
  index_out_of_bounds = TRUE,
  min_of_empty = TRUE,
  incompatible_dimensions = TRUE,
  # The library says "matrix is singular".
  inverse_singular = FALSE,
  # The library adds advice on its 64-bit indices.
  init_too_large = FALSE,
  # The library says "rows in given matrices".
  solve_rows_differ = FALSE
)

test_that("the package's texts of the matrix library's failures", {
  failures <- messages$matrix_library_failures()
  expect_setequal(failures$name, names(shared_with_library))
  for (k in seq_len(nrow(failures))) {
    name <- failures$name[k]
    expect_true(nzchar(failures$library[k]), label = paste(name, "fails in the library"))
    expect_identical(failures$package[k] == failures$library[k], shared_with_library[[name]],
                     label = sprintf("%s: package \"%s\", library \"%s\"", name,
                                     failures$package[k], failures$library[k]))
  }
})

test_that("the package words a singular system's warning as the library does not", {
  printed <- utils::capture.output(messages$solve_exactly_singular(), type = "message")
  library_warning <- sub("^warning: ", "", printed[nzchar(printed)])
  expect_length(library_warning, 1)
  # The library says "system is singular".
  expect_false(identical(library_warning, messages$package_singular_warning()))
  expect_identical(messages$package_singular_warning(),
                   "solve(): system seems singular; attempting approx solution")
})
