// What the routine behind samc() is asked to run, read once from its
// arguments.
#ifndef VARNHOLT_SAMC_RUN_REQUEST_H
#define VARNHOLT_SAMC_RUN_REQUEST_H

#include <RcppArmadillo.h>

#include "samc/settings.h"

// The kinds of energy function: an R function, then the compiled kinds
// twice, first for functions that return an R value, then the same data
// kinds for functions that return a double.
enum energy_kind { r_function, type0, type1, type2, type3, sexpdata };
const int double_offset = sexpdata;

// The energy function of a run: an R function or the pointer of a compiled
// one, of a kind, with the data of the compiled kinds that take data.
struct energy_source {
  SEXP func;
  int kind;
  SEXP data;
};

// What the run keeps and shows besides the chains' settings.
struct output_request {
  double thin;
  double trace_points;
  bool progress;
  SEXP names;  // of the coordinates
};

struct run_request {
  energy_source energy;
  samc_settings chain;
  arma::vec init;   // the starting states of the chains, one after the other
  arma::vec theta;  // the log-weights to start from
  output_request output;
  double population;  // the chains; 0 for one chain on R's generator
  double threads;
  // The warm-up that tunes chain.step_factor: how many iterations, toward
  // which acceptance (none when 0 iterations).
  double adapt_iterations = 0;
  double adapt_target = 0;
};

// The 22 arguments of the routine, converted in their order and refused
// (with a message that names the argument) where the run could not use
// them.
run_request read_run_request(SEXP* args);

// The chains of a run: one unless it runs a population.
inline arma::uword chain_count(const run_request& r) {
  return r.population > 0 ? static_cast<arma::uword>(r.population) : 1;
}

// The coordinates of each chain's state.
inline arma::uword coordinates(const run_request& r) {
  return r.init.n_elem / chain_count(r);
}

#endif
