// The generator's state in .Random.seed while a run calls R code.
//
// R code that draws random numbers reads the generator's state from
// .Random.seed and writes it back, so before every call of an R energy
// function the run's state must be there: else the function's draws would
// repeat the run's. Writing it costs as much as a cheap energy function
// itself (R copies 625 integers into a new vector each time), and most
// energy functions draw nothing. So while a run calls R code, .Random.seed
// is bound to a stand-in that holds no state until something reads it, and
// then holds the generator's state of that moment.
#ifndef VARNHOLT_R_BRIDGE_DEFERRED_SEED_H
#define VARNHOLT_R_BRIDGE_DEFERRED_SEED_H

#include <RcppArmadillo.h>

namespace r_bridge {

// Registers the stand-in's class; called once, when the library is loaded.
void register_deferred_seed(DllInfo* dll);

// Binds a stand-in for the life of the object, which must live in a frame
// outside every R call of the run.
class deferred_seed {
 public:
  deferred_seed();
  ~deferred_seed();
  deferred_seed(const deferred_seed&) = delete;
  deferred_seed& operator=(const deferred_seed&) = delete;

  // After each call of R code: takes up the state the code left in
  // .Random.seed, if it read, kept or replaced the stand-in, and then binds
  // a new one.
  void after_call();

 private:
  void bind_new();

  SEXP standin_;
  PROTECT_INDEX slot_;
};

}  // namespace r_bridge

#endif
