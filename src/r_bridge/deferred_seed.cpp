#include "r_bridge/deferred_seed.h"

#include <R_ext/Altrep.h>
#include <R_ext/Random.h>

namespace r_bridge {

namespace {

R_altrep_class_t standin_class;

SEXP seed_symbol() {
  static SEXP symbol = Rf_install(".Random.seed");
  return symbol;
}

// The state a stand-in holds, taken when it is first needed: R writes the
// generator's state as an ordinary .Random.seed, which replaces the
// stand-in's binding and becomes its contents.
SEXP standin_state(SEXP x) {
  SEXP state = R_altrep_data2(x);
  if (state != R_NilValue) return state;
  PROTECT(x);
  PutRNGstate();
  state = Rf_findVarInFrame(R_GlobalEnv, seed_symbol());
  // R declines to write a corrupt state, and leaves the stand-in bound.
  if (state == x || TYPEOF(state) != INTSXP || ALTREP(state)) {
    state = Rf_allocVector(INTSXP, 0);
  }
  R_set_altrep_data2(x, state);
  UNPROTECT(1);
  return state;
}

R_xlen_t standin_length(SEXP x) { return XLENGTH(standin_state(x)); }

// The state is always an ordinary integer vector (standin_state()).
void* standin_dataptr(SEXP x, Rboolean) {
  return INTEGER(standin_state(x));
}

const void* standin_dataptr_or_null(SEXP x) {
  SEXP state = R_altrep_data2(x);
  return state == R_NilValue ? nullptr : INTEGER(state);
}

int standin_elt(SEXP x, R_xlen_t i) { return INTEGER(standin_state(x))[i]; }

SEXP standin_duplicate(SEXP x, Rboolean) {
  return Rf_duplicate(standin_state(x));
}

Rboolean standin_inspect(SEXP x, int, int, int,
                         void (*)(SEXP, int, int, int)) {
  Rprintf(" deferred .Random.seed (%s)\n",
          R_altrep_data2(x) == R_NilValue ? "not yet read" : "read");
  return TRUE;
}

}  // namespace

void register_deferred_seed(DllInfo* dll) {
  standin_class =
      R_make_altinteger_class("deferred_random_seed", "Varnholt", dll);
  R_set_altrep_Length_method(standin_class, standin_length);
  R_set_altrep_Duplicate_method(standin_class, standin_duplicate);
  R_set_altrep_Inspect_method(standin_class, standin_inspect);
  R_set_altvec_Dataptr_method(standin_class, standin_dataptr);
  R_set_altvec_Dataptr_or_null_method(standin_class, standin_dataptr_or_null);
  R_set_altinteger_Elt_method(standin_class, standin_elt);
}

deferred_seed::deferred_seed() : standin_(R_NilValue) {
  PROTECT_WITH_INDEX(R_NilValue, &slot_);
  bind_new();
}

// The generator's state goes back into an ordinary .Random.seed, unless R
// code replaced the stand-in. Under a top-level context: nothing here may
// jump out of a destructor.
deferred_seed::~deferred_seed() {
  R_ToplevelExec(
      [](void* data) {
        SEXP standin = static_cast<SEXP>(data);
        if (Rf_findVarInFrame(R_GlobalEnv, seed_symbol()) == standin) {
          PutRNGstate();
        }
      },
      standin_);
  UNPROTECT(1);
}

void deferred_seed::bind_new() {
  standin_ = R_new_altrep(standin_class, R_NilValue, R_NilValue);
  REPROTECT(standin_, slot_);
  Rf_defineVar(seed_symbol(), standin_, R_GlobalEnv);
}

// A stand-in that R code kept (referenced by more than its binding) takes
// its state now, before the run draws again. Only the stand-in's own object
// is compared: it stays protected, so no other object can take its address.
void deferred_seed::after_call() {
  const bool bound =
      Rf_findVarInFrame(R_GlobalEnv, seed_symbol()) == standin_;
  if (bound && R_altrep_data2(standin_) == R_NilValue &&
      !MAYBE_SHARED(standin_)) {
    return;
  }
  if (bound) standin_state(standin_);
  GetRNGstate();
  bind_new();
}

}  // namespace r_bridge
