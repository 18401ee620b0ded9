// SAMC on an energy function written in R.
//
// An R error or interrupt in the energy function ends the run with the
// condition's message, as a tryCatch(error = identity, interrupt = identity)
// around every call would. That tryCatch is set up once per run instead:
// each call is guarded by R's unwind protection, so an error first unwinds
// the run's C++ frames and then reaches the run's one exiting handler.
#include "samc_interpreted.h"

#include <exception>

#include "r_frames.h"
#include "samc_rows.h"

namespace {

struct energy_call {
  const r_energy* energy;
  const arma::vec* state;
  deferred_seed* seed;
};

// The state as the function receives it: a one-column matrix, or a plain
// vector named after the coordinates.
SEXP state_argument(const r_energy& f, const arma::vec& s) {
  if (f.names == R_NilValue) {
    SEXP arg = Rf_allocMatrix(REALSXP, s.n_elem, 1);
    std::copy(s.begin(), s.end(), REAL(arg));
    return arg;
  }
  SEXP arg = PROTECT(Rf_allocVector(REALSXP, s.n_elem));
  std::copy(s.begin(), s.end(), REAL(arg));
  Rf_setAttrib(arg, R_NamesSymbol, f.names);
  UNPROTECT(1);
  return arg;
}

// func(state) in the global environment. Everything here that can make R
// unwind runs under evaluate_energy()'s protection.
SEXP call_energy(void* data) {
  const energy_call* c = static_cast<const energy_call*>(data);
  SEXP arg = PROTECT(state_argument(*c->energy, *c->state));
  SEXP call = PROTECT(Rf_lang2(c->energy->func, arg));
  SEXP value = PROTECT(Rf_eval(call, R_GlobalEnv));
  c->seed->after_call();
  UNPROTECT(3);
  return value;
}

std::string condition_message(SEXP condition) {
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("conditionMessage"), condition));
  Rcpp::Shield<SEXP> message(Rcpp::Rcpp_fast_eval(call, R_BaseEnv));
  if (TYPEOF(message) == STRSXP && XLENGTH(message) > 0) {
    return CHAR(STRING_ELT(message, 0));
  }
  // A message that is not text, in a condition made by hand, reads as
  // as.character() shows it; the first element counts, as for text.
  Rcpp::Shield<SEXP> quoted(Rf_lang2(Rf_install("quote"), message));
  Rcpp::Shield<SEXP> text_call(Rf_lang2(Rf_install("as.character"), quoted));
  Rcpp::Shield<SEXP> text(Rcpp::Rcpp_fast_eval(text_call, R_BaseEnv));
  if (TYPEOF(text) == STRSXP && XLENGTH(text) > 0) {
    return CHAR(STRING_ELT(text, 0));
  }
  return "";
}

// An error condition becomes "Evaluation error: <message>."; an interrupt
// is handed to R's interrupt handling by the entry layer. A value of class
// "error" or "interrupt" that is not a condition is an ordinary value.
void raise_if_condition(SEXP value) {
  if (!Rf_inherits(value, "condition")) return;
  if (Rf_inherits(value, "error")) {
    throw Rcpp::eval_error(condition_message(value));
  }
  if (Rf_inherits(value, "interrupt")) {
    throw Rcpp::internal::InterruptedException();
  }
}

}  // namespace

// The value is coerced after the protected call, with `coercing` set: an R
// error raised then (a warning about the coercion turned into an error)
// comes from the coercion, not from the energy function.
double evaluate_energy(const r_energy& f, const arma::vec& state, SEXP token,
                       deferred_seed& seed, bool& coercing) {
  energy_call c{&f, &state, &seed};
  Rcpp::Shield<SEXP> value(unwind_protect(call_energy, &c, token));
  raise_if_condition(value);
  coercing = true;
  const double e = sum_energy(value);
  coercing = false;
  return e;
}

namespace {

// Signals the condition again, unchanged, once the run's frames are gone;
// stop() leaves by a jump, which the entry layer resumes.
void resignal(SEXP condition) {
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("stop"), condition));
  Rcpp::Rcpp_fast_eval(call, R_BaseEnv);
}

struct guarded_run {
  std::function<void()> run;
  std::exception_ptr failure;
};

// The body of the run's tryCatch. A suspended jump is resumed here, after
// the run's frames are gone and while the tryCatch that may catch it is
// still live.
SEXP run_body(void* data) {
  guarded_run* g = static_cast<guarded_run*>(data);
  call_inside_r(g->run, g->failure, true);
  return R_NilValue;
}

SEXP return_condition(SEXP condition, void*) { return condition; }

}  // namespace

// Runs run() inside one tryCatch for errors and interrupts. A jump to a
// target outside the tryCatch (a restart, an outer exiting handler) leaves
// as a LongjumpException, which the entry layer resumes. An error caught
// while `coercing` is set is the coercion's and is signalled as it was.
void run_catching_conditions(std::function<void()> run, const bool& coercing) {
  guarded_run g{std::move(run), nullptr};
  Rcpp::Shield<SEXP> classes(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(classes, 0, Rf_mkChar("error"));
  SET_STRING_ELT(classes, 1, Rf_mkChar("interrupt"));
  Rcpp::Shield<SEXP> caught(Rcpp::unwindProtect([&] {
    return R_tryCatch(run_body, &g, classes, return_condition, nullptr,
                      nullptr, nullptr);
  }));
  if (g.failure) std::rethrow_exception(g.failure);
  if (coercing && Rf_inherits(caught, "error")) resignal(caught);
  raise_if_condition(caught);
}

template <typename F>
Rcpp::List core_samc_density(F func, int nv, arma::vec& energy,
                             arma::mat& domain, double tau, int niter,
                             arma::vec& vecpi, double t0, double xi,
                             arma::vec stepsize, arma::mat& trange,
                             arma::vec& init) {
  every_row_recorder rec(niter, nv);
  samc_state s = start_samc(init, arma::zeros<arma::vec>(vecpi.n_elem));
  const samc_settings set{energy, domain, tau, vecpi, t0, xi, stepsize,
                          trange, niter, 0, true};
  iterate_interpreted(r_energy{func, R_NilValue}, s, set, rec);
  return rec.result(s);
}

Rcpp::List exec_SAMC(Rcpp::Function func, int nv, arma::vec& energy,
                     arma::mat& domain, double tau, int niter,
                     arma::vec& vecpi, double t0, double xi,
                     arma::vec stepsize, arma::mat& trange, arma::vec& init) {
  return core_samc_density(func, nv, energy, domain, tau, niter, vecpi, t0,
                           xi, stepsize, trange, init);
}
