# Other packages' code calls the library's routines through the public
# headers: a sourceCpp() file with Rcpp::depends(Varnholt), and a package
# with LinkingTo: Varnholt, neither linked against the package's library.

# Whether Varnholt is loaded from an installed copy, where Rcpp::depends and
# R CMD INSTALL find its headers; not so under devtools::load_all().
installed_varnholt <- function() {
  "Varnholt" %in% .packages(all.available = TRUE) &&
    file.exists(file.path(find.package("Varnholt"), "include", "varnholt_grid.h"))
}

# Compiles native-user.cpp as a user would. Under devtools::load_all() the
# loaded source tree's headers are given directly in place of
# Rcpp::depends(Varnholt), which finds installed packages only.
compile_as_user <- function(cache_dir = tempfile("user-code")) {
  env <- new.env()
  file <- test_path("native-user.cpp")
  if (installed_varnholt()) {
    Rcpp::sourceCpp(file, env = env, cacheDir = cache_dir)
  } else {
    code <- sub("RcppArmadillo, Varnholt", "RcppArmadillo", readLines(file), fixed = TRUE)
    Varnholt:::with_package_headers(
      Rcpp::sourceCpp(code = paste(code, collapse = "\n"), env = env, cacheDir = cache_dir))
  }
  env
}

test_that("a user's sourceCpp() file gets the results of the R routines and known values", {
  user <- compile_as_user()
  x <- c(1, 3, 2, -4)
  X <- matrix(c(1, 2, 3, 6, 0, 1), 2)
  expect_identical(user$user_rescale_colvec(x), refine_cols(x))
  expect_identical(user$user_rescale_hori2(X), refine_rows(X))
  expect_identical(user$user_get_gridvec(0, 1, 5), matrix(c(0, 0.25, 0.5, 0.75, 1)))
  expect_identical(user$user_get_gridvec(2, 7, 1), matrix(7))
  G <- rbind(c(1, 2), c(3, 4))
  lookups <- list(list(point = c(0.5, 0.5), value = 2.5), list(point = c(0, 1), value = 2),
                  list(point = c(1, 1), value = 4))
  for (l in lookups) {
    expect_equal(user$user_evalcsamc_g2(G, c(0, 1), c(0, 1), l$point), l$value,
                 info = toString(l$point))
  }
  cells <- list(list(value = 0, cell = 0L), list(value = 1, cell = 0L), list(value = 1.5, cell = 1L))
  for (k in cells) {
    expect_identical(user$user_find_location(k$value, c(0, 1, 2)), k$cell, info = k$value)
  }
})

test_that("a failure inside a routine reaches the user's code as the routine's error", {
  user <- compile_as_user()
  oob <- "Mat::operator(): index out of bounds"
  expect_native_error(user$user_find_location(2.1, c(0, 1, 2)), oob, "std::out_of_range")
  expect_native_error(user$user_evalcsamc_g2(diag(2), c(0, 1), c(0, 1), c(2, 0)), oob,
                      "std::out_of_range")
})

test_that("code compiled with another Armadillo layout is refused at every call", {
  old <- Sys.getenv("PKG_CPPFLAGS", unset = NA)
  Sys.setenv(PKG_CPPFLAGS = "-DARMA_64BIT_WORD")
  user <- tryCatch(compile_as_user(), finally = {
    if (is.na(old)) Sys.unsetenv("PKG_CPPFLAGS") else Sys.setenv(PKG_CPPFLAGS = old)
  })
  refusal <- "built with Armadillo [0-9.]+ \\(index 4 bytes.*compiled with Armadillo [0-9.]+ \\(index 8 bytes"
  expect_error(user$user_rescale_colvec(c(1, 2)), refusal)
  expect_error(user$user_rescale_colvec(c(1, 2)), refusal)
  expect_error(user$user_get_gridvec(0, 1, 3), refusal)
})

test_that("a package with LinkingTo: Varnholt builds and calls a routine in a fresh R process", {
  skip_if_not(installed_varnholt(), "Varnholt is not installed where R CMD INSTALL finds it")
  source <- file.path(tempfile("caller"), "varnholtcaller")
  dir.create(dirname(source))
  file.copy(test_path("fixtures", "varnholtcaller"), dirname(source), recursive = TRUE)
  dir.create(file.path(source, "R"))
  Rcpp::compileAttributes(source)
  lib <- tempfile("caller-lib")
  dir.create(lib)
  libs <- c(lib, .libPaths())
  output <- suppressWarnings(system2(
    file.path(R.home("bin"), "R"),
    c("CMD", "INSTALL", "--no-test-load", paste0("--library=", shQuote(lib)), shQuote(source)),
    stdout = TRUE, stderr = TRUE,
    env = c(paste0("R_LIBS=", shQuote(paste(libs, collapse = ":"))), "R_TESTS=")))
  expect_true(dir.exists(file.path(lib, "varnholtcaller")), info = paste(output, collapse = "\n"))
  refined <- run_in_child(c(
    "refined <- varnholtcaller::midpoints(c(1, 3, 2))",
    "saveRDS(list(refined = refined, loaded = isNamespaceLoaded('Varnholt')), result)"
  ), libs = libs)
  expect_identical(refined$refined, refine_cols(c(1, 3, 2)))
  expect_true(refined$loaded)
})
