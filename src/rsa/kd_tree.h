// The sites of the Vecchia likelihood's ordering and neighbour search, and
// the k-d tree both search them with.
#ifndef VARNHOLT_RSA_KD_TREE_H
#define VARNHOLT_RSA_KD_TREE_H

#include <Rcpp.h>

#include <cstddef>
#include <vector>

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

// The sites of an n by d double matrix, d from 1 to 3, all finite; refuses
// any other argument.
Sites checked_sites(SEXP coords);

// A k-d tree over a permutation of the sites. Its slots hold the sites in
// the tree's order, with a copy of their coordinates there, so that a
// search reads neighbouring memory; node i covers the slots [begin, end)
// and the box [low, high], its children are 2i + 1 and 2i + 2.
class KdTree {
 public:
  explicit KdTree(const Sites& sites);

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
  void build(const Sites& sites, std::size_t node, int begin, int end);
  int lowest_site(std::size_t node);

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

#endif
