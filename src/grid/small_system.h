// One small square system solved for many right-hand sides, with results
// equal bit for bit to the matrix library's default solve() of the same
// system: the same LAPACK routines run on the same data, but the
// factorisation and the condition estimate are done once. solve() of a
// system smaller than 16 x 16 uses a triangular solve when the matrix is
// triangular and an LU factorisation with partial pivoting otherwise, and
// gives up on the exact solution when the factorisation breaks down or the
// reciprocal condition estimate is below machine epsilon (or NaN).
//
// Kept apart from the matrix library's headers, which declare the same
// LAPACK routines with other parameter types.
#ifndef VARNHOLT_SMALL_SYSTEM_H
#define VARNHOLT_SMALL_SYSTEM_H

#include <vector>

struct small_system {
  int n;
  char shape;                   // 'G' general, 'U' or 'L' triangular
  std::vector<double> factors;  // LU factors, or the triangular matrix
  std::vector<int> pivots;
  double rcond;    // reciprocal condition estimate, 0 on a breakdown
  bool singular;   // solve() would fall back to an approximate solution
};

// Prepares the n x n column-major matrix a.
small_system prepare_small_system(const double* a, int n);

// Overwrites the n values of b with the solution of the system for b.
// Only for a system that is not singular: should LAPACK report a failure,
// it throws std::logic_error rather than leave b half solved.
void solve_small_system(const small_system& system, double* b);

#endif
