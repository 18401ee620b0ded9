// SAMC on an energy function written in R.
//
// An R error or interrupt in the energy function ends the run with the
// condition's message, as a tryCatch(error = identity, interrupt = identity)
// around every call would. That tryCatch is set up once per run instead,
// and the calls run inside it without a protection of their own: an error
// jumps from the function straight to the run's one exiting handler, past
// the iterations' frames, which own nothing (samc/iteration.h). What the
// run owns lives outside the tryCatch, whose own unwind protection turns a
// jump to a target beyond it (a restart, an outer handler) into a C++
// exception that unwinds those frames.
#include "energy/interpreted.h"

#include <exception>

#include "r_bridge/frames.h"
#include "samc/row_recorder.h"

namespace {

// The state as the function receives it: a one-column matrix, or a plain
// vector named after the coordinates. Its values are set by each call.
SEXP state_argument(const r_energy& f, arma::uword n) {
  if (f.names == R_NilValue) return Rf_allocMatrix(REALSXP, n, 1);
  SEXP arg = PROTECT(Rf_allocVector(REALSXP, n));
  Rf_setAttrib(arg, R_NamesSymbol, f.names);
  UNPROTECT(1);
  return arg;
}

}  // namespace

energy_calls::energy_calls(const r_energy& f)
    : f_(f), call_(R_NilValue), arg_(R_NilValue), value_(R_NilValue) {
  PROTECT_WITH_INDEX(call_, &call_slot_);
  PROTECT_WITH_INDEX(value_, &value_slot_);
}

energy_calls::~energy_calls() { UNPROTECT(2); }

// A fresh argument of the state's length and a call of the function on it;
// the call, protected, holds the argument.
void energy_calls::renew() {
  arg_ = state_argument(f_, state_->n_elem);
  REPROTECT(arg_, call_slot_);
  call_ = Rf_lang2(f_.func, arg_);
  REPROTECT(call_, call_slot_);
}

SEXP one_number_error(SEXPTYPE type, R_xlen_t length) {
  std::string what = "NULL";
  if (type != NILSXP) {
    what = std::string("a ") + Rf_type2char(type) + " vector of length " +
           std::to_string(length);
  }
  const std::string message =
      "`energy` must return one number, but returned " + what;
  Rcpp::Shield<SEXP> text(Rf_mkString(message.c_str()));
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("simpleError"), text));
  return Rf_eval(call, R_BaseEnv);
}

// The argument's one reference is the call's; a second one, or any
// reference to the call, is R code's.
double energy_calls::energy_of(const arma::vec& state) {
  state_ = &state;
  ++calls_;
  if (call_ == R_NilValue || MAYBE_SHARED(arg_) || !NO_REFERENCES(call_)) {
    renew();
  }
  copy_values(state, REAL(arg_));
  value_ = Rf_eval(call_, R_GlobalEnv);
  REPROTECT(value_, value_slot_);
  seed_.after_call();
  if (Rf_inherits(value_, "condition")) {
    if (Rf_inherits(value_, "error")) throw returned_error();
    if (Rf_inherits(value_, "interrupt")) {
      throw Rcpp::internal::InterruptedException();
    }
  }
  if (f_.one_number && Rf_xlength(value_) != 1) {
    value_ = one_number_error(TYPEOF(value_), Rf_xlength(value_));
    REPROTECT(value_, value_slot_);
    throw returned_error();
  }
  // An R error raised while the value is coerced comes from the coercion
  // (a warning about it turned into an error), not from the function.
  coercing_ = true;
  const double e = sum_energy(value_);
  coercing_ = false;
  return e;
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
  r_bridge::call_inside_r(g->run, g->failure, true);
  return R_NilValue;
}

SEXP return_condition(SEXP condition, void*) { return condition; }

// The error condition behind a failure of the run's body: the one the
// function returned, or else the failure itself, rethrown.
SEXP returned_condition(std::exception_ptr failure,
                        const energy_calls& calls) {
  try {
    std::rethrow_exception(failure);
  } catch (const returned_error&) {
    return calls.value();
  }
}

}  // namespace

// A jump to a target outside the tryCatch (a restart, an outer exiting
// handler) leaves as a LongjumpException, which the entry layer resumes.
// An interrupt is handed to R's interrupt handling by the entry layer.
Rcpp::RObject run_catching_conditions(std::function<void()> run,
                                      const energy_calls& calls) {
  guarded_run g{std::move(run), nullptr};
  Rcpp::Shield<SEXP> classes(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(classes, 0, Rf_mkChar("error"));
  SET_STRING_ELT(classes, 1, Rf_mkChar("interrupt"));
  Rcpp::RObject caught(Rcpp::unwindProtect([&] {
    return R_tryCatch(run_body, &g, classes, return_condition, nullptr,
                      nullptr, nullptr);
  }));
  if (g.failure) return returned_condition(g.failure, calls);
  if (!Rf_inherits(caught, "condition")) return R_NilValue;
  if (!Rf_inherits(caught, "error")) {
    throw Rcpp::internal::InterruptedException();
  }
  if (calls.coercing()) resignal(caught);
  return caught;
}

template <typename F>
Rcpp::List core_samc_density(F func, int nv, arma::vec& energy,
                             arma::mat& domain, double tau, int niter,
                             arma::vec& vecpi, double t0, double xi,
                             arma::vec stepsize, arma::mat& trange,
                             arma::vec& init) {
  every_row_recorder rec(niter, nv, init, vecpi.n_elem);
  try {
    iterate_chain(r_energy{func, R_NilValue, false}, rec.chain,
                  {energy, domain, tau, vecpi, t0, xi, stepsize, trange,
                   niter, 0, true},
                  rec);
  } catch (const energy_failed& e) {
    throw Rcpp::eval_error(condition_message(e.condition));
  }
  return rec.result();
}

Rcpp::List exec_SAMC(Rcpp::Function func, int nv, arma::vec& energy,
                     arma::mat& domain, double tau, int niter,
                     arma::vec& vecpi, double t0, double xi,
                     arma::vec stepsize, arma::mat& trange, arma::vec& init) {
  return core_samc_density(func, nv, energy, domain, tau, niter, vecpi, t0,
                           xi, stepsize, trange, init);
}
