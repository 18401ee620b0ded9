/*
 * Runs a callback under R_UnwindProtect and rethrows a jump out of it as an
 * Rcpp::LongjumpException.
 */
#include "r_frames.h"

#include <csetjmp>

namespace {

void jump_back(void* jmpbuf, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(jmpbuf), 1);
}

}  // namespace

SEXP unwind_protect(SEXP (*fn)(void*), void* data, SEXP token) {
  std::jmp_buf jmpbuf;
  if (setjmp(jmpbuf)) {
    // Keeps the token from garbage collection while C++ frames unwind.
    R_PreserveObject(token);
    throw Rcpp::LongjumpException(token);
  }
  return R_UnwindProtect(fn, data, jump_back, &jmpbuf, token);
}
