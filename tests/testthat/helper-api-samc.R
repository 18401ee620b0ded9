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
