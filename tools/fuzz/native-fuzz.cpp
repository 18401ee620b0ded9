// Compiled energies for the fuzz test: one well-behaved energy of each kind,
// which ignores its data so that any data reaches the library unhindered,
// and type0 energies that misbehave in the ways a user's code can.
// [[Rcpp::depends(RcppArmadillo)]]
#include <varnholt_samc.h>

#include <stdexcept>
#include <string>

static SEXP quadratic(const arma::vec& x) {
  double e = 0;
  for (double v : x) e += v * v;
  return Rcpp::wrap(e);
}

static SEXP plain_type0(arma::vec x) { return quadratic(x); }
static SEXP plain_type1(arma::vec x, arma::vec) { return quadratic(x); }
static SEXP plain_type2(arma::vec x, arma::mat) { return quadratic(x); }
static SEXP plain_type3(arma::vec x, Rcpp::List) { return quadratic(x); }
static SEXP plain_sexpdata(arma::vec x, SEXP) { return quadratic(x); }

// The energy is the length of the list it is given.
static SEXP list_length(arma::vec, Rcpp::List data) {
  return Rcpp::wrap(static_cast<double>(data.size()));
}

// A complex energy whose imaginary part the coercion to double discards,
// with a warning.
static SEXP complex_type3(arma::vec, Rcpp::List) {
  return Rcpp::ComplexVector::create(Rcomplex{1.0, 1.0});
}

static SEXP returns_null(arma::vec) { return R_NilValue; }
static SEXP returns_text(arma::vec) { return Rcpp::wrap("low"); }
static SEXP returns_list(arma::vec) { return Rcpp::List::create(1.0); }
static SEXP returns_nan(arma::vec) { return Rcpp::wrap(R_NaN); }
static SEXP returns_inf(arma::vec) { return Rcpp::wrap(R_PosInf); }
static SEXP returns_empty(arma::vec) { return Rcpp::NumericVector(0); }
static SEXP returns_many(arma::vec x) {
  return Rcpp::NumericVector(1000, Rcpp::as<double>(quadratic(x)) / 1000);
}
static SEXP returns_environment(arma::vec) { return R_GlobalEnv; }
static SEXP raises_r_error(arma::vec) { Rf_error("energy failed in R"); }
static SEXP throws_std(arma::vec) { throw std::runtime_error("energy threw"); }
static SEXP throws_int(arma::vec) { throw 42; }
static SEXP collects_garbage(arma::vec x) {
  R_gc();
  return quadratic(x);
}

template <typename F>
static SEXP pointer_to(F f) {
  return Rcpp::XPtr<F>(new F(f));
}

// [[Rcpp::export]]
SEXP fuzz_energy(std::string kind) {
  if (kind == "type0") return pointer_to<fptr_type0>(&plain_type0);
  if (kind == "type1") return pointer_to<fptr_type1>(&plain_type1);
  if (kind == "type2") return pointer_to<fptr_type2>(&plain_type2);
  if (kind == "type3") return pointer_to<fptr_type3>(&plain_type3);
  if (kind == "sexpdata") return pointer_to<fptr_sexpdata>(&plain_sexpdata);
  if (kind == "list_length") return pointer_to<fptr_type3>(&list_length);
  if (kind == "complex_type3") return pointer_to<fptr_type3>(&complex_type3);
  if (kind == "null") return pointer_to<fptr_type0>(&returns_null);
  if (kind == "text") return pointer_to<fptr_type0>(&returns_text);
  if (kind == "list") return pointer_to<fptr_type0>(&returns_list);
  if (kind == "nan") return pointer_to<fptr_type0>(&returns_nan);
  if (kind == "inf") return pointer_to<fptr_type0>(&returns_inf);
  if (kind == "empty") return pointer_to<fptr_type0>(&returns_empty);
  if (kind == "many") return pointer_to<fptr_type0>(&returns_many);
  if (kind == "environment") return pointer_to<fptr_type0>(&returns_environment);
  if (kind == "r_error") return pointer_to<fptr_type0>(&raises_r_error);
  if (kind == "throws_std") return pointer_to<fptr_type0>(&throws_std);
  if (kind == "throws_int") return pointer_to<fptr_type0>(&throws_int);
  if (kind == "gc") return pointer_to<fptr_type0>(&collects_garbage);
  Rcpp::stop("unknown kind");
}

// [[Rcpp::export]]
SEXP null_pointer() { return R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue); }

// An external pointer to something that is not an energy function.
// [[Rcpp::export]]
SEXP unrelated_pointer() {
  static double value = 1;
  return R_MakeExternalPtr(&value, Rf_install("unrelated"), R_NilValue);
}
