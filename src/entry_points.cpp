// The routines registered with R.
//
// Each entry opens R's random-number scope, converts its arguments in a
// fixed order (the first conversion that fails is the one reported), calls
// one inner function and turns every failure into an R error. The
// conversions are written out one statement each so that their order never
// depends on the compiler's evaluation order of call arguments.
#include <RcppArmadillo.h>

#include "energy/compiled.h"
#include "energy/interpreted.h"
#include "grid/rescale_grid.h"
#include "r_bridge/coercion.h"
#include "r_bridge/deferred_seed.h"
#include "rsa/rsa.h"

using Rcpp::traits::input_parameter;
using r_bridge::as_list;
using r_bridge::coerced_scalar;
using r_bridge::coerced_vector;
using r_bridge::copied_matrix;
using r_bridge::copied_vector;

// Every coercion of an argument happens under unwind protection
// (r_bridge/coercion.h), so that a warning turned into an error cannot jump
// past the arguments already converted.
//
// The arguments every SAMC entry converts first: the scalars and the shared
// vectors and matrices, in argument order. The members are initialised in
// the order of their declaration, which is therefore the order of
// conversion; each entry then converts its copied arguments from the last
// one backwards.
struct samc_shared_arguments {
  int nv;
  input_parameter<arma::vec&>::type energy;
  input_parameter<arma::mat&>::type domain;
  double tau;
  int niter;
  input_parameter<arma::vec&>::type vecpi;
  double t0;
  double xi;
  input_parameter<arma::mat&>::type trange;

  // s: the entry's arguments, the energy function first.
  explicit samc_shared_arguments(const SEXP* s)
      : nv(Rcpp::as<int>(coerced_scalar(s[1], INTSXP))),
        energy(coerced_vector(s[2], REALSXP)),
        domain(coerced_vector(s[3], REALSXP)),
        tau(Rcpp::as<double>(coerced_scalar(s[4], REALSXP))),
        niter(Rcpp::as<int>(coerced_scalar(s[5], INTSXP))),
        vecpi(coerced_vector(s[6], REALSXP)),
        t0(Rcpp::as<double>(coerced_scalar(s[7], REALSXP))),
        xi(Rcpp::as<double>(coerced_scalar(s[8], REALSXP))),
        trange(coerced_vector(s[10], REALSXP)) {}
};

// Where a SAMC entry's copied arguments stand: stepsize, init and data.
enum samc_argument { stepsize_at = 9, init_at = 11, data_at = 12 };

// The steps every SAMC entry shares: the random-number scope, the shared
// arguments, and then run(a), which converts the entry's own arguments and
// calls its inner function.
template <typename Run>
SEXP samc_entry(const SEXP* s, Run run) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  samc_shared_arguments a(s);
  rcpp_result_gen = Rcpp::wrap(run(a));
  return rcpp_result_gen;
  END_RCPP
}

// The entry of a compiled sampler whose data converts by convert().
template <typename Data>
SEXP compiled_entry(compiled_sampler<Data>& inner, const SEXP* s,
                    Data (*convert)(SEXP)) {
  return samc_entry(s, [&](samc_shared_arguments& a) {
    Data data = convert(s[data_at]);
    arma::vec init = copied_vector(s[init_at]);
    arma::vec stepsize = copied_vector(s[stepsize_at]);
    return inner(s[0], a.nv, a.energy, a.domain, a.tau, a.niter, a.vecpi,
                 a.t0, a.xi, std::move(stepsize), a.trange, std::move(init),
                 std::move(data));
  });
}

Rcpp::List list_argument(SEXP x) { return Rcpp::List(as_list(x)); }

SEXP object_argument(SEXP x) { return x; }

RcppExport SEXP _Varnholt_exec_SAMC(SEXP funcSEXP, SEXP nvSEXP,
                                    SEXP energySEXP, SEXP domainSEXP,
                                    SEXP tauSEXP, SEXP niterSEXP,
                                    SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
                                    SEXP stepsizeSEXP, SEXP trangeSEXP,
                                    SEXP initSEXP) {
  const SEXP s[] = {funcSEXP, nvSEXP,       energySEXP, domainSEXP,
                    tauSEXP,  niterSEXP,    vecpiSEXP,  t0SEXP,
                    xiSEXP,   stepsizeSEXP, trangeSEXP, initSEXP};
  return samc_entry(s, [&](samc_shared_arguments& a) {
    input_parameter<arma::vec&>::type init(
        coerced_vector(s[init_at], REALSXP));
    arma::vec stepsize = copied_vector(s[stepsize_at]);
    Rcpp::Function func(s[0]);
    return exec_SAMC(func, a.nv, a.energy, a.domain, a.tau, a.niter, a.vecpi,
                     a.t0, a.xi, std::move(stepsize), a.trange, init);
  });
}

RcppExport SEXP _Varnholt_exec_samcfast_sexpdata(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  const SEXP s[] = {fptrSEXP,   nvSEXP,    energySEXP, domainSEXP, tauSEXP,
                    niterSEXP,  vecpiSEXP, t0SEXP,     xiSEXP,     stepsizeSEXP,
                    trangeSEXP, initSEXP,  dataSEXP};
  return compiled_entry(exec_samcfast_sexpdata, s, object_argument);
}

RcppExport SEXP _Varnholt_exec_samcfast_type0(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP) {
  const SEXP s[] = {fptrSEXP, nvSEXP,       energySEXP, domainSEXP,
                    tauSEXP,  niterSEXP,    vecpiSEXP,  t0SEXP,
                    xiSEXP,   stepsizeSEXP, trangeSEXP, initSEXP};
  return samc_entry(s, [&](samc_shared_arguments& a) {
    arma::vec init = copied_vector(s[init_at]);
    arma::vec stepsize = copied_vector(s[stepsize_at]);
    return exec_samcfast_type0(s[0], a.nv, a.energy, a.domain, a.tau,
                               a.niter, a.vecpi, a.t0, a.xi,
                               std::move(stepsize), a.trange,
                               std::move(init));
  });
}

RcppExport SEXP _Varnholt_exec_samcfast_type1(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  const SEXP s[] = {fptrSEXP,   nvSEXP,    energySEXP, domainSEXP, tauSEXP,
                    niterSEXP,  vecpiSEXP, t0SEXP,     xiSEXP,     stepsizeSEXP,
                    trangeSEXP, initSEXP,  dataSEXP};
  return compiled_entry(exec_samcfast_type1, s, copied_vector);
}

RcppExport SEXP _Varnholt_exec_samcfast_type2(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  const SEXP s[] = {fptrSEXP,   nvSEXP,    energySEXP, domainSEXP, tauSEXP,
                    niterSEXP,  vecpiSEXP, t0SEXP,     xiSEXP,     stepsizeSEXP,
                    trangeSEXP, initSEXP,  dataSEXP};
  return compiled_entry(exec_samcfast_type2, s, copied_matrix);
}

RcppExport SEXP _Varnholt_exec_samcfast_type3(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  const SEXP s[] = {fptrSEXP,   nvSEXP,    energySEXP, domainSEXP, tauSEXP,
                    niterSEXP,  vecpiSEXP, t0SEXP,     xiSEXP,     stepsizeSEXP,
                    trangeSEXP, initSEXP,  dataSEXP};
  return compiled_entry(exec_samcfast_type3, s, list_argument);
}

// The refinement entries read a double matrix in place and write the result
// into the R matrix they return: the work of rescale_hori2() and
// rescale_vert2() without copying the argument or the result. The matrix is
// checked before it is coerced, as copied_matrix() does.
static SEXP refined_matrix_argument(SEXP XSEXP, refined_direction along) {
  SEXP dim = Rf_getAttrib(XSEXP, R_DimSymbol);
  if (Rf_isNull(dim) || Rf_length(dim) != 2) throw Rcpp::not_a_matrix();
  input_parameter<arma::mat&>::type X(coerced_vector(XSEXP, REALSXP));
  return refined_r_matrix(X, along);
}

RcppExport SEXP _Varnholt_rescale_hori2(SEXP XSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  rcpp_result_gen = refined_matrix_argument(XSEXP, refined_direction::rows);
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_rescale_vert2(SEXP XSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  rcpp_result_gen = refined_matrix_argument(XSEXP, refined_direction::columns);
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_RSAarma(SEXP dataSEXP, SEXP ncolsSEXP,
                                  SEXP nobsSEXP, SEXP subsizeSEXP,
                                  SEXP t0SEXP, SEXP niterSEXP,
                                  SEXP burninSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  const int burnin =
      Rcpp::as<int>(coerced_scalar(burninSEXP, INTSXP));
  const int niter = Rcpp::as<int>(coerced_scalar(niterSEXP, INTSXP));
  const int t0 = Rcpp::as<int>(coerced_scalar(t0SEXP, INTSXP));
  const int subsize =
      Rcpp::as<int>(coerced_scalar(subsizeSEXP, INTSXP));
  const int nobs = Rcpp::as<int>(coerced_scalar(nobsSEXP, INTSXP));
  const int ncols = Rcpp::as<int>(coerced_scalar(ncolsSEXP, INTSXP));
  arma::vec data = copied_vector(dataSEXP);
  rcpp_result_gen = Rcpp::wrap(
      RSAarma(std::move(data), ncols, nobs, subsize, t0, niter, burnin));
  return rcpp_result_gen;
  END_RCPP
}

// The run behind samc() (samc/long_run.cpp).
RcppExport SEXP _Varnholt_samc_run(SEXP request);

// The cells of a run's kept states, counted (samc/cell_counts.cpp).
RcppExport SEXP _Varnholt_count_cells(SEXP, SEXP, SEXP);

// The native routines for other packages' code (native_callables.cpp).
void register_callables();
// The maxmin ordering of a set of sites (maxmin_ordering.cpp).
RcppExport SEXP _Varnholt_maxmin_order(SEXP);
RcppExport SEXP _Varnholt_ordered_neighbours(SEXP, SEXP);

// R stores every routine as DL_FUNC; the detour through void (*)() is the
// cast between function pointer types that the compiler accepts silently.
template <typename Routine>
static DL_FUNC as_routine(Routine* routine) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(routine));
}

static const R_CallMethodDef call_routines[] = {
    {"_Varnholt_exec_SAMC", as_routine(&_Varnholt_exec_SAMC), 12},
    {"_Varnholt_exec_samcfast_sexpdata",
     as_routine(&_Varnholt_exec_samcfast_sexpdata), 13},
    {"_Varnholt_exec_samcfast_type0",
     as_routine(&_Varnholt_exec_samcfast_type0), 12},
    {"_Varnholt_exec_samcfast_type1",
     as_routine(&_Varnholt_exec_samcfast_type1), 13},
    {"_Varnholt_exec_samcfast_type2",
     as_routine(&_Varnholt_exec_samcfast_type2), 13},
    {"_Varnholt_exec_samcfast_type3",
     as_routine(&_Varnholt_exec_samcfast_type3), 13},
    {"_Varnholt_rescale_hori2", as_routine(&_Varnholt_rescale_hori2), 1},
    {"_Varnholt_rescale_vert2", as_routine(&_Varnholt_rescale_vert2), 1},
    {"_Varnholt_RSAarma", as_routine(&_Varnholt_RSAarma), 7},
    {"_Varnholt_samc_run", as_routine(&_Varnholt_samc_run), 1},
    {"_Varnholt_count_cells", as_routine(&_Varnholt_count_cells), 3},
    {"_Varnholt_maxmin_order", as_routine(&_Varnholt_maxmin_order), 1},
    {"_Varnholt_ordered_neighbours",
     as_routine(&_Varnholt_ordered_neighbours), 2},
    {nullptr, nullptr, 0}};

RcppExport void R_init_Varnholt(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  r_bridge::register_deferred_seed(dll);
  register_callables();
}
