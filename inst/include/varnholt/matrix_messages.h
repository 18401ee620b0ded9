// The matrix library's failure texts as Varnholt raises them.
//
// R code, the package's own and its users', recognises these failures by
// their text, so the wording is part of the package's behaviour. Varnholt
// raises them itself wherever it tests the condition itself: to fail before
// any work is done, to spare a copy, or because the installed matrix
// library words the failure differently or does not test it at all. The
// test "the package's texts of the matrix library's failures" states which
// of them the installed library shares, so that an upgrade that changes
// one fails there by name.
#ifndef VARNHOLT_MATRIX_MESSAGES_H
#define VARNHOLT_MATRIX_MESSAGES_H

#include <sstream>
#include <string>

namespace varnholt {
namespace matrix_messages {

constexpr const char* index_out_of_bounds =
    "Mat::operator(): index out of bounds";
constexpr const char* min_of_empty = "Mat::min(): object has no elements";
constexpr const char* inverse_singular = "inv(): matrix seems singular";
constexpr const char* init_too_large =
    "Mat::init(): requested size is too large";
constexpr const char* acquire_too_large =
    "arma::memory::acquire(): requested size is too large";
constexpr const char* solve_rows_differ =
    "solve(): number of rows in the given matrices must be the same";

// "<operation>: incompatible matrix dimensions: RxC and RxC".
inline std::string incompatible_dimensions(const std::string& operation,
                                           unsigned long rows_a,
                                           unsigned long cols_a,
                                           unsigned long rows_b,
                                           unsigned long cols_b) {
  return operation + ": incompatible matrix dimensions: " +
         std::to_string(rows_a) + "x" + std::to_string(cols_a) + " and " +
         std::to_string(rows_b) + "x" + std::to_string(cols_b);
}

// The warning of a solve() that falls back on an approximate solution; the
// reciprocal condition number is shown when it is not 0.
inline std::string solve_singular_warning(double rcond) {
  std::ostringstream text;
  text << "solve(): system seems singular";
  if (rcond != 0) text << " (rcond: " << rcond << ")";
  text << "; attempting approx solution";
  return text.str();
}

}  // namespace matrix_messages
}  // namespace varnholt

#endif
