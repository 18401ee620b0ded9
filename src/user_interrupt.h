// Looking for a user interrupt (Ctrl-C) during a long native loop.
#ifndef VARNHOLT_USER_INTERRUPT_H
#define VARNHOLT_USER_INTERRUPT_H

#include <chrono>

// Throws Rcpp::internal::InterruptedException when the user has asked to
// interrupt; the entry layer hands it to R's interrupt handling. R's own
// check would jump out of the loop's C++ frames, so it runs in a top-level
// context of its own.
void check_user_interrupt();

// Counts the iterations of a loop and says when to look for an interrupt:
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

#endif
