# Test-only C++ files reach the library's native routines: they are compiled
# with Rcpp against the headers of the loaded package and linked to its
# loaded library, however it was loaded (installed, or by
# devtools::load_all()).
native_env <- new.env()

# Compiles and loads the C++ file, linked against the loaded library; the
# build goes to cache_dir when one is given.
source_native <- function(file, cache_dir = tempdir()) {
  dll <- getLoadedDLLs()[["Varnholt"]][["path"]]
  old <- Sys.getenv("PKG_LIBS", unset = NA)
  Sys.setenv(PKG_LIBS = paste(shQuote(dll), if (!is.na(old)) old))
  on.exit(if (is.na(old)) Sys.unsetenv("PKG_LIBS") else Sys.setenv(PKG_LIBS = old))
  env <- new.env()
  Varnholt:::with_package_headers(Rcpp::sourceCpp(file, env = env, cacheDir = cache_dir))
  env
}

compile_native <- function(file) {
  if (is.null(native_env[[file]])) native_env[[file]] <- source_native(test_path(file))
  native_env[[file]]
}
