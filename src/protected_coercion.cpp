/*
 * Coerces R values to a requested type with any jump R makes turned into a C++ exception.
 * coerced_scalar checks the length, then relies on coerced_vector for the type check and the
 * conversion.
 */
#include "protected_coercion.h"

namespace {

struct coercion {
  SEXP x;
  SEXPTYPE type;
};

SEXP coerce(void* data) {
  const coercion* c = static_cast<const coercion*>(data);
  return Rf_coerceVector(c->x, c->type);
}

bool coerced_by_rcpp(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      return true;
    default:
      return false;
  }
}

}  // namespace

Rcpp::RObject coerced_vector(SEXP x, SEXPTYPE type) {
  if (static_cast<SEXPTYPE>(TYPEOF(x)) == type) return Rcpp::RObject(x);
  // A string or a list stops here, before Rf_coerceVector could run on it.
  if (!coerced_by_rcpp(x)) {
    throw Rcpp::not_compatible(
        "Not compatible with requested type: [type=%s; target=%s].",
        Rf_type2char(TYPEOF(x)), Rf_type2char(type));
  }
  coercion c{x, type};
  return Rcpp::RObject(Rcpp::unwindProtect(coerce, &c));
}

Rcpp::RObject coerced_scalar(SEXP x, SEXPTYPE type) {
  if (Rf_length(x) != 1) return Rcpp::RObject(x);
  return coerced_vector(x, type);
}
