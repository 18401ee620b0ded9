// Reading the arguments of the routine behind samc(). The R interface
// hands them over checked; these checks keep a call made by hand from
// reaching memory the run does not have.
#include "samc/run_request.h"

#include <cmath>
#include <string>

#include "r_bridge/coercion.h"
#include "r_bridge/refusal.h"

using r_bridge::coerced_scalar;
using r_bridge::copied_matrix;
using r_bridge::copied_vector;
using r_bridge::refuse;

namespace {

// Iteration numbers stay exact in a double up to 2^53.
const double largest_count = 9007199254740992.0;

// The bounds samc() holds thin and trace_points to.
const double largest_thin = 2147483647.0;
const double most_trace_points = 100000;

double whole_number(SEXP x, const char* name, double lower, double upper) {
  const bool ok = (TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) &&
                  XLENGTH(x) == 1;
  const double v = ok ? Rf_asReal(x) : NA_REAL;
  if (!(v >= lower && v <= upper && v == std::floor(v))) {
    refuse(std::string("`") + name + "` must be a single whole number in [" +
           std::to_string(static_cast<long long>(lower)) + ", " +
           std::to_string(static_cast<long long>(upper)) + "]");
  }
  return v;
}

long long iteration_count(SEXP x, const char* name) {
  return static_cast<long long>(whole_number(x, name, 0, largest_count));
}

double scalar(SEXP x) { return Rcpp::as<double>(coerced_scalar(x, REALSXP)); }

bool flag(SEXP x, const char* name) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
    refuse(std::string("`") + name + "` must be TRUE or FALSE");
  }
  return LOGICAL(x)[0] != 0;
}

void require_length(const char* name, arma::uword length, arma::uword wanted,
                    const char* what) {
  if (length != wanted) {
    refuse(std::string("`") + name + "` must have " + std::to_string(wanted) +
           " " + what + ", not " + std::to_string(length));
  }
}

void require_columns(const char* name, const arma::mat& m, arma::uword rows) {
  if (m.n_rows != rows || m.n_cols != 2) {
    refuse(std::string("`") + name + "` must be a " + std::to_string(rows) +
           " x 2 matrix, not " + std::to_string(m.n_rows) + " x " +
           std::to_string(m.n_cols));
  }
}

// A stepsize given as an nv x nv matrix S is the correlated step x + S z.
// adapt is NULL, or the number of the run's first iterations that tune the
// step and the acceptance they aim at; a tuned step is always a matrix,
// from the diagonal of a stepsize vector.
void read_step(run_request& r, SEXP stepsize, SEXP adapt, arma::uword nv) {
  samc_settings& c = r.chain;
  if (Rf_isMatrix(stepsize) && Rf_nrows(stepsize) == Rf_ncols(stepsize)) {
    c.step_factor = copied_matrix(stepsize);
    if (c.step_factor.n_rows != nv) {
      refuse("`stepsize` given as a matrix must be " + std::to_string(nv) +
             " x " + std::to_string(nv) + ", not " +
             std::to_string(c.step_factor.n_rows) + " x " +
             std::to_string(c.step_factor.n_cols));
    }
    c.stepsize = arma::zeros<arma::vec>(nv);
  }
  if (Rf_isNull(adapt)) return;
  const arma::vec a = copied_vector(adapt);
  if (a.n_elem != 2 || !(a[0] >= 0 && a[0] <= largest_count) ||
      !(a[1] > 0 && a[1] < 1)) {
    refuse("`adapt` must be NULL or (iterations, target acceptance)");
  }
  r.adapt_iterations = a[0];
  r.adapt_target = a[1];
  if (c.step_factor.is_empty()) {
    require_length("stepsize", c.stepsize.n_elem, nv, "entries");
    c.step_factor = arma::diagmat(c.stepsize);
  }
}

// The arguments in the order of the routine's, each converted as it comes.
run_request convert_in_order(SEXP* a) {
  run_request r{};
  samc_settings& c = r.chain;
  r.energy.func = a[0];
  r.energy.kind = static_cast<int>(
      whole_number(a[1], "kind", 0, sexpdata + double_offset));
  r.energy.data = a[2];
  c.boundaries = copied_vector(a[3]);
  c.domain = copied_matrix(a[4]);
  c.tau = scalar(a[5]);
  c.niter = iteration_count(a[6], "niter");
  c.vecpi = copied_vector(a[7]);
  c.t0 = scalar(a[8]);
  c.xi = scalar(a[9]);
  c.stepsize = copied_vector(a[10]);
  c.trange = copied_matrix(a[11]);
  r.init = copied_vector(a[12]);
  r.theta = copied_vector(a[13]);
  c.first_iteration = iteration_count(a[14], "first_iteration");
  r.output.thin = whole_number(a[15], "thin", 1, largest_thin);
  r.output.trace_points =
      whole_number(a[16], "trace_points", 0, most_trace_points);
  r.output.progress = flag(a[17], "progress");
  r.output.names = a[18];
  r.population = whole_number(a[20], "population", 0, 100000);
  r.threads = whole_number(a[21], "threads", 1, 1024);
  c.check_start_range = r.energy.kind == r_function;
  c.reject_outside = true;
  return r;
}

}  // namespace

run_request read_run_request(SEXP* a) {
  run_request r = convert_in_order(a);
  const samc_settings& c = r.chain;
  const arma::uword chains = chain_count(r);
  const arma::uword nv = r.init.n_elem / chains;
  if (nv == 0) refuse("`init` must have at least one coordinate");
  require_length("init", r.init.n_elem, nv * chains,
                 "entries (one state per chain)");
  read_step(r, a[10], a[19], nv);
  if (c.boundaries.n_elem < 2) {
    refuse("`partition` must have at least two boundaries");
  }
  const arma::uword cells = c.boundaries.n_elem - 1;
  require_columns("domain", c.domain, nv);
  if (c.step_factor.is_empty()) {
    require_length("stepsize", c.stepsize.n_elem, nv, "entries");
  }
  require_length("vecpi", c.vecpi.n_elem, cells, "entries (one per cell)");
  require_columns("trange", c.trange, cells);
  require_length("theta", r.theta.n_elem, cells, "entries (one per cell)");
  const SEXP names = r.output.names;
  if (TYPEOF(names) != STRSXP) refuse("`names` must be a character vector");
  require_length("names", XLENGTH(names), nv, "entries");
  if (r.energy.kind == r_function && !Rf_isFunction(r.energy.func)) {
    refuse("`func` must be an R function");
  }
  return r;
}
