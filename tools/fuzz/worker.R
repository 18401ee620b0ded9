# A child R process of the fuzz test: makes the calls of a case set whose
# indices the todo file lists and writes "S <i>" before and "D <i> ..." after
# each call to the progress file, so that the parent learns which call a
# crash or a hang happened in. Arguments: the harness's directory, todo file,
# progress file, cache directory for the compiled energies, name of the case
# set (fuzz_case_sets), directory of the package the parent loaded.
args <- commandArgs(trailingOnly = TRUE)
fuzz_dir <- args[[1]]
todo <- as.integer(readLines(args[[2]]))
progress <- file(args[[3]], open = "a")
cache_dir <- args[[4]]
set <- args[[5]]
package_dir <- args[[6]]

# The package the parent tests: an installed one from its library, a source
# tree as devtools::load_all() loaded it in the parent (built already).
if (dir.exists(file.path(package_dir, "Meta"))) {
  suppressMessages(library(Varnholt, lib.loc = dirname(package_dir)))
} else {
  pkgload::load_all(package_dir, compile = FALSE, export_all = FALSE, helpers = FALSE,
                    quiet = TRUE)
}
harness_dir <- fuzz_dir
source(file.path(fuzz_dir, "harness.R"))
source(file.path(fuzz_tests_dir(fuzz_dir), "helper-routine-samc.R"))
source(file.path(fuzz_tests_dir(fuzz_dir), "helper-native.R"))
energies <- fuzz_compile_energies(file.path(fuzz_dir, "native-fuzz.cpp"), cache_dir)
# Only this child's calls are kept: every other object on R's heap slows the
# calls made under gctorture, each of whose allocations runs a full
# collection.
cases <- fuzz_case_sets[[set]](energies)[todo]

set.seed(20261222)
seed <- .Random.seed
stream <- runif(fuzz_stream_length)

one_line <- function(x) gsub("[\t\n\r]+", " ", x)
for (k in seq_along(todo)) {
  i <- todo[k]
  writeLines(paste("S", i), progress)
  flush(progress)
  r <- fuzz_check(cases[[k]], seed, stream)
  writeLines(paste("D", i, r$kind, sprintf("%.3f", r$elapsed),
                   one_line(paste(r$problems, collapse = "; ")),
                   one_line(r$message), sep = "\t"), progress)
  flush(progress)
}
writeLines("END", progress)
close(progress)
