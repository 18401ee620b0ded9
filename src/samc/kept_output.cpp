/*
 * Sizes and allocates everything a run hands back to R, and formats the numbers and states used in
 * messages. The number of kept states is worked out first; the three objects that grow with it are
 * then requested so that R's allocation error becomes a refusal naming niter and thin. The smaller
 * results follow, and all go into one list, returned with raw pointers into its larger members.
 */
#include "samc/kept_output.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "r_bridge/refusal.h"

using r_bridge::refuse;

std::string format_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  // The longest results, such as -1.79769e+308, fit well within 32 characters.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

std::string describe_state(const arma::vec& state, SEXP names) {
  std::string out = "(";
  for (arma::uword k = 0; k < state.n_elem; ++k) {
    if (k > 0) out += ", ";
    out += std::string(CHAR(STRING_ELT(names, k))) + " = " +
           format_number(state[k]);
  }
  return out + ")";
}

namespace {

struct allocation {
  SEXPTYPE type;
  R_xlen_t rows;
  R_xlen_t cols;  // 0 for a vector
};

// Has the plain C signature R_tryCatchError() calls, hence the request passed through a void
// pointer.
SEXP allocate(void* data) {
  const allocation* a = static_cast<const allocation*>(data);
  if (a->cols == 0) return Rf_allocVector(a->type, a->rows);
  return Rf_allocMatrix(a->type, static_cast<int>(a->rows),
                        static_cast<int>(a->cols));
}

// R_NilValue can stand for failure because a successful request here yields a vector or matrix,
// never NULL.
SEXP allocation_failed(SEXP, void*) { return R_NilValue; }

// An R vector or matrix, or R_NilValue when R cannot allocate it.
SEXP try_allocate(allocation a) {
  // A jump out of R that is not an error passes the handler; unwindProtect() turns it into a C++
  // exception, so destructors still run. The result is unprotected, and the caller must shield it
  // before allocating again.
  return Rcpp::unwindProtect([&] {
    return R_tryCatchError(allocate, &a, allocation_failed, nullptr);
  });
}

[[noreturn]] void refuse_size(const run_request& r, double kept, int nv) {
  // Each state costs its coordinates, an energy and a cell: 2 * 8 + 8 + 4 = 28 bytes in two
  // dimensions.
  const double bytes = kept * (nv * sizeof(double) + sizeof(double) +
                               sizeof(int));
  refuse("the run's kept output does not fit in memory: niter = " +
         format_number(static_cast<double>(r.chain.niter)) + " with thin = " + format_number(r.output.thin) +
         " keeps " + format_number(kept) + " states of dimension " +
         std::to_string(nv) + ", which need " + format_number(bytes) +
         " bytes; raise `thin` or shorten the run");
}

SEXP allocate_or_refuse(const run_request& r, double kept, int nv,
                        allocation a) {
  SEXP x = try_allocate(a);
  if (x == R_NilValue) refuse_size(r, kept, nv);
  return x;
}

// The states kept by iterations first_iteration + 1 ... first_iteration +
// niter (counted from 1): those whose number is a multiple of thin.
// Counted in integers: in doubles, a quotient near 2^53 can round up, and
// the run would keep one state more than was allocated.
double kept_states(const run_request& r) {
  const long long first = r.chain.first_iteration;
  const long long last = first + r.chain.niter;
  // With first = 5, niter = 10 and thin = 4 this gives 15 / 4 - 5 / 4 = 3 - 1 = 2, for iterations
  // 8 and 12. A thin below 1 would truncate to a zero divisor.
  const long long thin = static_cast<long long>(r.output.thin);
  return static_cast<double>(last / thin - first / thin);
}

}  // namespace

kept_output allocate_output(const run_request& r) {
  const R_xlen_t chains = static_cast<R_xlen_t>(chain_count(r));
  // init holds the states of all chains together: 6 values for 3 chains mean dimension 2.
  const int nv = static_cast<int>(r.init.n_elem / chains);
  const double kept = kept_states(r) * chains;
  // R's matrix dimensions are ints, so this check must precede the casts in allocate(); kept is a
  // double and cannot overflow before it.
  if (kept > INT_MAX) refuse_size(r, kept, nv);
  const R_xlen_t n = static_cast<R_xlen_t>(kept);
  const R_xlen_t cells = r.chain.vecpi.n_elem;
  // The trace never has more rows than iterations: 1000 points asked of a run of 50 give 50.
  const R_xlen_t points =
      static_cast<R_xlen_t>(std::min(
          r.output.trace_points, static_cast<double>(r.chain.niter)));
  Rcpp::Shield<SEXP> samples(
      allocate_or_refuse(r, kept, nv, {REALSXP, n, nv}));
  Rcpp::Shield<SEXP> energies(allocate_or_refuse(r, kept, nv, {REALSXP, n, 0}));
  Rcpp::Shield<SEXP> cell(allocate_or_refuse(r, kept, nv, {INTSXP, n, 0}));
  Rcpp::List dimnames = Rcpp::List::create(R_NilValue, r.output.names);
  Rf_setAttrib(samples, R_DimNamesSymbol, dimnames);
  Rcpp::NumericMatrix trace(points, cells);
  Rcpp::NumericVector trace_iteration(points);
  Rcpp::NumericMatrix trace_visits(points, cells);
  Rcpp::List list = Rcpp::List::create(
      Rcpp::Named("samples") = samples, Rcpp::Named("energy") = energies,
      Rcpp::Named("cell") = cell,
      Rcpp::Named("frequency") = Rcpp::NumericVector(cells),
      Rcpp::Named("theta") = Rcpp::NumericVector(cells),
      Rcpp::Named("moves") = 0.0, Rcpp::Named("trace") = trace,
      Rcpp::Named("trace_iteration") = trace_iteration,
      Rcpp::Named("trace_visits") = trace_visits,
      Rcpp::Named("state") = Rcpp::NumericVector(nv * chains),
      Rcpp::Named("state_energy") = Rcpp::NumericVector(chains),
      Rcpp::Named("state_cell") = Rcpp::IntegerVector(chains),
      Rcpp::Named("rejected_below") = 0.0,
      Rcpp::Named("rejected_above") = 0.0,
      Rcpp::Named("lowest_below") = R_NilValue,
      Rcpp::Named("lowest_below_state") = R_NilValue,
      Rcpp::Named("stepsize") = R_NilValue);
  // The pointers stay valid only while list keeps these same objects; replacing one of its
  // elements would leave its pointer dangling.
  return kept_output{list,
                     REAL(samples),
                     REAL(energies),
                     INTEGER(cell),
                     trace.begin(),
                     trace_iteration.begin(),
                     trace_visits.begin(),
                     n,
                     points};
}
