# The kernel table on a 200 x 200 grid over [0, 1]^2 with 100,000 points:
# the node-by-node reference loop against the library's routine.
source("bench/support/helpers.R")
native <- compile_against_varnholt("tests/testthat/native-grid.cpp")

set.seed(2024)
axis <- native$call_get_gridvec(0, 1, 200)
points <- matrix(runif(2 * 100000), 2)
H <- matrix(c(2e-5, 5e-6, 5e-6, 3e-5), 2)

fast_time <- elapsed_time(fast <- native$call_evalcsamc_ks2(axis, axis, points, H),
                          reps = 5)
reference_time <- elapsed_time(
  reference <- native$kernel_table_by_node(axis, axis, points, H),
  reps = 1
)

cat(sprintf("kernel table, 200 x 200 grid, 100000 points\n"))
cat(sprintf("  reference loop: %8.3f s\n", reference_time))
cat(sprintf("  library:        %8.3f s\n", fast_time))
cat(sprintf("  ratio:          %8.1f (target >= 100)\n",
            reference_time / fast_time))
cat(sprintf("  identical:      %s\n", identical(fast, reference)))
