// A cli progress bar for a long native loop.
#ifndef VARNHOLT_R_BRIDGE_PROGRESS_H
#define VARNHOLT_R_BRIDGE_PROGRESS_H

#include <Rcpp.h>

// After R's headers, which it needs.
#include <cli/progress.h>

namespace r_bridge {

// A cli progress bar, when asked for; updates and the end of the bar run in
// a top-level context of their own, so that nothing they do can jump out of
// the run.
class progress_bar {
 public:
  progress_bar(bool show, double total)
      : bar_(show ? Rcpp::unwindProtect([&] {
          return cli_progress_bar(total, R_NilValue);
        })
                  : R_NilValue) {}
  ~progress_bar() { R_ToplevelExec(finish, bar_); }
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;

  void set(double done) {
    if (bar_ == R_NilValue) return;
    update u{bar_, done};
    R_ToplevelExec(apply, &u);
  }

 private:
  struct update {
    SEXP bar;
    double done;
  };
  static void apply(void* data) {
    const update* u = static_cast<const update*>(data);
    cli_progress_set(u->bar, u->done);
  }
  static void finish(void* bar) {
    if (static_cast<SEXP>(bar) != R_NilValue) {
      cli_progress_done(static_cast<SEXP>(bar));
    }
  }
  Rcpp::RObject bar_;
};

}  // namespace r_bridge

#endif
