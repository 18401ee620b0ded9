# The R code that loads this package in a child R process the way it is
# loaded here: from the library it is installed in, or, when
# devtools::load_all() loaded the source tree, from that tree (compiled
# already) by pkgload.
load_package_code <- function() {
  path <- getNamespaceInfo("Varnholt", "path")
  if (dir.exists(file.path(path, "Meta"))) {
    sprintf("suppressPackageStartupMessages(library(Varnholt, lib.loc = %s))",
            deparse(dirname(path)))
  } else {
    sprintf(paste("pkgload::load_all(%s, compile = FALSE, export_all = FALSE,",
                  "helpers = FALSE, attach_testthat = FALSE, quiet = TRUE)"),
            deparse(path))
  }
}

# The environment of a child R process: the libraries `libs` and no user or
# site library beyond them; under the sanitizers, their runtime preloaded
# as this process had it.
child_env <- function(libs = .libPaths()) {
  none <- file.path(tempdir(), "no-such-library")
  preload <- Sys.getenv("VARNHOLT_CHILD_PRELOAD")
  c(R_LIBS = paste(normalizePath(libs), collapse = .Platform$path.sep),
    R_LIBS_USER = none, R_LIBS_SITE = none,
    if (nzchar(preload)) c(LD_PRELOAD = preload))
}

# Runs the R script `lines` in a child R process with the libraries `libs`,
# after loading the package as this process has it unless `load_package` is
# FALSE; the script's result is the value it saves in the file named
# `result`.
run_in_child <- function(lines, libs = .libPaths(), load_package = TRUE) {
  result <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf("result <- %s", deparse(result)),
               if (load_package) load_package_code(), lines), script)
  env <- child_env(libs)
  output <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), shQuote(script),
                                     stdout = TRUE, stderr = TRUE,
                                     env = paste0(names(env), "=", shQuote(env))))
  if (!file.exists(result)) stop("the child R process failed:\n", paste(output, collapse = "\n"))
  readRDS(result)
}

# This process's libraries with the package taken out: a library that holds
# it beside other packages (as R CMD check's does, of links to every package
# the check needs) is replaced by one of links to those others, and one that
# holds it alone is left out.
libraries_without_package <- function(libs = .libPaths()) {
  unlist(lapply(libs, function(lib) {
    if (!dir.exists(file.path(lib, "Varnholt"))) return(lib)
    others <- setdiff(list.files(lib), "Varnholt")
    if (length(others) == 0) return(NULL)
    copy <- tempfile("library")
    dir.create(copy)
    file.symlink(normalizePath(file.path(lib, others)), file.path(copy, others))
    copy
  }))
}

# Waits until the child's output holds `line`, for at most `patience`
# seconds (a bound far beyond any run that was stopped, not a speed test);
# fails at once, with the child's output, when the child has ended.
wait_for_line <- function(child, out, line, patience = 300) {
  has_line <- function() file.exists(out) && line %in% trimws(readLines(out, warn = FALSE))
  for (k in seq_len(patience * 10)) {
    if (has_line()) return(TRUE)
    if (!child$is_alive()) {
      if (has_line()) return(TRUE)
      stop(sprintf("the child R process ended (exit status %s) before it printed \"%s\":\n%s",
                   child$get_exit_status(), line, paste(readLines(out, warn = FALSE), collapse = "\n")),
           call. = FALSE)
    }
    Sys.sleep(0.1)
  }
  FALSE
}

# The state of process `pid` ("R" running, "S" sleeping, "Z" ended and not
# yet reaped, ...), from /proc; NA when there is no such process.
process_state <- function(pid) {
  line <- suppressWarnings(tryCatch(readLines(sprintf("/proc/%d/stat", pid), n = 1L),
                                    error = function(e) NA_character_))
  if (length(line) == 0 || is.na(line)) return(NA_character_)
  strsplit(sub("^.*\\) ", "", line), " ", fixed = TRUE)[[1]][1]
}

# Polls, every tenth of a second for at most `patience` seconds (a bound far
# beyond what the condition needs, not a speed test), until `condition()`.
eventually <- function(condition, patience = 60) {
  for (k in seq_len(patience * 10)) {
    if (condition()) return(TRUE)
    Sys.sleep(0.1)
  }
  condition()
}
