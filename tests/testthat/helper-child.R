# Runs the R script `lines` in a child R process with the libraries `libs`
# (and no user or site library beyond them); the script's result is the
# value it saves in the file named `result`. Under the sanitizers the child
# gets their runtime preloaded, as this process had it.
run_in_child <- function(lines, libs = .libPaths()) {
  none <- file.path(tempdir(), "no-such-library")
  result <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf("result <- %s", deparse(result)), lines), script)
  preload <- Sys.getenv("VARNHOLT_CHILD_PRELOAD")
  env <- c(paste0("R_LIBS=", shQuote(paste(libs, collapse = ":"))),
           paste0("R_LIBS_USER=", shQuote(none)), paste0("R_LIBS_SITE=", shQuote(none)),
           if (nzchar(preload)) paste0("LD_PRELOAD=", shQuote(preload)))
  output <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), shQuote(script),
                                     stdout = TRUE, stderr = TRUE, env = env))
  if (!file.exists(result)) stop("the child R process failed:\n", paste(output, collapse = "\n"))
  readRDS(result)
}
