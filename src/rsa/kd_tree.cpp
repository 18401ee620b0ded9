// The k-d tree and the checked sites of the neighbour search (kd_tree.h).
#include "rsa/kd_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "r_bridge/refusal.h"

using r_bridge::refuse;

// Splits site indices at the median, recursively, into a k-d tree, and checks the R matrix they
// come from. Callers pass the view from checked_sites to the constructor, where build permutes
// site_. The lowest index under each node and the coordinate copies come after that, because both
// depend on the final permutation.
KdTree::KdTree(const Sites& sites)
    : dimension_(sites.dimension), site_(sites.n),
      points_(static_cast<std::size_t>(sites.n) * sites.dimension) {
  for (int i = 0; i < sites.n; ++i) site_[i] = i;
  build(sites, 0, 0, sites.n);
  first_site_.resize(nodes_.size());
  lowest_site(0);
  for (int slot = 0; slot < sites.n; ++slot) {
    for (int k = 0; k < dimension_; ++k) {
      points_[static_cast<std::size_t>(slot) * dimension_ + k] =
          sites.at(site_[slot], k);
    }
  }
}

void KdTree::build(const Sites& sites, std::size_t node, int begin, int end) {
  if (nodes_.size() <= node) nodes_.resize(node + 1);
  Node& box = nodes_[node];
  box.begin = begin;
  box.end = end;
  int widest = 0;
  for (int k = 0; k < dimension_; ++k) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (int i = begin; i < end; ++i) {
      const double v = sites.at(site_[i], k);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    box.low[k] = lo;
    box.high[k] = hi;
    if (hi - lo > box.high[widest] - box.low[widest]) widest = k;
  }
  if (is_leaf(box)) return;
  const int middle = begin + (end - begin) / 2;
  // Splitting by count, not by value, ends the recursion even when all sites coincide: 40 slots
  // give 20 and 20, then four leaves of 10. Sites equal to the median may land on either side.
  std::nth_element(site_.begin() + begin, site_.begin() + middle,
                   site_.begin() + end, [&](int a, int b) {
                     return sites.at(a, widest) < sites.at(b, widest);
                   });
  // The recursive call can resize nodes_ and leave box dangling, so box must not be used from here
  // on.
  build(sites, 2 * node + 1, begin, middle);
  build(sites, 2 * node + 2, middle, end);
}

int KdTree::lowest_site(std::size_t node) {
  const Node& box = nodes_[node];
  int lowest = std::numeric_limits<int>::max();
  if (is_leaf(box)) {
    for (int slot = box.begin; slot < box.end; ++slot) {
      lowest = std::min(lowest, site_[slot]);
    }
  } else {
    lowest = std::min(lowest_site(2 * node + 1), lowest_site(2 * node + 2));
  }
  return first_site_[node] = lowest;
}

Sites checked_sites(SEXP coords) {
  SEXP dim = Rf_getAttrib(coords, R_DimSymbol);
  // A missing dim attribute has length 0, so the length test must precede the reads of
  // INTEGER(dim).
  if (TYPEOF(coords) != REALSXP || Rf_length(dim) != 2 ||
      INTEGER(dim)[0] < 1 || INTEGER(dim)[1] < 1 ||
      INTEGER(dim)[1] > max_dimension) {
    refuse("`coords` must be a double matrix with at least one row and "
           "one to three columns");
  }
  // Sites only borrows R's memory, so coords must outlive it.
  const Sites sites{REAL(coords), INTEGER(dim)[0], INTEGER(dim)[1]};
  // A NaN would break the strict ordering that nth_element requires in build; NA is rejected here
  // too.
  for (R_xlen_t i = 0; i < XLENGTH(coords); ++i) {
    if (!std::isfinite(sites.values[i])) {
      refuse("`coords` must hold finite values only");
    }
  }
  return sites;
}
