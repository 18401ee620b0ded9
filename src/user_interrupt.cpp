/*
 * Turns a pending R interrupt into a C++ exception and adapts how many iterations pass between
 * checks.
 */
#include "user_interrupt.h"

#include <Rcpp.h>

namespace {

void check_in_r(void*) { R_CheckUserInterrupt(); }

}  // namespace

void check_user_interrupt() {
  if (!R_ToplevelExec(check_in_r, nullptr)) {
    throw Rcpp::internal::InterruptedException();
  }
}

void interrupt_poll::check() {
  check_user_interrupt();
  const clock::time_point now = clock::now();
  const auto waited = now - last_;
  last_ = now;
  // A stride of 8 taking 4 ms becomes 16; 10 to 50 ms leaves it alone.
  if (waited < std::chrono::milliseconds(10)) {
    stride_ *= 2;
  } else if (waited > std::chrono::milliseconds(50) && stride_ > 1) {
    stride_ /= 2;
  }
  left_ = stride_;
}
