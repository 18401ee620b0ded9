// The routines registered with R.
//
// Each entry opens R's random-number scope, converts its arguments in a
// fixed order (the first conversion that fails is the one reported), calls
// one inner function and turns every failure into an R error. The
// conversions are written out one statement each so that their order never
// depends on the compiler's evaluation order of call arguments.
#include <RcppArmadillo.h>

#include "r_bridge/deferred_seed.h"
#include "r_bridge/coercion.h"
#include "rescale_grid.h"
#include "rsa.h"
#include "samc/inner.h"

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

  samc_shared_arguments(SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
                        SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP,
                        SEXP t0SEXP, SEXP xiSEXP, SEXP trangeSEXP)
      : nv(Rcpp::as<int>(coerced_scalar(nvSEXP, INTSXP))),
        energy(coerced_vector(energySEXP, REALSXP)),
        domain(coerced_vector(domainSEXP, REALSXP)),
        tau(Rcpp::as<double>(coerced_scalar(tauSEXP, REALSXP))),
        niter(Rcpp::as<int>(coerced_scalar(niterSEXP, INTSXP))),
        vecpi(coerced_vector(vecpiSEXP, REALSXP)),
        t0(Rcpp::as<double>(coerced_scalar(t0SEXP, REALSXP))),
        xi(Rcpp::as<double>(coerced_scalar(xiSEXP, REALSXP))),
        trange(coerced_vector(trangeSEXP, REALSXP)) {}
};

RcppExport SEXP _Varnholt_exec_SAMC(SEXP funcSEXP, SEXP nvSEXP,
                                    SEXP energySEXP, SEXP domainSEXP,
                                    SEXP tauSEXP, SEXP niterSEXP,
                                    SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
                                    SEXP stepsizeSEXP, SEXP trangeSEXP,
                                    SEXP initSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  samc_shared_arguments a(nvSEXP, energySEXP, domainSEXP, tauSEXP, niterSEXP,
                          vecpiSEXP, t0SEXP, xiSEXP, trangeSEXP);
  input_parameter<arma::vec&>::type init(
      coerced_vector(initSEXP, REALSXP));
  arma::vec stepsize = copied_vector(stepsizeSEXP);
  Rcpp::Function func(funcSEXP);
  rcpp_result_gen =
      Rcpp::wrap(exec_SAMC(func, a.nv, a.energy, a.domain, a.tau, a.niter,
                           a.vecpi, a.t0, a.xi, std::move(stepsize), a.trange,
                           init));
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_exec_samcfast_sexpdata(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  samc_shared_arguments a(nvSEXP, energySEXP, domainSEXP, tauSEXP, niterSEXP,
                          vecpiSEXP, t0SEXP, xiSEXP, trangeSEXP);
  arma::vec init = copied_vector(initSEXP);
  arma::vec stepsize = copied_vector(stepsizeSEXP);
  rcpp_result_gen = Rcpp::wrap(exec_samcfast_sexpdata(
      fptrSEXP, a.nv, a.energy, a.domain, a.tau, a.niter, a.vecpi, a.t0,
      a.xi, std::move(stepsize), a.trange, std::move(init), dataSEXP));
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_exec_samcfast_type0(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  samc_shared_arguments a(nvSEXP, energySEXP, domainSEXP, tauSEXP, niterSEXP,
                          vecpiSEXP, t0SEXP, xiSEXP, trangeSEXP);
  arma::vec init = copied_vector(initSEXP);
  arma::vec stepsize = copied_vector(stepsizeSEXP);
  rcpp_result_gen = Rcpp::wrap(exec_samcfast_type0(
      fptrSEXP, a.nv, a.energy, a.domain, a.tau, a.niter, a.vecpi, a.t0,
      a.xi, std::move(stepsize), a.trange, std::move(init)));
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_exec_samcfast_type1(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  samc_shared_arguments a(nvSEXP, energySEXP, domainSEXP, tauSEXP, niterSEXP,
                          vecpiSEXP, t0SEXP, xiSEXP, trangeSEXP);
  arma::vec data = copied_vector(dataSEXP);
  arma::vec init = copied_vector(initSEXP);
  arma::vec stepsize = copied_vector(stepsizeSEXP);
  rcpp_result_gen = Rcpp::wrap(exec_samcfast_type1(
      fptrSEXP, a.nv, a.energy, a.domain, a.tau, a.niter, a.vecpi, a.t0,
      a.xi, std::move(stepsize), a.trange, std::move(init), std::move(data)));
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_exec_samcfast_type2(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  samc_shared_arguments a(nvSEXP, energySEXP, domainSEXP, tauSEXP, niterSEXP,
                          vecpiSEXP, t0SEXP, xiSEXP, trangeSEXP);
  arma::mat data = copied_matrix(dataSEXP);
  arma::vec init = copied_vector(initSEXP);
  arma::vec stepsize = copied_vector(stepsizeSEXP);
  rcpp_result_gen = Rcpp::wrap(exec_samcfast_type2(
      fptrSEXP, a.nv, a.energy, a.domain, a.tau, a.niter, a.vecpi, a.t0,
      a.xi, std::move(stepsize), a.trange, std::move(init), std::move(data)));
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_exec_samcfast_type3(
    SEXP fptrSEXP, SEXP nvSEXP, SEXP energySEXP, SEXP domainSEXP,
    SEXP tauSEXP, SEXP niterSEXP, SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
    SEXP stepsizeSEXP, SEXP trangeSEXP, SEXP initSEXP, SEXP dataSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  samc_shared_arguments a(nvSEXP, energySEXP, domainSEXP, tauSEXP, niterSEXP,
                          vecpiSEXP, t0SEXP, xiSEXP, trangeSEXP);
  Rcpp::List data(as_list(dataSEXP));
  arma::vec init = copied_vector(initSEXP);
  arma::vec stepsize = copied_vector(stepsizeSEXP);
  rcpp_result_gen = Rcpp::wrap(exec_samcfast_type3(
      fptrSEXP, a.nv, a.energy, a.domain, a.tau, a.niter, a.vecpi, a.t0,
      a.xi, std::move(stepsize), a.trange, std::move(init), data));
  return rcpp_result_gen;
  END_RCPP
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

// The run behind samc() (samc_long_run.cpp).
RcppExport SEXP _Varnholt_samc_run(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                   SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                   SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                   SEXP);

// The cells of a run's kept states, counted (cell_counts.cpp).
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
    {"_Varnholt_samc_run", as_routine(&_Varnholt_samc_run), 22},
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
