# A compiled SAMC run against the floor of its work, and against the
# interpreted run of the same energy.
#
# The floor is a bare C++ loop, compiled alongside the energy, that per
# iteration draws the proposal's two normal deviates and the uniform and
# calls the energy function once. The two alternate, so that both see the
# same state of the machine: the times are the best of 15 repetitions, and
# the ratio of each adjacent pair is printed as well (its median), which
# holds up better on a machine whose speed drifts.
source("bench/support/helpers.R")

env <- new.env()
Rcpp::sourceCpp(file.path("bench", "samc_compiled.cpp"), env = env, cacheDir = file.path(tempdir(), "bench-cache"))

centres <- rbind(c(-3, -3), c(-3, 3), c(3, -3), c(3, 3))
four_minima <- function(x) {
  d2 <- colSums((t(centres) - c(x))^2)
  min(-log(sum(exp(-d2 / (2 * 0.4^2)))), 12)
}

partition <- seq(0, 12, by = 1)
cells <- length(partition) - 1
settings <- list(2L, partition, cbind(c(-5, -5), c(5, 5)), 1, 0L,
                 rep(1 / cells, cells), 200, 1, c(0.5, 0.5),
                 cbind(rep(-1000, cells), rep(1000, cells)), c(-3, -3))
run <- function(entry, energy, niter) {
  args <- settings
  args[[5]] <- niter
  do.call(.Call, c(list(entry, energy), args, PACKAGE = "Varnholt"))
}


fptr <- env$four_minima_energy()
n <- 1000000L
set.seed(1)
invisible(run("_Varnholt_exec_samcfast_type0", fptr, 1000L))
times <- vapply(seq_len(15), function(i) {
  c(compiled = elapsed_time(run("_Varnholt_exec_samcfast_type0", fptr, n)),
    floor = elapsed_time(env$bare_loop(fptr, n)))
}, c(compiled = 0, floor = 0))
t_compiled <- min(times["compiled", ])
t_floor <- min(times["floor", ])
n_interp <- 50000L
t_interp <- elapsed_time(run("_Varnholt_exec_SAMC", four_minima, n_interp), reps = 3)

ns <- function(t, iters) 1e9 * t / iters
cat(sprintf("compiled SAMC (type0), %d iterations: %7.1f ns/iteration\n", n, ns(t_compiled, n)))
cat(sprintf("bare loop (deviates + call + uniform): %7.1f ns/iteration\n", ns(t_floor, n)))
cat(sprintf("ratio compiled / bare loop:            %7.2f (target <= 1.5)\n", t_compiled / t_floor))
cat(sprintf("median ratio of adjacent pairs:        %7.2f\n",
            stats::median(times["compiled", ] / times["floor", ])))
cat(sprintf("interpreted SAMC, %d iterations:     %7.1f ns/iteration\n", n_interp, ns(t_interp, n_interp)))
cat(sprintf("ratio interpreted / compiled:          %7.1f\n",
            ns(t_interp, n_interp) / ns(t_compiled, n)))
