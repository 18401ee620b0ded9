# Fuzz test of the registered routines.
#
# fuzz_cases() builds, deterministically, calls that start from a valid
# argument list of each routine (for samc_run, one per kind of energy) and
# replace one argument (and, in the mixed cases, two or three) by values of
# the kinds an R user passes by mistake.
# fuzz_check() makes one call and says what is wrong with its outcome; the
# calls run in child R processes (worker.R) so that a crash or a hang is
# seen by the parent (fuzz_run()) instead of ending it.
#
# Its parts, sourced from `harness_dir`, which the caller sets.
for (part in c("fuzz-values.R", "fuzz-cases.R", "fuzz-checks.R", "fuzz-runner.R")) {
  source(file.path(harness_dir, part), local = TRUE)
}
rm(part)
