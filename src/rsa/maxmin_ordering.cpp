// The exact maxmin ordering of a set of sites, in O(n log^2 n) time and O(n)
// memory: each site carries its distance to the nearest site already
// ordered, kept in a max-heap; the site with the largest one is ordered
// next, and only the sites closer to it than that distance need an update,
// which a k-d tree finds. (Ordered sites are never closer to the site just
// ordered than its own distance, so the ball holds unordered sites only.)
#include <Rcpp.h>

#include <limits>
#include <utility>
#include <vector>

#include "rsa/kd_tree.h"
#include "r_bridge/interrupt.h"

namespace {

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

}  // namespace

// The maxmin ordering (1-based) of the rows of an n by d matrix, d from 1
// to 3, starting from the site nearest the centroid; ties go to the lower
// row.
RcppExport SEXP _Varnholt_maxmin_order(SEXP coords) {
  BEGIN_RCPP
  return Rcpp::wrap(maxmin_order(checked_sites(coords)));
  END_RCPP
}
