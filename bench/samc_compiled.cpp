// A compiled energy with four separated minima, and the bare loop that a
// compiled SAMC run cannot do without: per iteration the proposal's normal
// deviates, one call of the energy function and one uniform draw.
// [[Rcpp::depends(RcppArmadillo, Varnholt)]]
#include <varnholt/samc.h>

#include <cmath>

static SEXP four_minima(arma::vec x) {
  static const double centres[4][2] = {{-3, -3}, {-3, 3}, {3, -3}, {3, 3}};
  double mass = 0;
  for (const auto& c : centres) {
    const double d2 = (x(0) - c[0]) * (x(0) - c[0]) + (x(1) - c[1]) * (x(1) - c[1]);
    mass += std::exp(-d2 / (2 * 0.4 * 0.4));
  }
  return Rcpp::wrap(std::min(-std::log(mass), 12.0));
}

// [[Rcpp::export]]
SEXP four_minima_energy() {
  return Rcpp::XPtr<fptr_type0>(new fptr_type0(&four_minima));
}

// [[Rcpp::export]]
double bare_loop(SEXP fptr, int n) {
  const fptr_type0 energy = *Rcpp::XPtr<fptr_type0>(fptr);
  const arma::vec x = {-3, -3};
  double acc = 0;
  for (int i = 0; i < n; ++i) {
    const arma::vec z = arma::randn<arma::vec>(2);
    Rcpp::Shield<SEXP> value(energy(x + 0.5 * z));
    acc += REAL(value)[0];
    acc += R::runif(0, 1);
  }
  return acc;
}

// The bare loop for a state of any dimension: per iteration the d normal
// deviates of the proposal, one call of the energy on a fresh vector of the
// state plus the step, and one uniform draw. The state stays where it is.
// [[Rcpp::export]]
double bare_loop_d(SEXP fptr, arma::vec x, arma::vec stepsize, int n) {
  const fptr_type0 energy = *Rcpp::XPtr<fptr_type0>(fptr);
  const arma::uword d = x.n_elem;
  double acc = 0;
  for (int i = 0; i < n; ++i) {
    const arma::vec z = arma::randn<arma::vec>(d);
    Rcpp::Shield<SEXP> value(energy(x + stepsize % z));
    acc += REAL(value)[0];
    acc += R::runif(0, 1);
  }
  return acc;
}

// The bare loop for an energy that returns a double, keeping what samc()
// keeps with thin = 1: per iteration the d normal deviates, one call of
// the energy on a fresh vector of the state plus the step, one uniform,
// and the state, its energy and a cell written to R vectors allocated
// before the loop. The state stays where it is.
// [[Rcpp::export]]
Rcpp::List bare_loop_double_kept(SEXP fptr, arma::vec x, arma::vec stepsize,
                                 int n) {
  const fptr_double_type0 energy = *Rcpp::XPtr<fptr_double_type0>(fptr);
  const arma::uword d = x.n_elem;
  Rcpp::NumericMatrix samples(n, static_cast<int>(d));
  Rcpp::NumericVector energies(n);
  Rcpp::IntegerVector cells(n);
  for (int i = 0; i < n; ++i) {
    const arma::vec z = arma::randn<arma::vec>(d);
    const arma::vec y = x + stepsize % z;
    const double e = energy(y);
    R::runif(0, 1);
    for (arma::uword k = 0; k < d; ++k) samples(i, k) = y[k];
    energies[i] = e;
    cells[i] = static_cast<int>(e) + 1;
  }
  return Rcpp::List::create(samples, energies, cells);
}
