// What the registered samplers keep of a run: every state, in R's matrix.
#ifndef VARNHOLT_SAMC_ROWS_H
#define VARNHOLT_SAMC_ROWS_H

#include "samc/iteration.h"

// Row i of the n_rows x n_cols column-major matrix samples := state. A
// state whose length is not n_cols goes to the matrix library's assignment,
// which reports it.
inline void store_row(double* samples, arma::uword n_rows, arma::uword n_cols,
                      long long i, const arma::vec& state) {
  if (state.n_elem != n_cols) {
    arma::mat view(samples, n_rows, n_cols, false, true);
    view.row(i) = state.t();
    return;
  }
  double* row = samples + i;
  for (arma::uword k = 0; k < n_cols; ++k) row[k * n_rows] = state[k];
}

// The recorder of the registered samplers, with the chain they run from
// init under weights of zero (one per cell of vecpi): every state goes to
// its row of "samples", R's own niter x nv matrix, written in place so that
// the result is not copied at the end of a run. Its elements are not set on
// allocation: the run writes every row before the result is seen.
struct every_row_recorder {
  Rcpp::NumericMatrix samples;
  samc_state chain;

  every_row_recorder(int niter, int nv, const arma::vec& init,
                     arma::uword cells)
      : samples(allocate(niter, nv)),
        chain(start_samc(init, arma::zeros<arma::vec>(cells))) {}

  // Running out of memory is an R error, raised after the C++ frames have
  // unwound.
  static SEXP allocate(int niter, int nv) {
    check_matrix_size(arma::uword(niter), arma::uword(nv));
    return Rcpp::unwindProtect(
        [&] { return Rf_allocMatrix(REALSXP, niter, nv); });
  }
  void keep(long long i, const arma::vec& x, double, arma::uword, bool) {
    store_row(samples.begin(), samples.nrow(), samples.ncol(), i, x);
  }
  void weights(long long, const arma::vec&, const arma::vec&) {}
  [[noreturn]] void no_cell(double, const arma::vec&) { raise_no_cell(); }
  void progress(long long) {}

  // The list "samples", "frequency", "theta" handed back to R.
  Rcpp::List result() const {
    return Rcpp::List::create(Rcpp::Named("samples") = samples,
                              Rcpp::Named("frequency") = chain.frequency,
                              Rcpp::Named("theta") = chain.theta);
  }
};

#endif
