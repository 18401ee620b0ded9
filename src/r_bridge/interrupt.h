// Looking for a user interrupt (Ctrl-C) during a long native loop.
#ifndef VARNHOLT_R_BRIDGE_INTERRUPT_H
#define VARNHOLT_R_BRIDGE_INTERRUPT_H

#include <chrono>

namespace r_bridge {

// Counts the iterations of a loop and says when to look for an interrupt
// (Rcpp::checkUserInterrupt(), which throws an exception that the entry
// layer hands to R's interrupt handling):
// the stride between two checks adapts, so that checks come about every
// 20 ms of work (or every iteration, when one takes longer), whatever an
// iteration costs, and cost next to nothing (the clock is read only at a
// check). Nothing here draws random numbers.
class interrupt_poll {
 public:
  bool due() { return --left_ == 0; }
  void check();

 private:
  using clock = std::chrono::steady_clock;
  long long stride_ = 1;
  long long left_ = 1;
  clock::time_point last_ = clock::now();
};

}  // namespace r_bridge

#endif
