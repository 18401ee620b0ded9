/*
 * Turns R arguments into vectors of a requested type, Armadillo copies or lists. The Armadillo
 * copies go through coerced_vector first, so the conversion by Rcpp::as then finds doubles and has
 * nothing left to coerce.
 */
#include "r_bridge/coercion.h"

namespace r_bridge {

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
  // The result is x itself here, not a copy, so writing through it would change the caller's
  // vector.
  if (static_cast<SEXPTYPE>(TYPEOF(x)) == type) return Rcpp::RObject(x);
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

arma::vec copied_vector(SEXP x) {
  // The temporary RObject keeps the coerced values protected until the copy is complete.
  return Rcpp::as<arma::vec>(coerced_vector(x, REALSXP));
}

// A copied matrix is refused for its shape before its values are looked at.
arma::mat copied_matrix(SEXP x) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (Rf_isNull(dim) || Rf_length(dim) != 2) throw Rcpp::not_a_matrix();
  return Rcpp::as<arma::mat>(coerced_vector(x, REALSXP));
}

// A newly made list is returned unprotected, so the caller must protect it before R allocates
// again.
SEXP as_list(SEXP x) {
  if (TYPEOF(x) == VECSXP) return x;
  Rcpp::Shield<SEXP> quoted(Rf_lang2(Rf_install("quote"), x));
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("as.list"), quoted));
  return Rcpp::Rcpp_fast_eval(call, R_GlobalEnv);
}

}  // namespace r_bridge
