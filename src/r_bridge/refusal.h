// The one way the library raises an error of its own: an argument of a
// routine of the R interface refused, an energy in no cell, an output that
// does not fit. The messages of Rcpp's conversions, of the matrix library
// (matrix_limits.h) and of an R energy's evaluation error keep the paths
// and classes those have, and so does the one message the registered
// interpreted sampler raises through Rcpp::stop() with its call.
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
