#include "r_bridge/interrupt.h"

#include <Rcpp.h>

namespace r_bridge {

// The next stride is the one that would have taken the aim's time at the
// pace of the last one: it falls at once when iterations become slow (a
// halving per check would leave Ctrl-C waiting for several long strides),
// and it at most doubles, so that one quick stretch cannot make it long.
void interrupt_poll::check() {
  Rcpp::checkUserInterrupt();
  const clock::time_point now = clock::now();
  const double waited =
      std::chrono::duration<double, std::milli>(now - last_).count();
  last_ = now;
  constexpr double aim_ms = 20;
  const double paced = waited > 0 ? stride_ * aim_ms / waited : 2.0 * stride_;
  const double next = paced < 2.0 * stride_ ? paced : 2.0 * stride_;
  stride_ = next > 1 ? static_cast<long long>(next) : 1;
  left_ = stride_;
}

}  // namespace r_bridge
