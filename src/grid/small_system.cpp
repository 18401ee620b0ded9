/*
 * Analyses a matrix once, then reuses that work for each right-hand side through LAPACK.
 * Preparation copies the matrix, takes a triangular or a general path, and leaves factors, pivots
 * and condition estimate in the small_system. Solving branches on the same shape letter and
 * overwrites b. Callers must check singular in between, since a broken-down system still holds
 * unusable factors.
 */
#include "grid/small_system.h"

#define USE_FC_LEN_T
#include <R_ext/Lapack.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

bool zero_below_diagonal(const double* a, int n) {
  for (int j = 0; j < n; ++j) {
    for (int i = j + 1; i < n; ++i) {
      if (a[j * n + i] != 0) return false;
    }
  }
  return true;
}

bool zero_above_diagonal(const double* a, int n) {
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      if (a[j * n + i] != 0) return false;
    }
  }
  return true;
}

// The triangular solve reports a zero on the diagonal before solving.
bool zero_on_diagonal(const double* a, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i * n + i] == 0) return true;
  }
  return false;
}

void prepare_triangular(small_system& s) {
  if (zero_on_diagonal(s.factors.data(), s.n)) return;
  const char uplo[2] = {s.shape, '\0'};
  std::vector<double> work(3 * s.n);
  std::vector<int> iwork(s.n);
  int info = 0;
  F77_CALL(dtrcon)("1", uplo, "N", &s.n, s.factors.data(), &s.n, &s.rcond,
                   work.data(), iwork.data(), &info FCONE FCONE FCONE);
  if (info != 0) s.rcond = 0;
}

void prepare_general(small_system& s) {
  double unused_work = 0;
  // The norm must be taken before dgetrf overwrites the matrix with its factors, because dgecon
  // needs the norm of the unfactored matrix.
  const double norm = F77_CALL(dlange)("1", &s.n, &s.n, s.factors.data(),
                                       &s.n, &unused_work FCONE);
  s.pivots.resize(s.n);
  int info = 0;
  F77_CALL(dgetrf)(&s.n, &s.n, s.factors.data(), &s.n, s.pivots.data(),
                   &info);
  // A positive info means an exactly zero pivot; rcond keeps its initial 0, so the system ends up
  // marked singular.
  if (info != 0) return;
  std::vector<double> work(4 * s.n);
  std::vector<int> iwork(s.n);
  F77_CALL(dgecon)("1", &s.n, s.factors.data(), &s.n, &norm, &s.rcond,
                   work.data(), iwork.data(), &info FCONE);
  if (info != 0) s.rcond = 0;
}

// R's LAPACK raises an R error itself on an illegal argument, so the only
// failure that returns is dtrtrs's zero on the diagonal: a system that
// prepare_small_system() marked singular, which the caller must not solve.
[[noreturn]] void raise_solve_failure(const char* routine, int info) {
  throw std::logic_error(std::string("solve_small_system(): ") + routine +
                         " failed with info = " + std::to_string(info));
}

}  // namespace

small_system prepare_small_system(const double* a, int n) {
  small_system s{n, 'G', std::vector<double>(a, a + n * n), {}, 0, true};
  // A diagonal matrix passes both tests and is taken as 'U'; a 1 x 1 matrix stays 'G'.
  if (n >= 2 && zero_below_diagonal(a, n)) {
    s.shape = 'U';
  } else if (n >= 2 && zero_above_diagonal(a, n)) {
    s.shape = 'L';
  }
  if (s.shape == 'G') {
    prepare_general(s);
  } else {
    prepare_triangular(s);
  }
  // The negated comparison makes a NaN estimate count as singular too.
  s.singular = !(s.rcond >= std::numeric_limits<double>::epsilon());
  return s;
}

void solve_small_system(const small_system& s, double* b) {
  const int one = 1;
  int info = 0;
  if (s.shape == 'G') {
    // dgetrs applies the row swaps in pivots before its two triangular solves, so factors and
    // pivots must come from the same preparation.
    F77_CALL(dgetrs)("N", &s.n, &one, s.factors.data(), &s.n,
                     s.pivots.data(), b, &s.n, &info FCONE);
    if (info != 0) raise_solve_failure("dgetrs", info);
  } else {
    const char uplo[2] = {s.shape, '\0'};
    F77_CALL(dtrtrs)(uplo, "N", "N", &s.n, &one, s.factors.data(), &s.n, b,
                     &s.n, &info FCONE FCONE FCONE);
    if (info != 0) raise_solve_failure("dtrtrs", info);
  }
}
