// The routines registered with R.
//
// Each entry opens R's random-number scope, converts its arguments in a
// fixed order (the first conversion that fails is the one reported), calls
// one inner function and turns every failure into an R error. The
// conversions are written out one statement each so that their order never
// depends on the compiler's evaluation order of call arguments.
#include <varnholt_grid.h>
#include <varnholt_rcpp.h>

#include "samc_run.h"

using Rcpp::traits::input_parameter;

RcppExport SEXP _Varnholt_exec_SAMC(SEXP funcSEXP, SEXP nvSEXP,
                                    SEXP energySEXP, SEXP domainSEXP,
                                    SEXP tauSEXP, SEXP niterSEXP,
                                    SEXP vecpiSEXP, SEXP t0SEXP, SEXP xiSEXP,
                                    SEXP stepsizeSEXP, SEXP trangeSEXP,
                                    SEXP initSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  const int nv = Rcpp::as<int>(nvSEXP);
  input_parameter<arma::vec&>::type energy(energySEXP);
  input_parameter<arma::mat&>::type domain(domainSEXP);
  const double tau = Rcpp::as<double>(tauSEXP);
  const int niter = Rcpp::as<int>(niterSEXP);
  input_parameter<arma::vec&>::type vecpi(vecpiSEXP);
  const double t0 = Rcpp::as<double>(t0SEXP);
  const double xi = Rcpp::as<double>(xiSEXP);
  input_parameter<arma::mat&>::type trange(trangeSEXP);
  input_parameter<arma::vec&>::type init(initSEXP);
  arma::vec stepsize = Rcpp::as<arma::vec>(stepsizeSEXP);
  Rcpp::Function func(funcSEXP);
  rcpp_result_gen =
      Rcpp::wrap(exec_SAMC(func, nv, energy, domain, tau, niter, vecpi, t0,
                           xi, std::move(stepsize), trange, init));
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_rescale_hori2(SEXP XSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  arma::mat X = Rcpp::as<arma::mat>(XSEXP);
  rcpp_result_gen = Rcpp::wrap(rescale_hori2(std::move(X)));
  return rcpp_result_gen;
  END_RCPP
}

RcppExport SEXP _Varnholt_rescale_vert2(SEXP XSEXP) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  arma::mat X = Rcpp::as<arma::mat>(XSEXP);
  rcpp_result_gen = Rcpp::wrap(rescale_vert2(std::move(X)));
  return rcpp_result_gen;
  END_RCPP
}

// R stores every routine as DL_FUNC; the detour through void (*)() is the
// cast between function pointer types that the compiler accepts silently.
template <typename Routine>
static DL_FUNC as_routine(Routine* routine) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(routine));
}

static const R_CallMethodDef call_routines[] = {
    {"_Varnholt_exec_SAMC", as_routine(&_Varnholt_exec_SAMC), 12},
    {"_Varnholt_rescale_hori2", as_routine(&_Varnholt_rescale_hori2), 1},
    {"_Varnholt_rescale_vert2", as_routine(&_Varnholt_rescale_vert2), 1},
    {nullptr, nullptr, 0}};

RcppExport void R_init_Varnholt(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
