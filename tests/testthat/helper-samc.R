# A small SAMC problem: the energy sum(x^2) on the box [-2, 2]^2, whose
# range [0, 8] is cut into eight cells of width 1.
samc_args <- function(...) {
  args <- list(
    func = function(x) sum(x^2),
    nv = 2L,
    energy = seq(0, 8, by = 1),
    domain = cbind(c(-2, -2), c(2, 2)),
    tau = 1,
    niter = 200L,
    vecpi = rep(1 / 8, 8),
    t0 = 10,
    xi = 0.6,
    stepsize = c(0.5, 0.5),
    trange = cbind(rep(-100, 8), rep(100, 8)),
    init = c(0, 0)
  )
  changes <- list(...)
  args[names(changes)] <- changes
  args
}

exec_samc <- function(args) {
  do.call(.Call, c(list("_Varnholt_exec_SAMC"), unname(args), PACKAGE = "Varnholt"))
}

# An energy function that returns the values of `script` in turn, whatever
# the state, and counts its calls.
scripted_energy <- function(script) {
  calls <- 0
  structure(
    function(x) {
      calls <<- calls + 1
      script[[calls]]
    },
    calls = function() calls
  )
}

energy_calls <- function(f) attr(f, "calls")()

# How many uniforms lie between the generator state before a call and the
# one after it, found by matching the next draws after the call in the
# stream that starts at the state before; NA if they are not in it.
stream_draws_made <- function(stream, after_draws) {
  n <- length(after_draws)
  hits <- which(stream == after_draws[1])
  for (h in hits) {
    if (h + n - 1 <= length(stream) && all(stream[h:(h + n - 1)] == after_draws)) {
      return(h - 1)
    }
  }
  NA
}

# Most tests make runs too short to converge on purpose; the tests of the
# convergence warning turn it on again (local_convergence_warnings()).
options(Varnholt.warn_unconverged = FALSE)

local_convergence_warnings <- function(env = parent.frame()) {
  withr::local_options(Varnholt.warn_unconverged = TRUE, .local_envir = env)
}

# Warnings of expr, collected; its value.
with_warnings <- function(expr) {
  caught <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    caught[[length(caught) + 1]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = caught)
}
