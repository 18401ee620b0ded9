# Test-only C++ files reach the library's native routines: they are compiled
# with Rcpp against the installed headers and linked to the loaded library.
native_env <- new.env()

compile_native <- function(file) {
  if (!is.null(native_env[[file]])) return(native_env[[file]])
  dll <- getLoadedDLLs()[["Varnholt"]][["path"]]
  old <- Sys.getenv("PKG_LIBS", unset = NA)
  Sys.setenv(PKG_LIBS = paste(shQuote(dll), if (!is.na(old)) old))
  on.exit(if (is.na(old)) Sys.unsetenv("PKG_LIBS") else Sys.setenv(PKG_LIBS = old))
  env <- new.env()
  Rcpp::sourceCpp(test_path(file), env = env)
  native_env[[file]] <- env
  env
}
