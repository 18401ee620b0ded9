// The run behind samc(): the iteration of the registered samplers, keeping
// what a long run needs instead of every state. It keeps every thin-th
// state with its energy and cell, counts the moves to a proposal, traces the
// log-weights and the visits of each cell at a bounded number of
// checkpoints, starts from given weights
// at a given iteration of the gain (so that a run goes on where another
// stopped), shows a progress bar when asked and stops on a user interrupt.
//
// Everything the run returns is allocated before the first iteration, so
// that a run whose output does not fit fails at once.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "samc/adapt.h"
#include "energy/compiled.h"
#include "energy/interpreted.h"
#include "samc/population.h"
// After the matrix library, which must come before Rcpp.
#include "huge_pages.h"
#include "r_bridge/coercion.h"
#include "r_bridge/progress.h"
#include "r_bridge/refusal.h"

using r_bridge::as_list;
using r_bridge::coerced_scalar;
using r_bridge::copied_matrix;
using r_bridge::copied_vector;
using r_bridge::progress_bar;
using r_bridge::refuse;

namespace {

// The compiled kinds come twice: functions that return an R value, then
// the same data kinds for functions that return a double.
enum energy_kind { r_function, type0, type1, type2, type3, sexpdata };
const int double_offset = sexpdata;

double whole_number(SEXP x, const char* name, double lower, double upper) {
  const bool ok = (TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) &&
                  XLENGTH(x) == 1;
  const double v = ok ? Rf_asReal(x) : NA_REAL;
  if (!(v >= lower && v <= upper && v == std::floor(v))) {
    refuse(std::string("`") + name + "` must be a single whole number in [" +
           std::to_string(static_cast<long long>(lower)) + ", " +
           std::to_string(static_cast<long long>(upper)) + "]");
  }
  return v;
}

void require_length(const char* name, arma::uword length, arma::uword wanted,
                    const char* what) {
  if (length != wanted) {
    refuse(std::string("`") + name + "` must have " + std::to_string(wanted) +
           " " + what + ", not " + std::to_string(length));
  }
}

void require_columns(const char* name, const arma::mat& m, arma::uword rows) {
  if (m.n_rows != rows || m.n_cols != 2) {
    refuse(std::string("`") + name + "` must be a " + std::to_string(rows) +
           " x 2 matrix, not " + std::to_string(m.n_rows) + " x " +
           std::to_string(m.n_cols));
  }
}

// The arguments of a run, converted and checked in argument order.
struct run_arguments {
  SEXP func;
  int kind;
  SEXP data;
  arma::vec energy;
  arma::mat domain;
  double tau;
  double niter;
  arma::vec vecpi;
  double t0;
  double xi;
  arma::vec stepsize;
  arma::mat trange;
  arma::vec init;
  arma::vec theta;
  double first_iteration;
  double thin;
  double trace_points;
  bool progress;
  SEXP names;
  double population;  // the chains; 0 for one chain on R's generator
  double threads;
  // The correlated step's matrix (empty for a step per coordinate), and the
  // warm-up that tunes it: how many iterations, toward which acceptance.
  arma::mat step_factor{};
  double adapt_iterations = 0;
  double adapt_target = 0;
};

double scalar(SEXP x) { return Rcpp::as<double>(coerced_scalar(x, REALSXP)); }

bool flag(SEXP x, const char* name) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
    refuse(std::string("`") + name + "` must be TRUE or FALSE");
  }
  return LOGICAL(x)[0] != 0;
}

// The chains of a run: one unless it runs a population.
arma::uword chain_count(const run_arguments& r) {
  return r.population > 0 ? static_cast<arma::uword>(r.population) : 1;
}

// Iteration numbers stay exact in a double up to 2^53.
const double largest_count = 9007199254740992.0;

// A stepsize given as an nv x nv matrix S is the correlated step x + S z.
// adapt is NULL, or the number of the run's first iterations that tune the
// step and the acceptance they aim at; a tuned step is always a matrix,
// from the diagonal of a stepsize vector.
void convert_adaptation(run_arguments& r, SEXP stepsize, SEXP adapt,
                        arma::uword nv) {
  if (Rf_isMatrix(stepsize) && Rf_nrows(stepsize) == Rf_ncols(stepsize)) {
    r.step_factor = copied_matrix(stepsize);
    if (r.step_factor.n_rows != nv) {
      refuse("`stepsize` given as a matrix must be " + std::to_string(nv) +
             " x " + std::to_string(nv) + ", not " +
             std::to_string(r.step_factor.n_rows) + " x " +
             std::to_string(r.step_factor.n_cols));
    }
    r.stepsize = arma::zeros<arma::vec>(nv);
  }
  if (Rf_isNull(adapt)) return;
  const arma::vec a = copied_vector(adapt);
  if (a.n_elem != 2 || !(a[0] >= 0 && a[0] <= largest_count) ||
      !(a[1] > 0 && a[1] < 1)) {
    refuse("`adapt` must be NULL or (iterations, target acceptance)");
  }
  r.adapt_iterations = a[0];
  r.adapt_target = a[1];
  if (r.step_factor.is_empty()) {
    require_length("stepsize", r.stepsize.n_elem, nv, "entries");
    r.step_factor = arma::diagmat(r.stepsize);
  }
}

run_arguments convert_arguments(SEXP* a) {
  run_arguments r{a[0],
                  static_cast<int>(whole_number(a[1], "kind", 0,
                                                sexpdata + double_offset)),
                  a[2],
                  copied_vector(a[3]),
                  copied_matrix(a[4]),
                  scalar(a[5]),
                  whole_number(a[6], "niter", 0, largest_count),
                  copied_vector(a[7]),
                  scalar(a[8]),
                  scalar(a[9]),
                  copied_vector(a[10]),
                  copied_matrix(a[11]),
                  copied_vector(a[12]),
                  copied_vector(a[13]),
                  whole_number(a[14], "first_iteration", 0, largest_count),
                  whole_number(a[15], "thin", 1, largest_count),
                  whole_number(a[16], "trace_points", 0, 100000),
                  flag(a[17], "progress"),
                  a[18],
                  whole_number(a[20], "population", 0, 100000),
                  whole_number(a[21], "threads", 1, 1024)};
  const arma::uword chains = chain_count(r);
  const arma::uword nv = r.init.n_elem / chains;
  if (nv == 0) refuse("`init` must have at least one coordinate");
  require_length("init", r.init.n_elem, nv * chains,
                 "entries (one state per chain)");
  convert_adaptation(r, a[10], a[19], nv);
  if (r.energy.n_elem < 2) {
    refuse("`partition` must have at least two boundaries");
  }
  const arma::uword cells = r.energy.n_elem - 1;
  require_columns("domain", r.domain, nv);
  if (r.step_factor.is_empty()) {
    require_length("stepsize", r.stepsize.n_elem, nv, "entries");
  }
  require_length("vecpi", r.vecpi.n_elem, cells, "entries (one per cell)");
  require_columns("trange", r.trange, cells);
  require_length("theta", r.theta.n_elem, cells, "entries (one per cell)");
  if (TYPEOF(r.names) != STRSXP) {
    refuse("`names` must be a character vector");
  }
  require_length("names", XLENGTH(r.names), nv, "entries");
  if (r.kind == r_function && !Rf_isFunction(r.func)) {
    refuse("`func` must be an R function");
  }
  return r;
}

// As R prints it: NaN, Inf and -Inf rather than the C library's nan, inf.
std::string format_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

// "(x1 = 0.5, x2 = -1)" for a state and the names of its coordinates (one
// name per coordinate, as convert_arguments() requires).
std::string describe_state(const arma::vec& state, SEXP names) {
  std::string out = "(";
  for (arma::uword k = 0; k < state.n_elem; ++k) {
    if (k > 0) out += ", ";
    out += std::string(CHAR(STRING_ELT(names, k))) + " = " +
           format_number(state[k]);
  }
  return out + ")";
}

// The R objects a run returns, all allocated before it starts.
struct kept_output {
  Rcpp::List list;
  double* samples;
  double* energies;
  int* cells;
  double* trace;
  double* trace_iteration;
  double* trace_visits;
  R_xlen_t kept;
  R_xlen_t points;
};

struct allocation {
  SEXPTYPE type;
  R_xlen_t rows;
  R_xlen_t cols;  // 0 for a vector
};

SEXP allocate(void* data) {
  const allocation* a = static_cast<const allocation*>(data);
  if (a->cols == 0) return Rf_allocVector(a->type, a->rows);
  return Rf_allocMatrix(a->type, static_cast<int>(a->rows),
                        static_cast<int>(a->cols));
}

SEXP allocation_failed(SEXP, void*) { return R_NilValue; }

// An R vector or matrix, or R_NilValue when R cannot allocate it.
SEXP try_allocate(allocation a) {
  return Rcpp::unwindProtect([&] {
    return R_tryCatchError(allocate, &a, allocation_failed, nullptr);
  });
}

[[noreturn]] void refuse_size(const run_arguments& r, double kept, int nv) {
  const double bytes = kept * (nv * sizeof(double) + sizeof(double) +
                               sizeof(int));
  refuse("the run's kept output does not fit in memory: niter = " +
         format_number(r.niter) + " with thin = " + format_number(r.thin) +
         " keeps " + format_number(kept) + " states of dimension " +
         std::to_string(nv) + ", which need " + format_number(bytes) +
         " bytes; raise `thin` or shorten the run");
}

// The output is written once, page by page: huge pages spare most of the
// first touches (huge_pages.h).
void advise_output_pages(SEXP x) {
  const bool ints = TYPEOF(x) == INTSXP;
  void* data = ints ? static_cast<void*>(INTEGER(x))
                    : static_cast<void*>(REAL(x));
  advise_huge_pages(data, static_cast<std::size_t>(XLENGTH(x)) *
                              (ints ? sizeof(int) : sizeof(double)));
}

SEXP allocate_or_refuse(const run_arguments& r, double kept, int nv,
                        allocation a) {
  SEXP x = try_allocate(a);
  if (x == R_NilValue) refuse_size(r, kept, nv);
  advise_output_pages(x);
  return x;
}

// The states kept by iterations first_iteration + 1 ... first_iteration +
// niter (counted from 1): those whose number is a multiple of thin.
// Counted in integers: in doubles, a quotient near 2^53 can round up, and
// the run would keep one state more than was allocated.
double kept_states(const run_arguments& r) {
  const long long first = static_cast<long long>(r.first_iteration);
  const long long last = first + static_cast<long long>(r.niter);
  const long long thin = static_cast<long long>(r.thin);
  return static_cast<double>(last / thin - first / thin);
}

kept_output allocate_output(const run_arguments& r) {
  const R_xlen_t chains = static_cast<R_xlen_t>(chain_count(r));
  const int nv = static_cast<int>(r.init.n_elem / chains);
  const double kept = kept_states(r) * chains;
  if (kept > INT_MAX) refuse_size(r, kept, nv);
  const R_xlen_t n = static_cast<R_xlen_t>(kept);
  const R_xlen_t cells = r.vecpi.n_elem;
  const R_xlen_t points =
      static_cast<R_xlen_t>(std::min(r.trace_points, r.niter));
  Rcpp::Shield<SEXP> samples(
      allocate_or_refuse(r, kept, nv, {REALSXP, n, nv}));
  Rcpp::Shield<SEXP> energies(allocate_or_refuse(r, kept, nv, {REALSXP, n, 0}));
  Rcpp::Shield<SEXP> cell(allocate_or_refuse(r, kept, nv, {INTSXP, n, 0}));
  Rcpp::List dimnames = Rcpp::List::create(R_NilValue, r.names);
  Rf_setAttrib(samples, R_DimNamesSymbol, dimnames);
  Rcpp::NumericMatrix trace(points, cells);
  Rcpp::NumericVector trace_iteration(points);
  Rcpp::NumericMatrix trace_visits(points, cells);
  Rcpp::List list = Rcpp::List::create(
      Rcpp::Named("samples") = samples, Rcpp::Named("energy") = energies,
      Rcpp::Named("cell") = cell,
      Rcpp::Named("frequency") = Rcpp::NumericVector(cells),
      Rcpp::Named("theta") = Rcpp::NumericVector(cells),
      Rcpp::Named("moves") = 0.0, Rcpp::Named("trace") = trace,
      Rcpp::Named("trace_iteration") = trace_iteration,
      Rcpp::Named("trace_visits") = trace_visits,
      Rcpp::Named("state") = Rcpp::NumericVector(nv * chains),
      Rcpp::Named("state_energy") = Rcpp::NumericVector(chains),
      Rcpp::Named("state_cell") = Rcpp::IntegerVector(chains),
      Rcpp::Named("rejected_below") = 0.0,
      Rcpp::Named("rejected_above") = 0.0,
      Rcpp::Named("lowest_below") = R_NilValue,
      Rcpp::Named("lowest_below_state") = R_NilValue,
      Rcpp::Named("stepsize") = R_NilValue);
  return kept_output{list,
                     REAL(samples),
                     REAL(energies),
                     INTEGER(cell),
                     trace.begin(),
                     trace_iteration.begin(),
                     trace_visits.begin(),
                     n,
                     points};
}

// The kept states on their way into the samples matrix, which R stores by
// column. A state written straight into it touches as many distant pages as
// it has elements; gathered by rows in a block and written a block at a
// time, each column gets a run of consecutive values instead.
class sample_block {
 public:
  sample_block(double* samples, R_xlen_t rows, arma::uword nv)
      : samples_(samples),
        rows_(rows),
        nv_(static_cast<R_xlen_t>(nv)),
        capacity_(std::max<R_xlen_t>(
            1, block_values / std::max<R_xlen_t>(nv_, 1))),
        block_(static_cast<std::size_t>(capacity_ * nv_)) {}

  VARNHOLT_ALWAYS_INLINE void add(const arma::vec& x) {
    copy_values(x, block_.data() + pending_ * nv_);
    if (++pending_ == capacity_) flush();
  }

  // Writes the pending states after those already written.
  void flush() {
    for (R_xlen_t k = 0; k < nv_; ++k) {
      double* column = samples_ + k * rows_ + written_;
      for (R_xlen_t i = 0; i < pending_; ++i) column[i] = block_[i * nv_ + k];
    }
    written_ += pending_;
    pending_ = 0;
  }

 private:
  static constexpr R_xlen_t block_values = 4096;
  double* samples_;
  R_xlen_t rows_;
  R_xlen_t nv_;
  R_xlen_t capacity_;
  std::vector<double> block_;
  R_xlen_t pending_ = 0;
  R_xlen_t written_ = 0;
};

// Keeps every thin-th state, its energy and its (1-based) cell, counts the
// moves to a proposed state and traces the weights and the visits. The
// states reach the samples matrix when the run calls finish().
struct kept_recorder {
  const run_arguments& args;
  kept_output& out;
  progress_bar& bar;
  long long thin;
  long long next_keep;  // the iteration of this run that keeps the next state
  arma::uword chains;   // the states kept per kept iteration
  arma::uword chain = 0;
  R_xlen_t kept = 0;
  double moves = 0;
  R_xlen_t point = 0;
  long long next_trace;
  sample_block samples;

  kept_recorder(const run_arguments& a, kept_output& o, progress_bar& b)
      : args(a),
        out(o),
        bar(b),
        thin(static_cast<long long>(a.thin)),
        next_keep((thin - (static_cast<long long>(a.first_iteration) + 1) %
                              thin) %
                  thin),
        chains(chain_count(a)),
        next_trace(trace_iteration(1) - 1),
        samples(o.samples, o.kept, a.init.n_elem / chains) {}

  void finish() { samples.flush(); }

  // The iteration of this run (counted from 1) at which the trace's p-th
  // point (from 1) is taken: evenly spread, the last one at the end.
  // ceil(niter * p / points), in integers that cannot overflow.
  long long trace_iteration(R_xlen_t p) const {
    if (out.points == 0) return -1;
    const long long niter = static_cast<long long>(args.niter);
    const long long points = out.points;
    const long long rest = (niter % points) * p;
    return niter / points * p + (rest + points - 1) / points;
  }

  VARNHOLT_ALWAYS_INLINE void keep(long long i, const arma::vec& x,
                                   double energy, arma::uword cell,
                                   bool moved) {
    moves += moved;
    if (i != next_keep) return;
    samples.add(x);
    out.energies[kept] = energy;
    out.cells[kept] = static_cast<int>(cell) + 1;
    ++kept;
    if (++chain < chains) return;
    chain = 0;
    next_keep += thin;
  }

  void weights(long long i, const arma::vec& theta,
               const arma::vec& frequency) {
    if (i != next_trace) return;
    for (arma::uword k = 0; k < theta.n_elem; ++k) {
      out.trace[point + out.points * k] = theta[k];
      out.trace_visits[point + out.points * k] = frequency[k];
    }
    out.trace_iteration[point] = args.first_iteration + i + 1;
    ++point;
    next_trace = point < out.points ? trace_iteration(point + 1) - 1 : -1;
  }

  [[noreturn]] void no_cell(double value, const arma::vec& state) {
    const arma::vec& e = args.energy;
    const std::string remedy =
        std::isnan(value)
            ? "`energy` must return a number at every state of `domain`"
            : "widen `partition` so that it covers the energy of every "
              "state in `domain`";
    refuse("the state " + describe_state(state, args.names) +
           " has energy " + format_number(value) +
           ", which lies in no cell of the partition [" +
           format_number(e[0]) + ", " + format_number(e[e.n_elem - 1]) +
           "]; " + remedy);
  }

  void progress(long long done) { bar.set(static_cast<double>(done)); }
};

// The pointer types of the compiled kinds, by what the function returns.
struct sexp_pointers {
  using none = fptr_type0;
  using vector = fptr_type1;
  using matrix = fptr_type2;
  using list = fptr_type3;
  using object = fptr_sexpdata;
};

struct double_pointers {
  using none = fptr_double_type0;
  using vector = fptr_double_type1;
  using matrix = fptr_double_type2;
  using list = fptr_double_type3;
  using object = fptr_double_sexpdata;
};

// run(calls) with calls(k), the call of the compiled function of the
// arguments for chain k < chains: the data converted once, and for a vector
// or matrix a scratch copy per chain, so that chains may call it at once.
template <typename Pointers, typename Run>
void with_compiled_calls(const run_arguments& r, int data_kind,
                         arma::uword chains, Run run) {
  switch (data_kind) {
    case type0: {
      const auto f = read_energy_pointer<typename Pointers::none>(r.func);
      return run([f](arma::uword) { return call_type0(f); });
    }
    case type1: {
      const auto f = read_energy_pointer<typename Pointers::vector>(r.func);
      const arma::vec data = copied_vector(r.data);
      std::vector<arma::vec> scratch(chains, arma::vec(data.n_elem));
      return run([&](arma::uword k) {
        return call_type1(f, data, scratch[k]);
      });
    }
    case type2: {
      const auto f = read_energy_pointer<typename Pointers::matrix>(r.func);
      const arma::mat data = copied_matrix(r.data);
      std::vector<arma::mat> scratch(chains,
                                     arma::mat(data.n_rows, data.n_cols));
      return run([&](arma::uword k) {
        return call_type2(f, data, scratch[k]);
      });
    }
    case type3: {
      const auto f = read_energy_pointer<typename Pointers::list>(r.func);
      const Rcpp::List data(as_list(r.data));
      return run([&](arma::uword) { return call_type3(f, data); });
    }
    default: {
      const auto f = read_energy_pointer<typename Pointers::object>(r.func);
      return run([&](arma::uword) { return call_sexpdata(f, r.data); });
    }
  }
}

// run(calls, on_threads) for the compiled function of the arguments, with
// calls as with_compiled_calls() makes them; on_threads says whether its
// calls may run on threads: those of a function that returns a double and
// takes no R object.
template <typename Run>
void with_compiled_kind(const run_arguments& r, arma::uword chains,
                        Run run) {
  if (r.kind > double_offset) {
    const int data_kind = r.kind - double_offset;
    const bool on_threads = data_kind != type3 && data_kind != sexpdata;
    return with_compiled_calls<double_pointers>(
        r, data_kind, chains, [&](auto calls) { run(calls, on_threads); });
  }
  with_compiled_calls<sexp_pointers>(
      r, r.kind, chains, [&](auto calls) { run(calls, false); });
}

// The iterations on the kind of energy function the arguments name.
template <typename Recorder>
void iterate_kind(const run_arguments& r, samc_state& s,
                  const samc_settings& set, Recorder& rec) {
  if (r.kind == r_function) {
    return iterate_interpreted(r_energy{r.func, r.names, true}, s, set, rec);
  }
  with_compiled_kind(r, 1, [&](auto calls, bool) {
    iterate_compiled(calls(0), s, set, rec);
  });
}

// The iterations of a population on an R energy function, its chains in
// turn. An error of the function ends them as energy_failed, with the
// iterations completed before it; the chains that had moved in the failed
// iteration keep their move.
template <typename Recorder>
void iterate_population_interpreted(const r_energy& f, samc_population& p,
                                    const samc_settings& set, Recorder& rec) {
  energy_calls calls(f);
  latest_decision<Recorder> latest{rec};
  const auto energy_of = [&](const arma::vec& x) {
    return calls.energy_of(x);
  };
  std::vector<std::reference_wrapper<const decltype(energy_of)>> each(
      p.size(), std::cref(energy_of));
  const Rcpp::RObject error = run_catching_conditions(
      [&] { iterate_population(p, each, set, latest, 1); }, calls);
  if (error == R_NilValue) return;
  throw energy_failed{error, calls.latest_state(), latest.completed,
                      calls.calls() <= static_cast<long long>(p.size())};
}

// The iterations of a population on the kind of energy function the
// arguments name: on threads where the calls allow it, else in turn.
template <typename Recorder>
void iterate_population_kind(const run_arguments& r, samc_population& p,
                             const samc_settings& set, Recorder& rec) {
  const arma::uword chains = p.size();
  const arma::uword nv = p.state(0).n_elem;
  if (r.kind == r_function) {
    return iterate_population_interpreted(r_energy{r.func, r.names, true}, p,
                                          set, rec);
  }
  with_compiled_kind(r, chains, [&](auto calls, bool on_threads) {
    std::vector<decltype(energy_of_call(calls(0), nv))> each;
    for (arma::uword k = 0; k < chains; ++k) {
      each.push_back(energy_of_call(calls(k), nv));
    }
    const unsigned threads =
        on_threads ? static_cast<unsigned>(r.threads) : 1;
    r_bridge::run_guarded(
        [&] { iterate_population(p, each, set, rec, threads); });
  });
}

// What samc() needs of a run that an R energy's error ended: the error,
// the state and the iteration of the failed call, and how much of the
// allocated output the completed iterations filled.
Rcpp::List failure_report(const energy_failed& e, const run_arguments& r,
                          const kept_recorder& rec) {
  Rcpp::NumericVector state(e.state.begin(), e.state.end());
  state.attr("names") = r.names;
  return Rcpp::List::create(
      Rcpp::Named("condition") = e.condition,
      Rcpp::Named("message") = condition_message(e.condition),
      Rcpp::Named("state") = state,
      Rcpp::Named("state_text") = describe_state(e.state, r.names),
      Rcpp::Named("at_start") = e.at_start,
      Rcpp::Named("iteration") =
          r.first_iteration + static_cast<double>(e.completed) + 1,
      Rcpp::Named("completed") = static_cast<double>(e.completed),
      Rcpp::Named("kept") = static_cast<double>(rec.kept),
      Rcpp::Named("points") = static_cast<double>(rec.point));
}

void copy_into(SEXP to, const arma::vec& from) {
  std::copy(from.begin(), from.end(), REAL(to));
}

samc_settings settings_of(run_arguments& r) {
  return samc_settings{r.energy,
                       r.domain,
                       r.tau,
                       r.vecpi,
                       r.t0,
                       r.xi,
                       r.stepsize,
                       r.trange,
                       static_cast<long long>(r.niter),
                       static_cast<long long>(r.first_iteration),
                       r.kind == r_function,
                       r.step_factor.is_empty() ? nullptr : &r.step_factor,
                       true};
}

// What a run's iterations leave besides the output: the moves counted, the
// iterations completed, and the report of an R energy's error that ended
// them (nil when none did).
struct run_outcome {
  double moves;
  double completed;
  Rcpp::RObject failure;
};

// Runs iterate(), the iterations into rec; an R energy's error that ends
// them goes into the outcome.
template <typename Recorder, typename Iterate>
void record_iterations(const run_arguments& r, const Recorder& rec,
                       run_outcome& outcome, Iterate iterate) {
  try {
    iterate();
  } catch (const energy_failed& e) {
    outcome.failure = failure_report(e, r, rec);
    outcome.completed = static_cast<double>(e.completed);
  }
}

// The proposals a run refused outside the partition, summed over its
// chains.
struct refusal_totals {
  double below = 0;
  double above = 0;
  double lowest_below = arma::datum::inf;
  arma::vec lowest_below_state{};

  template <typename Counts>
  void add(const Counts& c) {
    below += c.below;
    above += c.above;
    if (c.lowest_below < lowest_below) {
      lowest_below = c.lowest_below;
      lowest_below_state = c.lowest_below_state;
    }
  }

  void write(Rcpp::List& res) const {
    REAL(res["rejected_below"])[0] = below;
    REAL(res["rejected_above"])[0] = above;
    if (below > 0) {
      res["lowest_below"] = lowest_below;
      res["lowest_below_state"] = Rcpp::NumericVector(
          lowest_below_state.begin(), lowest_below_state.end());
    }
  }
};

// One chain on R's generator; the last state, its energy and cell go to
// the result.
template <typename Recorder>
void run_chain(run_arguments& r, Recorder& rec, Rcpp::List& res,
               run_outcome& outcome) {
  samc_state s = start_samc(r.init, r.theta);
  record_iterations(r, rec, outcome,
                    [&] { iterate_kind(r, s, settings_of(r), rec); });
  copy_into(res["frequency"], s.frequency);
  copy_into(res["theta"], s.theta);
  copy_into(res["state"], s.x);
  REAL(res["state_energy"])[0] = s.energy;
  INTEGER(res["state_cell"])[0] = static_cast<int>(s.cell) + 1;
  refusal_totals refused;
  refused.add(s);
  refused.write(res);
}

// A population on streams seeded from R's generator; the last states go
// to the result one after the other, with their energies and cells.
template <typename Recorder>
void run_population(run_arguments& r, Recorder& rec, Rcpp::List& res,
                    run_outcome& outcome) {
  const arma::uword chains = chain_count(r);
  const arma::uword nv = r.init.n_elem / chains;
  samc_population p(r.init, nv, r.theta,
                    chain_streams(seed_from_r(), chains));
  record_iterations(r, rec, outcome, [&] {
    iterate_population_kind(r, p, settings_of(r), rec);
  });
  copy_into(res["frequency"], p.frequency);
  copy_into(res["theta"], p.theta);
  double* state = REAL(res["state"]);
  refusal_totals refused;
  for (arma::uword k = 0; k < chains; ++k) {
    copy_values(p.state(k), state + k * nv);
    REAL(res["state_energy"])[k] = p.at(k).energy;
    INTEGER(res["state_cell"])[k] = static_cast<int>(p.at(k).cell) + 1;
    refused.add(p.chain(k));
  }
  refused.write(res);
}

template <typename Recorder>
run_outcome record_run(run_arguments& r, Recorder& rec, Rcpp::List& res) {
  run_outcome outcome{0, r.niter, R_NilValue};
  if (r.population > 0) {
    run_population(r, rec, res, outcome);
  } else {
    run_chain(r, rec, res, outcome);
  }
  rec.finish();
  outcome.moves = rec.moves;
  return outcome;
}

Rcpp::List run_samc(run_arguments& r) {
  kept_output out = allocate_output(r);
  progress_bar bar(r.progress, r.niter);
  Rcpp::List& res = out.list;
  run_outcome outcome;
  if (r.adapt_iterations > 0) {
    proposal_adaptation adaptation(
        r.step_factor, static_cast<long long>(r.adapt_iterations),
        r.adapt_target);
    adapting_recorder<kept_recorder> rec(adaptation, r, out, bar);
    outcome = record_run(r, rec, res);
  } else {
    kept_recorder rec(r, out, bar);
    outcome = record_run(r, rec, res);
  }
  bar.set(outcome.completed);
  REAL(res["moves"])[0] = outcome.moves;
  if (!r.step_factor.is_empty()) res["stepsize"] = r.step_factor;
  if (outcome.failure != R_NilValue) {
    res.push_back(outcome.failure, "failure");
  }
  return res;
}

}  // namespace

// The routine's arguments, in this order: func, kind (0 for an R function,
// 1 to 5 for the compiled kinds type0, type1, type2, type3, sexpdata),
// data, partition, domain, tau, niter, vecpi, t0, xi, stepsize, trange,
// init, theta, first_iteration, thin, trace_points, progress, names,
// adapt, population (0 for one chain on R's generator, else the number of
// chains, whose states init holds one after the other) and threads. Kinds 6
// to 10 are the compiled kinds of functions that return a double. stepsize
// is a vector (one step per coordinate) or the matrix of a correlated step;
// adapt is NULL or c(iterations, target acceptance). Proposals whose energy
// lies in no cell are refused and counted (summed over the chains).
RcppExport SEXP _Varnholt_samc_run(SEXP func, SEXP kind, SEXP data,
                                   SEXP partition, SEXP domain, SEXP tau,
                                   SEXP niter, SEXP vecpi, SEXP t0, SEXP xi,
                                   SEXP stepsize, SEXP trange, SEXP init,
                                   SEXP theta, SEXP first_iteration,
                                   SEXP thin, SEXP trace_points,
                                   SEXP progress, SEXP names, SEXP adapt,
                                   SEXP population, SEXP threads) {
  BEGIN_RCPP
  // Declared before the random-number scope, so that the result stays
  // protected while the scope's end writes .Random.seed, which allocates.
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  SEXP args[] = {func,     kind,   data,   partition,    domain,
                 tau,      niter,  vecpi,  t0,           xi,
                 stepsize, trange, init,   theta,        first_iteration,
                 thin,     trace_points, progress, names,
                 adapt,    population,   threads};
  run_arguments r = convert_arguments(args);
  result = run_samc(r);
  return result;
  END_RCPP
}
