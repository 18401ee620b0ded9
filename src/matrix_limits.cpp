#include "matrix_limits.h"

#include <climits>
#include <limits>
#include <stdexcept>

namespace {

using matrix_messages::acquire_too_large;
using matrix_messages::init_too_large;

void report(const std::string& message) {
  Rcpp::Rcerr << "\nerror: " << message << std::endl;
}

// Dimensions above this trigger the product test (as in the matrix library).
const arma::uword half_word_max = 0xFFFF;

}  // namespace

void raise_logic_error(const std::string& message) {
  report(message);
  throw std::logic_error(message);
}

void raise_out_of_range(const std::string& message) {
  report(message);
  throw std::out_of_range(message);
}

void raise_runtime_error(const std::string& message) {
  report(message);
  throw std::runtime_error(message);
}

void print_warning(const std::string& message) {
  Rcpp::Rcerr << "\nwarning: " << message << std::endl;
}

void check_vector_size(arma::uword n, std::size_t elem_size) {
  const arma::uword max_elements =
      std::numeric_limits<arma::uword>::max() / elem_size;
  if (n > max_elements) raise_logic_error(acquire_too_large);
}

void check_matrix_size(arma::uword rows, arma::uword cols,
                       std::size_t elem_size) {
  const bool product_too_large =
      (rows > half_word_max || cols > half_word_max) &&
      double(rows) * double(cols) >
          double(std::numeric_limits<arma::uword>::max());
  if (product_too_large) raise_logic_error(init_too_large);
  check_vector_size(rows * cols, elem_size);
  // What is left is an empty matrix with a dimension beyond INT_MAX: it
  // allocates nothing, but R could not represent its dim attribute.
  if (rows > arma::uword(INT_MAX) || cols > arma::uword(INT_MAX)) {
    raise_logic_error(init_too_large);
  }
}
