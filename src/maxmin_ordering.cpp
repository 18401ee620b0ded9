// The exact maxmin ordering of a set of sites, in O(n log^2 n) time and O(n)
// memory: each site carries its distance to the nearest site already
// ordered, kept in a max-heap; the site with the largest one is ordered
// next, and only the sites closer to it than that distance need an update,
// which a k-d tree finds. (Ordered sites are never closer to the site just
// ordered than its own distance, so the ball holds unordered sites only.)
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "r_bridge/refusal.h"

using r_bridge::refuse;

namespace {

constexpr int max_dimension = 3;
constexpr int leaf_size = 16;

struct Sites {
  const double* values;  // n by dimension, by column
  int n;
  int dimension;
  double at(int site, int axis) const {
    return values[static_cast<R_xlen_t>(axis) * n + site];
  }
};

// A k-d tree over a permutation of the sites. Its slots hold the sites in
// the tree's order, with a copy of their coordinates there, so that a
// search reads neighbouring memory; node i covers the slots [begin, end)
// and the box [low, high], its children are 2i + 1 and 2i + 2.
class KdTree {
 public:
  explicit KdTree(const Sites& sites)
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

  int size() const { return static_cast<int>(site_.size()); }
  int site(int slot) const { return site_[slot]; }

  double squared_distance(int slot, const double* centre) const {
    const double* p = point(slot);
    double sum = 0;
    for (int k = 0; k < dimension_; ++k) {
      const double d = p[k] - centre[k];
      sum += d * d;
    }
    return sum;
  }

  const double* point(int slot) const {
    return &points_[static_cast<std::size_t>(slot) * dimension_];
  }

  // Calls visit(slot, squared distance) for every slot within a squared
  // distance below radius2 of `centre`.
  template <typename Visit>
  void within(const double* centre, double radius2, Visit&& visit) const {
    within(0, centre, radius2, visit);
  }

  // A node, whether it is a leaf, and the squared distance from a point to
  // its box; node 0 is the root.
  struct Node {
    int begin = 0;
    int end = 0;
    double low[max_dimension] = {0, 0, 0};
    double high[max_dimension] = {0, 0, 0};
  };
  const Node& node(std::size_t i) const { return nodes_[i]; }
  // The lowest site index under a node.
  int first_site(std::size_t i) const { return first_site_[i]; }
  static bool is_leaf(const Node& box) {
    return box.end - box.begin <= leaf_size;
  }

  double squared_gap(const Node& box, const double* centre) const {
    double sum = 0;
    for (int k = 0; k < dimension_; ++k) {
      const double v = centre[k];
      const double d = v < box.low[k] ? box.low[k] - v
                       : v > box.high[k] ? v - box.high[k] : 0;
      sum += d * d;
    }
    return sum;
  }

 private:
  void build(const Sites& sites, std::size_t node, int begin, int end) {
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
    std::nth_element(site_.begin() + begin, site_.begin() + middle,
                     site_.begin() + end, [&](int a, int b) {
                       return sites.at(a, widest) < sites.at(b, widest);
                     });
    build(sites, 2 * node + 1, begin, middle);
    build(sites, 2 * node + 2, middle, end);
  }

  int lowest_site(std::size_t node) {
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

  template <typename Visit>
  void within(std::size_t node, const double* centre, double radius2,
              Visit& visit) const {
    const Node& box = nodes_[node];
    if (squared_gap(box, centre) >= radius2) return;
    if (is_leaf(box)) {
      for (int slot = box.begin; slot < box.end; ++slot) {
        const double d2 = squared_distance(slot, centre);
        if (d2 < radius2) visit(slot, d2);
      }
      return;
    }
    within(2 * node + 1, centre, radius2, visit);
    within(2 * node + 2, centre, radius2, visit);
  }

  int dimension_;
  std::vector<int> site_;
  std::vector<double> points_;
  std::vector<Node> nodes_;
  std::vector<int> first_site_;
};

// A max-heap of the tree's unordered slots by their squared distance to the
// ordered ones, ties to the lower site index, with the position of every
// slot so that a distance can be lowered in place.
class DistanceHeap {
 public:
  explicit DistanceHeap(const KdTree& tree)
      : tree_(tree), key_(tree.size(), std::numeric_limits<double>::infinity()),
        heap_(tree.size()), position_(tree.size()) {
    const int n = tree.size();
    for (int i = 0; i < n; ++i) heap_[i] = position_[i] = i;
  }

  bool empty() const { return heap_.empty(); }
  double key(int site) const { return key_[site]; }

  // Removes `site` wherever it is in the heap; its distance becomes 0, so
  // that it is never lowered again.
  void remove(int site) {
    key_[site] = 0;
    const int at = position_[site];
    swap_places(at, static_cast<int>(heap_.size()) - 1);
    heap_.pop_back();
    position_[site] = -1;
    if (at < static_cast<int>(heap_.size())) {
      sift_up(at);
      sift_down(at);
    }
  }

  int top() const { return heap_.front(); }

  void lower(int site, double key) {
    key_[site] = key;
    sift_down(position_[site]);
  }

 private:
  bool above(int a, int b) const {
    return key_[a] > key_[b] ||
           (key_[a] == key_[b] && tree_.site(a) < tree_.site(b));
  }
  void swap_places(int i, int j) {
    std::swap(heap_[i], heap_[j]);
    position_[heap_[i]] = i;
    position_[heap_[j]] = j;
  }
  void sift_up(int i) {
    while (i > 0 && above(heap_[i], heap_[(i - 1) / 2])) {
      swap_places(i, (i - 1) / 2);
      i = (i - 1) / 2;
    }
  }
  void sift_down(int i) {
    const int n = static_cast<int>(heap_.size());
    for (;;) {
      int best = i;
      for (int child = 2 * i + 1; child <= 2 * i + 2 && child < n; ++child) {
        if (above(heap_[child], heap_[best])) best = child;
      }
      if (best == i) return;
      swap_places(i, best);
      i = best;
    }
  }

  const KdTree& tree_;
  std::vector<double> key_;
  std::vector<int> heap_;
  std::vector<int> position_;
};

// The site nearest the centroid, the lowest index among equals.
int central_site(const Sites& sites) {
  double centroid[max_dimension] = {0, 0, 0};
  for (int k = 0; k < sites.dimension; ++k) {
    for (int i = 0; i < sites.n; ++i) centroid[k] += sites.at(i, k);
    centroid[k] /= sites.n;
  }
  int best = 0;
  double best_d2 = std::numeric_limits<double>::infinity();
  for (int i = 0; i < sites.n; ++i) {
    double d2 = 0;
    for (int k = 0; k < sites.dimension; ++k) {
      const double d = sites.at(i, k) - centroid[k];
      d2 += d * d;
    }
    if (d2 < best_d2) {
      best = i;
      best_d2 = d2;
    }
  }
  return best;
}

int slot_of(const KdTree& tree, int site) {
  int slot = 0;
  while (tree.site(slot) != site) ++slot;
  return slot;
}

std::vector<int> maxmin_order(const Sites& sites) {
  const KdTree tree(sites);
  DistanceHeap heap(tree);
  std::vector<int> order;
  order.reserve(sites.n);
  int next = slot_of(tree, central_site(sites));
  while (true) {
    const double radius2 = heap.key(next);
    heap.remove(next);
    order.push_back(tree.site(next) + 1);
    if (heap.empty()) break;
    tree.within(tree.point(next), radius2, [&](int slot, double d2) {
      if (d2 < heap.key(slot)) heap.lower(slot, d2);
    });
    if (order.size() % 65536 == 0) Rcpp::checkUserInterrupt();
    next = heap.top();
  }
  return order;
}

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

Sites checked_sites(SEXP coords) {
  SEXP dim = Rf_getAttrib(coords, R_DimSymbol);
  if (TYPEOF(coords) != REALSXP || Rf_length(dim) != 2 ||
      INTEGER(dim)[0] < 1 || INTEGER(dim)[1] < 1 ||
      INTEGER(dim)[1] > max_dimension) {
    refuse("`coords` must be a double matrix with at least one row and "
           "one to three columns");
  }
  const Sites sites{REAL(coords), INTEGER(dim)[0], INTEGER(dim)[1]};
  for (R_xlen_t i = 0; i < XLENGTH(coords); ++i) {
    if (!std::isfinite(sites.values[i])) {
      refuse("`coords` must hold finite values only");
    }
  }
  return sites;
}

}  // namespace

// The maxmin ordering (1-based) of the rows of an n by d matrix, d from 1
// to 3, starting from the site nearest the centroid; ties go to the lower
// row.
RcppExport SEXP _Varnholt_maxmin_order(SEXP coords) {
  BEGIN_RCPP
  return Rcpp::wrap(maxmin_order(checked_sites(coords)));
  END_RCPP
}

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
