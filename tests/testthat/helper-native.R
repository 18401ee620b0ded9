# Test-only C++ files are compiled with Rcpp against the headers of the
# loaded package, however it was loaded (installed, or by
# devtools::load_all()), and reach the library's routines through those
# headers, as other packages' code does: the routines are fetched from R at
# their first call, so nothing is linked against the package's library.
native_env <- new.env()

# Compiles and loads the C++ file; the build goes to cache_dir. With
# link = TRUE the file is also linked against the loaded library by path:
# only for a file that calls internal functions no header offers.
source_native <- function(file, cache_dir = tempdir(), link = FALSE) {
  if (link) {
    dll <- getLoadedDLLs()[["Varnholt"]][["path"]]
    old <- Sys.getenv("PKG_LIBS", unset = NA)
    Sys.setenv(PKG_LIBS = paste(shQuote(dll), if (!is.na(old)) old))
    on.exit(if (is.na(old)) Sys.unsetenv("PKG_LIBS") else Sys.setenv(PKG_LIBS = old))
  }
  env <- new.env()
  Varnholt:::with_package_headers(Rcpp::sourceCpp(file, env = env, cacheDir = cache_dir))
  env
}

compile_native <- function(file, link = FALSE) {
  if (is.null(native_env[[file]])) {
    native_env[[file]] <- source_native(test_path(file), link = link)
  }
  native_env[[file]]
}
