// The ordered nearest neighbours of the Vecchia likelihood: for each site,
// the nearest of the sites before it, by a search of the k-d tree.
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "r_bridge/refusal.h"

using r_bridge::refuse;
#include "rsa/kd_tree.h"
#include "r_bridge/interrupt.h"

namespace {

// The m nearest sites before one site (lower indices), nearest first, ties
// to the lower index: a depth-first search of the tree, nearer child first,
// that skips the nodes without an earlier site and those farther than the
// m-th candidate.
class EarlierNeighbours {
 public:
  EarlierNeighbours(const KdTree& tree, int m) : tree_(tree), m_(m) {
    found_.reserve(m + 1);
  }

  // Fills `found` with (squared distance, site) pairs, nearest first.
  const std::vector<std::pair<double, int>>& of(int site,
                                                const double* centre) {
    found_.clear();
    site_ = site;
    centre_ = centre;
    search(0);
    std::sort_heap(found_.begin(), found_.end());
    return found_;
  }

 private:
  bool full() const { return static_cast<int>(found_.size()) == m_; }

  void offer(double d2, int site) {
    const std::pair<double, int> candidate(d2, site);
    if (full()) {
      if (!(candidate < found_.front())) return;
      std::pop_heap(found_.begin(), found_.end());
      found_.back() = candidate;
    } else {
      found_.push_back(candidate);
    }
    std::push_heap(found_.begin(), found_.end());
  }

  void search(std::size_t node) {
    if (tree_.first_site(node) >= site_) return;
    const KdTree::Node& box = tree_.node(node);
    if (full() && tree_.squared_gap(box, centre_) > found_.front().first) {
      return;
    }
    if (KdTree::is_leaf(box)) {
      for (int slot = box.begin; slot < box.end; ++slot) {
        const int site = tree_.site(slot);
        if (site < site_) offer(tree_.squared_distance(slot, centre_), site);
      }
      return;
    }
    const std::size_t left = 2 * node + 1;
    const std::size_t right = 2 * node + 2;
    const bool left_first = tree_.squared_gap(tree_.node(left), centre_) <=
                            tree_.squared_gap(tree_.node(right), centre_);
    search(left_first ? left : right);
    search(left_first ? right : left);
  }

  const KdTree& tree_;
  const int m_;
  int site_ = 0;
  const double* centre_ = nullptr;
  std::vector<std::pair<double, int>> found_;
};

// Row i (1-based): i, then its m nearest earlier sites, nearest first, NA
// where fewer than m come before it.
Rcpp::IntegerMatrix ordered_neighbours(const Sites& sites, int m) {
  const KdTree tree(sites);
  std::vector<int> slot(sites.n);
  for (int s = 0; s < sites.n; ++s) slot[tree.site(s)] = s;
  Rcpp::IntegerMatrix nn(sites.n, m + 1);
  std::fill(nn.begin(), nn.end(), NA_INTEGER);
  EarlierNeighbours earlier(tree, m);
  for (int i = 0; i < sites.n; ++i) {
    nn(i, 0) = i + 1;
    const auto& found = earlier.of(i, tree.point(slot[i]));
    for (std::size_t j = 0; j < found.size(); ++j) {
      nn(i, j + 1) = found[j].second + 1;
    }
    if ((i + 1) % 65536 == 0) Rcpp::checkUserInterrupt();
  }
  return nn;
}

}  // namespace

// The ordered nearest neighbours of the rows of an n by d matrix, as an n by
// (m + 1) integer matrix (see ordered_neighbours()).
RcppExport SEXP _Varnholt_ordered_neighbours(SEXP coords, SEXP m) {
  BEGIN_RCPP
  const Sites sites = checked_sites(coords);
  if (TYPEOF(m) != INTSXP || XLENGTH(m) != 1 || INTEGER(m)[0] == NA_INTEGER ||
      INTEGER(m)[0] < 1 || INTEGER(m)[0] > sites.n) {
    refuse("`m` must be a single count from 1 to the number of rows of "
           "`coords`");
  }
  if (static_cast<double>(sites.n) * (INTEGER(m)[0] + 1.0) > INT_MAX) {
    refuse("the neighbours of so many sites do not fit in one matrix");
  }
  return ordered_neighbours(sites, INTEGER(m)[0]);
  END_RCPP
}
