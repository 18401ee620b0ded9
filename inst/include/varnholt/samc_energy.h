// What samc_energy() wraps around a user's energy function: its external
// pointer, tagged with its kind, and its value at a state, for every
// signature samc() runs. The signature is found by overload resolution on
// the function's address, so that a function of another signature still
// compiles and samc_energy() can say which signatures it takes.
#ifndef VARNHOLT_SAMC_ENERGY_H
#define VARNHOLT_SAMC_ENERGY_H

#include <varnholt/samc.h>

namespace varnholt_energy {

template <typename F>
SEXP described(F f, const char* data, const char* returns) {
  return Rcpp::List::create(
      Rcpp::Named("pointer") = Rcpp::XPtr<F>(new F(f)),
      Rcpp::Named("data") = data, Rcpp::Named("returns") = returns);
}

// The data an energy function may take after the state, by the type of its
// parameter: the kind's name, and the data converted to that type.
template <typename Data>
struct data_kind;

template <>
struct data_kind<arma::vec> {
  static const char* name() { return "vector"; }
  static arma::vec from(SEXP data) { return Rcpp::as<arma::vec>(data); }
};

template <>
struct data_kind<arma::mat> {
  static const char* name() { return "matrix"; }
  static arma::mat from(SEXP data) { return Rcpp::as<arma::mat>(data); }
};

template <>
struct data_kind<Rcpp::List> {
  static const char* name() { return "list"; }
  static Rcpp::List from(SEXP data) { return Rcpp::List(data); }
};

template <>
struct data_kind<SEXP> {
  static const char* name() { return "object"; }
  static SEXP from(SEXP data) { return data; }
};

// The two results an energy function may return.
template <typename R>
struct result_kind;

template <>
struct result_kind<SEXP> {
  static const char* name() { return "SEXP"; }
  static SEXP value(SEXP v) { return v; }
};

template <>
struct result_kind<double> {
  static const char* name() { return "double"; }
  static SEXP value(double v) { return Rcpp::wrap(v); }
};

// SEXP for a function of a result and a data kind above; for any other,
// no type, so that the overloads below give way to their catch-alls.
template <typename R>
using takes_none = decltype(result_kind<R>::name(), SEXP());
template <typename R, typename Data>
using takes_data =
    decltype(result_kind<R>::name(), data_kind<Data>::name(), SEXP());

template <typename R>
takes_none<R> pointer_of(R (*f)(arma::vec)) {
  return described(f, "none", result_kind<R>::name());
}
template <typename R, typename Data>
takes_data<R, Data> pointer_of(R (*f)(arma::vec, Data)) {
  return described(f, data_kind<Data>::name(), result_kind<R>::name());
}
// Any other signature: NULL, which samc_energy() refuses.
template <typename F>
SEXP pointer_of(F) {
  return R_NilValue;
}

template <typename R>
takes_none<R> value_of(R (*f)(arma::vec), SEXP x, SEXP) {
  return result_kind<R>::value(f(Rcpp::as<arma::vec>(x)));
}
template <typename R, typename Data>
takes_data<R, Data> value_of(R (*f)(arma::vec, Data), SEXP x, SEXP data) {
  return result_kind<R>::value(
      f(Rcpp::as<arma::vec>(x), data_kind<Data>::from(data)));
}
template <typename F>
SEXP value_of(F, SEXP, SEXP) {
  return R_NilValue;
}

}  // namespace varnholt_energy

#endif
