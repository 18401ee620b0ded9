// The random-walk proposals of a run: a step per coordinate or a correlated
// one, refused when it leaves the box.
#ifndef VARNHOLT_SAMC_PROPOSAL_H
#define VARNHOLT_SAMC_PROPOSAL_H

#include "samc/cells.h"
#include "samc/settings.h"

// Copies the values of from to to[0 .. n - 1]: a plain loop, since for the
// few values of most states a call of memcpy() costs more than the copy.
inline void copy_values(const arma::vec& from, double* to) {
  for (arma::uword k = 0; k < from.n_elem; ++k) to[k] = from[k];
}

// Column j of m for a comparison that reports a wrong shape. The columns of
// a matrix without rows are views of no memory: an empty vector stands in,
// which the matrix library reports the same way.
inline arma::vec column_to_compare(const arma::mat& m, arma::uword j) {
  if (m.n_rows == 0 && j < m.n_cols) return arma::vec();
  return m.col(j);
}

// within_bounds() for a bounds matrix of the wrong shape: the matrix
// library's comparisons, which report it.
inline bool within_misshapen_bounds(const arma::vec& v,
                                    const arma::mat& bounds) {
  return arma::all(v <= column_to_compare(bounds, 1)) &&
         arma::all(v >= column_to_compare(bounds, 0));
}

// Whether every v[k] lies in [bounds(k, 0), bounds(k, 1)] (false for NaN).
// Every element is compared, without a branch per element: a state almost
// always lies inside, and the branches would only cost. Inlined: out of
// line it is called through the library's symbol table, for more than its
// comparisons cost.
VARNHOLT_ALWAYS_INLINE bool within_bounds(const arma::vec& v,
                                          const arma::mat& bounds) {
  if (bounds.n_cols < 2 || bounds.n_rows != v.n_elem) {
    return within_misshapen_bounds(v, bounds);
  }
  const double* lower = bounds.colptr(0);
  const double* upper = bounds.colptr(1);
  bool inside = true;
  for (arma::uword k = 0; k < v.n_elem; ++k) {
    inside &= (v[k] <= upper[k]) & (v[k] >= lower[k]);
  }
  return inside;
}

// Puts the current state x back into y when the proposal y leaves the box;
// returns whether y lay inside.
VARNHOLT_ALWAYS_INLINE bool keep_inside(const arma::vec& x, arma::vec& y,
                                        const arma::mat& domain) {
  if (within_bounds(y, domain)) return true;
  y = x;
  return false;
}

// The random-walk step from x by the normal deviates z, written into y
// without copying its arguments. z and y have the state's length (only
// stepsize may be too short). Returns false when the step left the box and
// y is x.
VARNHOLT_ALWAYS_INLINE bool propose_step(const arma::vec& x,
                                         const arma::mat& domain,
                                         const arma::vec& stepsize,
                                         const arma::vec& z, arma::vec& y) {
  for (arma::uword k = 0; k < x.n_elem; ++k) {
    y[k] = x[k] + stepsize(k) * z[k];
  }
  return keep_inside(x, y, domain);
}

// The correlated random-walk step y = x + factor * z, factor an n x n
// matrix, written into y as propose_step() writes it. Returns false when
// the step left the box and y is x.
inline bool propose_correlated(const arma::vec& x, const arma::mat& domain,
                               const arma::mat& factor, const arma::vec& z,
                               arma::vec& y) {
  const arma::uword n = x.n_elem;
  for (arma::uword k = 0; k < n; ++k) y[k] = x[k];
  for (arma::uword j = 0; j < n; ++j) {
    const double* column = factor.colptr(j);
    const double zj = z[j];
    for (arma::uword k = 0; k < n; ++k) y[k] += column[k] * zj;
  }
  return keep_inside(x, y, domain);
}

// The random-walk proposal of sampling_rwvec(): propose_step() from
// deviates drawn into z.
inline bool propose_rwvec(const arma::vec& x, const arma::mat& domain,
                          const arma::vec& stepsize, arma::vec& z,
                          arma::vec& y) {
  z.randn();
  return propose_step(x, domain, stepsize, z, y);
}

// The proposal of a run: the step its settings name.
VARNHOLT_ALWAYS_INLINE bool propose(const arma::vec& x,
                                    const samc_settings& set,
                                    const arma::vec& z, arma::vec& y) {
  if (!set.step_factor.is_empty()) {
    return propose_correlated(x, set.domain, set.step_factor, z, y);
  }
  return propose_step(x, set.domain, set.stepsize, z, y);
}

#endif
