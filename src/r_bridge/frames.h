// Everything that crosses R's frames.
//
// R leaves a function by a long jump (an error, an interrupt, a restart, an
// exiting handler), which skips C++ frames without running their
// destructors, and a C++ exception must not unwind through R's own frames.
// So:
// - R code that may jump is called under unwind protection: the jump is
//   suspended, the C++ frames above unwind as an Rcpp::LongjumpException,
//   and the jump is resumed once they are gone (by the entry layer, or by
//   the body of a tryCatch, in R's frames again).
// - Native code called from inside R's frames (the body of an unwind
//   protection or of a tryCatch) catches every C++ exception and hands it
//   out; it is rethrown once R's frames are left.
// - A jump out of a compiled energy function skips only frames that own
//   nothing: the iterations hold plain values, pointers and references, and
//   whatever a run owns lives in the frame that set up the protection.
#ifndef VARNHOLT_R_BRIDGE_FRAMES_H
#define VARNHOLT_R_BRIDGE_FRAMES_H

#include <RcppArmadillo.h>

#include <exception>

namespace r_bridge {

// body() from inside R's frames: a C++ exception goes to `failure`; a
// suspended jump is resumed here when resume_jumps is set (the body of a
// tryCatch that may catch it), else handed out like any other exception.
template <typename Body>
void call_inside_r(Body& body, std::exception_ptr& failure,
                   bool resume_jumps) {
  SEXP jump_token = nullptr;
  try {
    body();
  } catch (Rcpp::LongjumpException& e) {
    if (resume_jumps) {
      jump_token = e.token;
    } else {
      failure = std::current_exception();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (jump_token != nullptr) Rcpp::internal::resumeJump(jump_token);
}

template <typename Body>
struct guarded_body {
  Body& body;
  std::exception_ptr failure;
};

template <typename Body>
SEXP invoke_guarded(void* data) {
  guarded_body<Body>* g = static_cast<guarded_body<Body>*>(data);
  call_inside_r(g->body, g->failure, false);
  return R_NilValue;
}

// body() under one unwind protection, its C++ exceptions rethrown outside
// R's frames. One protection for a whole compiled run: protecting each call
// of the energy function instead would cost about as much as the rest of an
// iteration.
template <typename Body>
void run_guarded(Body body) {
  guarded_body<Body> g{body, nullptr};
  Rcpp::unwindProtect(invoke_guarded<Body>, &g);
  if (g.failure) std::rethrow_exception(g.failure);
}

}  // namespace r_bridge

#endif
