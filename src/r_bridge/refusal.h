// Refusing an argument of a routine of the R interface.
#ifndef VARNHOLT_R_BRIDGE_REFUSAL_H
#define VARNHOLT_R_BRIDGE_REFUSAL_H

#include <Rcpp.h>

#include <string>

namespace r_bridge {

// Fails with message as the R error, without the call R would add to it.
[[noreturn]] inline void refuse(const std::string& message) {
  throw Rcpp::exception(message.c_str(), false);
}

}  // namespace r_bridge

#endif
