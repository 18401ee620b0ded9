// What samc_energy() wraps around a user's energy function: its external
// pointer, tagged with its kind, and its value at a state, for every
// signature samc() runs. The signature is found by overload resolution on
// the function's address, so that a function of another signature still
// compiles and samc_energy() can say which signatures it takes.
#ifndef VARNHOLT_SAMC_ENERGY_H
#define VARNHOLT_SAMC_ENERGY_H

#include <varnholt/samc.h>

#include <type_traits>

namespace varnholt_energy {

template <typename F>
SEXP described(F f, const char* data, const char* returns) {
  return Rcpp::List::create(
      Rcpp::Named("pointer") = Rcpp::XPtr<F>(new F(f)),
      Rcpp::Named("data") = data, Rcpp::Named("returns") = returns);
}

inline SEXP pointer_of(fptr_type0 f) { return described(f, "none", "SEXP"); }
inline SEXP pointer_of(fptr_type1 f) { return described(f, "vector", "SEXP"); }
inline SEXP pointer_of(fptr_type2 f) { return described(f, "matrix", "SEXP"); }
inline SEXP pointer_of(fptr_type3 f) { return described(f, "list", "SEXP"); }
inline SEXP pointer_of(fptr_sexpdata f) {
  return described(f, "object", "SEXP");
}
inline SEXP pointer_of(fptr_double_type0 f) {
  return described(f, "none", "double");
}
inline SEXP pointer_of(fptr_double_type1 f) {
  return described(f, "vector", "double");
}
inline SEXP pointer_of(fptr_double_type2 f) {
  return described(f, "matrix", "double");
}
inline SEXP pointer_of(fptr_double_type3 f) {
  return described(f, "list", "double");
}
inline SEXP pointer_of(fptr_double_sexpdata f) {
  return described(f, "object", "double");
}
// Any other signature: NULL, which samc_energy() refuses.
template <typename F>
SEXP pointer_of(F) {
  return R_NilValue;
}

inline SEXP as_value(SEXP v) { return v; }
inline SEXP as_value(double v) { return Rcpp::wrap(v); }

// SEXP for the two results an energy function may return.
template <typename R>
using value = typename std::enable_if<std::is_same<R, SEXP>::value ||
                                          std::is_same<R, double>::value,
                                      SEXP>::type;

template <typename R>
value<R> value_of(R (*f)(arma::vec), SEXP x, SEXP) {
  return as_value(f(Rcpp::as<arma::vec>(x)));
}
template <typename R>
value<R> value_of(R (*f)(arma::vec, arma::vec), SEXP x, SEXP data) {
  return as_value(f(Rcpp::as<arma::vec>(x), Rcpp::as<arma::vec>(data)));
}
template <typename R>
value<R> value_of(R (*f)(arma::vec, arma::mat), SEXP x, SEXP data) {
  return as_value(f(Rcpp::as<arma::vec>(x), Rcpp::as<arma::mat>(data)));
}
template <typename R>
value<R> value_of(R (*f)(arma::vec, Rcpp::List), SEXP x, SEXP data) {
  return as_value(f(Rcpp::as<arma::vec>(x), Rcpp::List(data)));
}
template <typename R>
value<R> value_of(R (*f)(arma::vec, SEXP), SEXP x, SEXP data) {
  return as_value(f(Rcpp::as<arma::vec>(x), data));
}
template <typename F>
SEXP value_of(F, SEXP, SEXP) {
  return R_NilValue;
}

}  // namespace varnholt_energy

#endif
