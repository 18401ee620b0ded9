// What the RSA estimator shares with its building blocks (the subset draw
// and the padded inverse): R's uniforms one at a time, and zero arrays in
// the estimator's 1-based layout (varnholt/rsa.h).
#ifndef VARNHOLT_RSA_PADDED_LAYOUT_H
#define VARNHOLT_RSA_PADDED_LAYOUT_H

#include <RcppArmadillo.h>

#include <cstddef>

#include "matrix_limits.h"

// One uniform variate from R's generator, with the generator's state read
// before and written back after, so that every draw is its own step of R's
// stream.
double host_uniform();

// A zero vector for items 1..items. The size is taken in 32-bit unsigned
// arithmetic, so that a negative count fails the size check.
template <typename Vec>
Vec padded_vector(arma::uword items, std::size_t elem_size) {
  check_vector_size(items + 1, elem_size);
  return Vec(items + 1, arma::fill::zeros);
}

inline arma::vec padded_vector(arma::uword items) {
  return padded_vector<arma::vec>(items, sizeof(double));
}

// A zero matrix for rows 1..rows and columns 1..cols.
inline arma::mat padded_matrix(arma::uword rows, arma::uword cols) {
  check_matrix_size(rows + 1, cols + 1);
  return arma::zeros<arma::mat>(rows + 1, cols + 1);
}

#endif
