// Compiled energy functions for the tests of the SAMC entries.
//
// compiled_energy(): energies of the five kinds as users build them, and
// ones with unusual return values, all counting their calls but the type3
// energies "list_length" and "complex".
// late_energy(): energies of the five kinds whose value turns into one of
// another length after a given number of calls.
// reference_energy(): energies that read their data, for the comparison of
// the cores with the plain-R run, and targets with known cell masses. Each
// sum is accumulated in coordinate order, one square at a time, so that the
// R versions in the tests give bit-identical energies.
// [[Rcpp::depends(RcppArmadillo)]]
#include <varnholt/samc.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

static int calls = 0;

// [[Rcpp::export]]
int energy_calls() { return calls; }

// [[Rcpp::export]]
void reset_energy_calls() { calls = 0; }

static double quadratic(const arma::vec& x) {
  double e = 0;
  for (double v : x) e += v * v;
  return e;
}

static SEXP quadratic_type0(arma::vec x) {
  ++calls;
  return Rcpp::wrap(quadratic(x));
}

// Data vector and matrix: the energy is quadratic(x) + data[0]. The function
// then spoils its arguments, which must not reach the next call.
static SEXP shifted_type1(arma::vec x, arma::vec data) {
  ++calls;
  const double e = quadratic(x) + data(0);
  data.fill(1e6);
  x.fill(1e6);
  return Rcpp::wrap(e);
}

static SEXP shifted_type2(arma::vec x, arma::mat data) {
  ++calls;
  const double e = quadratic(x) + data(0, 0);
  data.fill(1e6);
  x.fill(1e6);
  return Rcpp::wrap(e);
}

// List: element "shift" is added to the energy, element "count" is a counter
// replaced in place on every call.
static SEXP counting_type3(arma::vec x, Rcpp::List data) {
  ++calls;
  const double count = Rcpp::as<double>(data["count"]);
  data["count"] = count + 1;
  return Rcpp::wrap(quadratic(x) + Rcpp::as<double>(data["shift"]));
}

// Any object: an environment whose "shift" is added and whose "count" is
// increased on every call.
static SEXP counting_sexpdata(arma::vec x, SEXP data) {
  ++calls;
  Rcpp::Environment env(data);
  env["count"] = Rcpp::as<double>(env["count"]) + 1;
  return Rcpp::wrap(quadratic(x) + Rcpp::as<double>(env["shift"]));
}

// Energies with unusual return values.
static SEXP two_values(arma::vec x) {
  ++calls;
  return Rcpp::NumericVector::create(0.25 * quadratic(x), 0.75 * quadratic(x));
}
static SEXP integer_value(arma::vec) {
  ++calls;
  return Rcpp::wrap(1);
}
static SEXP empty_value(arma::vec) {
  ++calls;
  return Rcpp::NumericVector(0);
}
static SEXP text_value(arma::vec) {
  ++calls;
  return Rcpp::wrap("low");
}
static SEXP far_value(arma::vec) {
  ++calls;
  return Rcpp::wrap(100.0);
}
static SEXP throwing(arma::vec) {
  ++calls;
  if (calls == 5) throw std::runtime_error("compiled energy failed");
  return Rcpp::wrap(0.5);
}
static SEXP r_error(arma::vec) {
  ++calls;
  if (calls == 5) Rf_error("R error inside the energy");
  return Rcpp::wrap(0.5);
}

// List data the energy only measures: its length.
static SEXP list_length(arma::vec, Rcpp::List data) {
  return Rcpp::wrap(static_cast<double>(data.size()));
}

// A complex energy whose imaginary part the coercion to double discards,
// with a warning.
static SEXP complex_value(arma::vec, Rcpp::List) {
  return Rcpp::ComplexVector::create(Rcomplex{1.0, 1.0});
}

// Energies of every kind that return min(|x|^2, 3.9) as one number for
// their first `one_number_calls` calls and as `late_length` numbers after:
// a value of another length that only the run meets, or, with no call
// before, the first evaluation.
static int one_number_calls = 0;
static R_xlen_t late_length = 0;

// [[Rcpp::export]]
void schedule_late_values(int calls_before, int length) {
  calls = 0;
  one_number_calls = calls_before;
  late_length = length;
}

// The energy's value at x, as samc_energy()'s wrapper gives it.
// [[Rcpp::export]]
SEXP late_value_at(arma::vec x) {
  ++calls;
  const R_xlen_t n = calls <= one_number_calls ? 1 : late_length;
  return Rcpp::NumericVector(n, std::min(quadratic(x), 3.9));
}

static SEXP late_values_type0(arma::vec x) { return late_value_at(x); }
template <typename Data>
static SEXP late_values(arma::vec x, Data) {
  return late_value_at(x);
}

// --- reference energies and targets ---

// sum_k (x_k - c_k)^2 with c_k = centre(k), in coordinate order.
template <typename Centre>
static double squared_distance(const arma::vec& x, Centre centre) {
  double e = 0;
  for (arma::uword k = 0; k < x.n_elem; ++k) {
    const double d = x(k) - centre(k);
    e += d * d;
  }
  return e;
}

// Each reference energy returns a double; the kinds that return an R value
// wrap the same double (wrapped() below).

// sum_k (x_k - 0.5)^2: no data.
static double bowl_type0(arma::vec x) {
  return squared_distance(x, [](arma::uword) { return 0.5; });
}

// sum_k (x_k - c_k)^2 with the centre c as data vector.
static double bowl_type1(arma::vec x, arma::vec centre) {
  return squared_distance(x, [&](arma::uword k) { return centre(k); });
}

// sum_k w_k (x_k - c_k)^2 with the centres in column 0 and the weights in
// column 1 of the data matrix.
static double bowl_type2(arma::vec x, arma::mat data) {
  double e = 0;
  for (arma::uword k = 0; k < x.n_elem; ++k) {
    const double d = x(k) - data(k, 0);
    e += data(k, 1) * (d * d);
  }
  return e;
}

// scale * sum_k (x_k - c_k)^2 with list(centre = c, scale = s).
static double bowl_type3(arma::vec x, Rcpp::List data) {
  const Rcpp::NumericVector centre = data["centre"];
  const double scale = Rcpp::as<double>(data["scale"]);
  return scale * squared_distance(x, [&](arma::uword k) { return centre[k]; });
}

// min(sum_k (x_k - c_k)^2, cap) with the numeric vector c(c_1 ... c_nv, cap).
static double capped_bowl_sexpdata(arma::vec x, SEXP data) {
  const double* v = REAL(data);
  const double e = squared_distance(x, [&](arma::uword k) { return v[k]; });
  return std::min(e, v[x.n_elem]);
}

// min(|x|^2 / 2, cap) with the cap as data vector.
static double capped_gaussian_type1(arma::vec x, arma::vec cap) {
  double e = 0;
  for (arma::uword k = 0; k < x.n_elem; ++k) e += x(k) * x(k);
  return std::min(0.5 * e, cap(0));
}

// |x|^2, after as many evaluations of a sine as the data vector's one
// entry says: an energy as slow as a test needs.
static double slow_bowl_type1(arma::vec x, arma::vec work) {
  double waste = 0;
  for (double i = 0; i < work(0); ++i) waste += std::sin(x(0) + i);
  return arma::dot(x, x) + 0 * waste;
}

// The energy function f, returning its value as an R value.
template <double (*f)(arma::vec)>
SEXP wrapped(arma::vec x) {
  return Rcpp::wrap(f(std::move(x)));
}
template <typename Data, double (*f)(arma::vec, Data)>
SEXP wrapped(arma::vec x, Data data) {
  return Rcpp::wrap(f(std::move(x), data));
}

// Four narrow wells at (+-3, +-3), capped at 12.
static double four_minima_type0(arma::vec x) {
  static const double centres[4][2] = {{-3, -3}, {-3, 3}, {3, -3}, {3, 3}};
  double bumps = 0;
  for (const auto& c : centres) {
    const double d2 = (x(0) - c[0]) * (x(0) - c[0]) + (x(1) - c[1]) * (x(1) - c[1]);
    bumps += std::exp(-d2 / (2 * 0.4 * 0.4));
  }
  return std::min(-std::log(bumps), 12.0);
}

// A bowl whose eleventh call reads past the end of its state: the matrix
// library's own index error, raised inside the energy function.
static SEXP fails_late_type0(arma::vec x) {
  static int late_calls = 0;
  if (++late_calls > 10) return Rcpp::wrap(x(x.n_elem + 3));
  return Rcpp::wrap(arma::dot(x, x));
}

template <typename F>
static SEXP pointer_to(F f) {
  return Rcpp::XPtr<F>(new F(f));
}

// [[Rcpp::export]]
SEXP compiled_energy(std::string kind) {
  if (kind == "type0") return pointer_to<fptr_type0>(&quadratic_type0);
  if (kind == "type1") return pointer_to<fptr_type1>(&shifted_type1);
  if (kind == "type2") return pointer_to<fptr_type2>(&shifted_type2);
  if (kind == "type3") return pointer_to<fptr_type3>(&counting_type3);
  if (kind == "sexpdata") return pointer_to<fptr_sexpdata>(&counting_sexpdata);
  if (kind == "two_values") return pointer_to<fptr_type0>(&two_values);
  if (kind == "integer") return pointer_to<fptr_type0>(&integer_value);
  if (kind == "empty") return pointer_to<fptr_type0>(&empty_value);
  if (kind == "text") return pointer_to<fptr_type0>(&text_value);
  if (kind == "far") return pointer_to<fptr_type0>(&far_value);
  if (kind == "throwing") return pointer_to<fptr_type0>(&throwing);
  if (kind == "r_error") return pointer_to<fptr_type0>(&r_error);
  if (kind == "list_length") return pointer_to<fptr_type3>(&list_length);
  if (kind == "complex") return pointer_to<fptr_type3>(&complex_value);
  Rcpp::stop("unknown kind");
}

// [[Rcpp::export]]
SEXP late_energy(std::string kind) {
  if (kind == "type0") return pointer_to<fptr_type0>(&late_values_type0);
  if (kind == "type1") return pointer_to<fptr_type1>(&late_values<arma::vec>);
  if (kind == "type2") return pointer_to<fptr_type2>(&late_values<arma::mat>);
  if (kind == "type3") return pointer_to<fptr_type3>(&late_values<Rcpp::List>);
  if (kind == "sexpdata") return pointer_to<fptr_sexpdata>(&late_values<SEXP>);
  Rcpp::stop("unknown kind");
}

// [[Rcpp::export]]
SEXP null_energy_pointer() { return R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue); }

// [[Rcpp::export]]
SEXP tagged_energy_pointer(SEXP tag, SEXP prot) {
  Rcpp::XPtr<fptr_type0> p(new fptr_type0(&quadratic_type0));
  R_SetExternalPtrTag(p, tag);
  R_SetExternalPtrProtected(p, prot);
  return p;
}

// [[Rcpp::export]]
Rcpp::List pointer_tag_and_protected(SEXP p) {
  return Rcpp::List::create(R_ExternalPtrTag(p), R_ExternalPtrProtected(p));
}

// [[Rcpp::export]]
SEXP reference_energy(std::string kind) {
  if (kind == "type0") return pointer_to<fptr_type0>(&wrapped<bowl_type0>);
  if (kind == "type1") {
    return pointer_to<fptr_type1>(&wrapped<arma::vec, bowl_type1>);
  }
  if (kind == "type2") {
    return pointer_to<fptr_type2>(&wrapped<arma::mat, bowl_type2>);
  }
  if (kind == "type3") {
    return pointer_to<fptr_type3>(&wrapped<Rcpp::List, bowl_type3>);
  }
  if (kind == "sexpdata") {
    return pointer_to<fptr_sexpdata>(&wrapped<SEXP, capped_bowl_sexpdata>);
  }
  if (kind == "capped_gaussian") {
    return pointer_to<fptr_type1>(&wrapped<arma::vec, capped_gaussian_type1>);
  }
  if (kind == "four_minima") {
    return pointer_to<fptr_type0>(&wrapped<four_minima_type0>);
  }
  if (kind == "fails_late") return pointer_to<fptr_type0>(&fails_late_type0);
  Rcpp::stop("unknown kind");
}

// The reference energies as functions that return a double.
// [[Rcpp::export]]
SEXP double_energy(std::string kind) {
  if (kind == "type0") return pointer_to<fptr_double_type0>(&bowl_type0);
  if (kind == "type1") return pointer_to<fptr_double_type1>(&bowl_type1);
  if (kind == "type2") return pointer_to<fptr_double_type2>(&bowl_type2);
  if (kind == "type3") return pointer_to<fptr_double_type3>(&bowl_type3);
  if (kind == "sexpdata") {
    return pointer_to<fptr_double_sexpdata>(&capped_bowl_sexpdata);
  }
  if (kind == "capped_gaussian") {
    return pointer_to<fptr_double_type1>(&capped_gaussian_type1);
  }
  if (kind == "four_minima") {
    return pointer_to<fptr_double_type0>(&four_minima_type0);
  }
  if (kind == "slow_bowl") return pointer_to<fptr_double_type1>(&slow_bowl_type1);
  Rcpp::stop("unknown kind");
}
