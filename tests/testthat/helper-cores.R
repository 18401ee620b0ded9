# The number of cores a test may keep busy with child processes or threads,
# at most `wanted`: VARNHOLT_TEST_CORES when it is set, all of this machine's
# otherwise, and never more than two under R CMD check (which sets
# _R_CHECK_PACKAGE_NAME_, and with --as-cran _R_CHECK_LIMIT_CORES_, as
# CRAN allows two cores to a check).
test_cores <- function(wanted = Inf) {
  given <- Sys.getenv("VARNHOLT_TEST_CORES")
  cores <- if (nzchar(given)) suppressWarnings(as.integer(given)) else parallel::detectCores()
  if (is.na(cores) || cores < 1) {
    stop("VARNHOLT_TEST_CORES must be a positive whole number, not \"", given, "\"")
  }
  if (under_check_core_limit()) cores <- min(cores, 2L)
  as.integer(max(1, min(cores, wanted)))
}

under_check_core_limit <- function() {
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
  (nzchar(limit) && !identical(tolower(limit), "false")) ||
    nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_"))
}

# The child processes of this R process that are running now (not those
# that ended and wait to be reaped), from /proc; NA where there is none.
running_children <- function() {
  if (!dir.exists("/proc/self")) return(NA_integer_)
  stats <- Sys.glob("/proc/[0-9]*/stat")
  fields <- vapply(stats, function(f) {
    # A process may end between the listing and the reading.
    line <- suppressWarnings(tryCatch(readLines(f, n = 1L, warn = FALSE)[1],
                                      error = function(e) NA_character_))
    if (is.na(line)) return(c(NA_character_, NA_character_))
    # The fields after the command name, which is in parentheses and may
    # hold spaces: state, then the parent's pid.
    rest <- strsplit(sub("^.*\\) ", "", line), " ", fixed = TRUE)[[1]]
    rest[1:2]
  }, character(2))
  sum(fields[2, ] == as.character(Sys.getpid()) & fields[1, ] != "Z", na.rm = TRUE)
}
