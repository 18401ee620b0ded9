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

# Energies sum(x^2), each of which keeps, in a way of its own, a reference
# to the state it was given (or to its call or frame) in store$kept, and a
# copy of the state's values in store$copies. A run that refilled an
# argument that R code still holds would show later states in what was
# kept; `read` turns a kept item back into the state, from the call that
# gave it (`by_call`) or from the state itself. The warning's call is kept
# by the caller's handler (warning_keeper()).
keeping_energies <- function(store) {
  keep <- function(item, x) {
    store$kept[[length(store$kept) + 1]] <- item
    store$copies[[length(store$copies) + 1]] <- x + 0
  }
  list(
    argument = list(f = function(x) { keep(x, x); sum(x^2) }, read = identity),
    in_a_list = list(f = function(x) { keep(list(x), x); sum(x^2) }, read = function(k) k[[1]]),
    frame = list(f = function(x) { keep(environment(), x); sum(x^2) }, read = function(k) k$x),
    closure = list(f = function(x) { keep(function() x, x); sum(x^2) }, read = function(k) k()),
    call = list(f = function(x) { keep(sys.call(), x); sum(x^2) }, read = function(k) k[[2]],
                by_call = TRUE),
    matched_call = list(f = function(x) { keep(match.call(), x); sum(x^2) },
                        read = function(k) k$x, by_call = TRUE),
    expression = list(f = function(x) { keep(substitute(x), x); sum(x^2) }, read = identity,
                      by_call = TRUE),
    on_exit = list(f = function(x) { on.exit(keep(x, x)); sum(x^2) }, read = identity),
    handler = list(f = function(x) {
      keep(tryCatch(stop("caught"), error = function(e) x), x)
      sum(x^2)
    }, read = identity),
    restart = list(f = function(x) {
      keep(withRestarts(invokeRestart("back", x), back = function(v) v), x)
      sum(x^2)
    }, read = identity),
    # Changes its argument in place as far as R lets it; the next calls
    # must still get the state with its names or dimensions.
    changing = list(f = function(x) {
      v <- x + 0
      x[] <- 0
      attributes(x) <- NULL
      keep(v, v)
      sum(v^2)
    }, read = identity),
    warning = list(f = function(x) {
      store$copies[[length(store$copies) + 1]] <- x + 0
      warning("noisy")
      sum(x^2)
    }, read = function(k) k[[2]], by_call = TRUE)
  )
}

warning_keeper <- function(store) {
  function(w) {
    store$kept[[length(store$kept) + 1]] <- conditionCall(w)
    invokeRestart("muffleWarning")
  }
}
