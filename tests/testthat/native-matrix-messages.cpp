// The failures whose texts the package raises itself, provoked in the
// installed matrix library, beside the package's own texts for them.
// [[Rcpp::depends(RcppArmadillo)]]
#include <RcppArmadillo.h>
#include <varnholt/matrix_messages.h>

#include <functional>
#include <string>

namespace messages = varnholt::matrix_messages;

namespace {

// What the library says when `provoke` fails; "" when it does not fail.
std::string failure_of(const std::function<void()>& provoke) {
  try {
    provoke();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// [[Rcpp::export]]
Rcpp::DataFrame matrix_library_failures() {
  const arma::vec two(2, arma::fill::zeros);
  const arma::vec three(3, arma::fill::zeros);
  const arma::vec empty;
  const arma::mat singular(2, 2, arma::fill::zeros);
  const arma::mat square(3, 3, arma::fill::eye);
  std::vector<std::string> name, package, library;
  const auto add = [&](const std::string& n, const std::string& p,
                       const std::function<void()>& provoke) {
    name.push_back(n);
    package.push_back(p);
    library.push_back(failure_of(provoke));
  };
  add("index_out_of_bounds", messages::index_out_of_bounds,
      [&] { const double value = two(5); (void)value; });
  add("min_of_empty", messages::min_of_empty,
      [&] { const double value = empty.min(); (void)value; });
  add("inverse_singular", messages::inverse_singular,
      [&] { arma::mat inverse = arma::inv(singular); });
  add("init_too_large", messages::init_too_large,
      [&] { arma::mat huge(100000, 100000); });
  add("solve_rows_differ", messages::solve_rows_differ,
      [&] { arma::vec x = arma::solve(square, two); });
  add("incompatible_dimensions",
      messages::incompatible_dimensions("subtraction", 2, 1, 3, 1),
      [&] { arma::vec d = two - three; });
  return Rcpp::DataFrame::create(Rcpp::Named("name") = name,
                                 Rcpp::Named("package") = package,
                                 Rcpp::Named("library") = library,
                                 Rcpp::Named("stringsAsFactors") = false);
}

// The package's warning for a singular system without a condition number;
// solve_exactly_singular() makes the library print its own.
// [[Rcpp::export]]
std::string package_singular_warning() {
  return messages::solve_singular_warning(0);
}

// [[Rcpp::export]]
void solve_exactly_singular() {
  const arma::mat singular(2, 2, arma::fill::zeros);
  const arma::vec b(2, arma::fill::ones);
  arma::vec x = arma::solve(singular, b);
}
