# The harness, and the helpers of the test suite that it uses: samc_args()
# for its base arguments, source_native() to compile native-fuzz.cpp,
# test_cores() and running_children() to keep to the cores it may use.
# testthat sources this file from this directory.
harness_dir <- "."
source("harness.R", local = TRUE)
for (helper in c("helper-cores.R", "helper-native.R", "helper-routine-samc.R")) {
  source(file.path(fuzz_tests_dir("."), helper), local = TRUE)
}
rm(helper)
