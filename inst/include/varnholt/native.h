// How other packages' native code calls the Varnholt library's routines.
//
// The library registers each of its native routines with R under its own
// name (R_RegisterCCallable("Varnholt", name, ...)). The headers
// varnholt/grid.h, varnholt/samc.h and varnholt/rsa.h give each one a
// caller of that name, in the namespace varnholt and (unless
// VARNHOLT_NO_GLOBAL_NAMES is defined) under its plain name too: a constant
// pointer to an inline function of the routine's signature, which fetches
// the routine with R_GetCCallable() at its first call, keeps it and calls
// it. Code that includes them therefore needs the headers only
// (LinkingTo: Varnholt in a package, // [[Rcpp::depends(Varnholt)]] in a
// sourceCpp() file), no link to the package's shared library; the first
// fetch loads the package's namespace.
//
// The routines take and return Armadillo objects and report failures as
// C++ exceptions, so both sides must lay Armadillo's objects out alike. The
// first fetch compares this code's Armadillo version, index size and object
// sizes with those the library was built with and fails with an R error
// naming both when they differ (as with code compiled with ARMA_64BIT_WORD
// against a library built without it).
//
// The first call of each routine calls into R and must come from R's main
// thread.
//
// Everything here and the inline callers of the other headers have internal
// linkage (an unnamed namespace): each translation unit fetches and checks
// for itself. With external linkage the compiler would make the callers'
// function-local statics unique across the process (GNU "unique" symbols),
// so that code loaded later, compiled with another layout, would find the
// routine already fetched and skip the check.
#ifndef VARNHOLT_NATIVE_H
#define VARNHOLT_NATIVE_H

#include <RcppArmadillo.h>
#include <R_ext/Rdynload.h>

#include <string>
#include <utility>

namespace varnholt {
namespace native {
namespace {

// The facts about the matrix library that both sides must share.
enum layout_field {
  arma_version_major,
  arma_version_minor,
  arma_version_patch,
  index_bytes,
  mat_bytes,
  vec_bytes,
  rowvec_bytes,
  ivec_bytes,
  layout_fields
};

// The value of a field as the code that includes this header sees it; the
// library registers its own instance, so the two can be compared.
inline int layout_value(int field) {
  switch (field) {
    case arma_version_major: return ARMA_VERSION_MAJOR;
    case arma_version_minor: return ARMA_VERSION_MINOR;
    case arma_version_patch: return ARMA_VERSION_PATCH;
    case index_bytes: return static_cast<int>(sizeof(arma::uword));
    case mat_bytes: return static_cast<int>(sizeof(arma::mat));
    case vec_bytes: return static_cast<int>(sizeof(arma::vec));
    case rowvec_bytes: return static_cast<int>(sizeof(arma::rowvec));
    case ivec_bytes: return static_cast<int>(sizeof(arma::ivec));
    default: return -1;
  }
}

using layout_signature = int(int);

// R keeps every routine as a DL_FUNC; the detour through void (*)() is the
// cast between function pointer types that compilers accept silently.
template <typename Signature>
inline DL_FUNC as_dl_func(Signature* routine) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(routine));
}

template <typename Signature>
inline Signature* from_dl_func(DL_FUNC routine) {
  return reinterpret_cast<Signature*>(reinterpret_cast<void (*)()>(routine));
}

// The registered routine, as is. R's error for a routine it does not know
// (a library older than the headers) becomes a C++ exception here, which
// Rcpp's wrappers turn back into the R error.
template <typename Signature>
inline Signature* registered(const char* name) {
  DL_FUNC routine = nullptr;
  Rcpp::unwindProtect([&]() -> SEXP {
    routine = R_GetCCallable("Varnholt", name);
    return R_NilValue;
  });
  return from_dl_func<Signature>(routine);
}

// "Armadillo 12.0.1 (index 4 bytes; mat, vec, rowvec, ivec 176, 176, 176,
// 176 bytes)" for a side's layout.
inline std::string describe_layout(layout_signature* side) {
  const auto field = [&](int f) { return std::to_string(side(f)); };
  return "Armadillo " + field(arma_version_major) + "." +
         field(arma_version_minor) + "." + field(arma_version_patch) +
         " (index " + field(index_bytes) + " bytes; mat, vec, rowvec, ivec " +
         field(mat_bytes) + ", " + field(vec_bytes) + ", " +
         field(rowvec_bytes) + ", " + field(ivec_bytes) + " bytes)";
}

inline void check_layout() {
  static const bool same = [] {
    // R knows the routines only once the package's namespace is loaded.
    Rcpp::Environment::namespace_env("Varnholt");
    layout_signature* library = registered<layout_signature>("layout_value");
    for (int f = 0; f < layout_fields; ++f) {
      if (library(f) != layout_value(f)) {
        Rcpp::stop(
            "Varnholt's native routines were built with " +
            describe_layout(library) + ", but this code is compiled with " +
            describe_layout(&layout_value) +
            ": compile it with the RcppArmadillo headers and settings "
            "(such as ARMA_64BIT_WORD) that Varnholt was built with, or "
            "reinstall Varnholt with those of this code.");
      }
    }
    return true;
  }();
  (void)same;
}

// The registered routine, once the layouts are known to agree.
template <typename Signature>
inline Signature* routine(const char* name) {
  check_layout();
  return registered<Signature>(name);
}

// The caller of one routine: Routine gives its name() and its signature
// (type), so that two routines of one signature keep a routine each.
template <typename Routine, typename Signature = typename Routine::type>
struct caller;

template <typename Routine, typename Result, typename... Args>
struct caller<Routine, Result(Args...)> {
  static Result call(Args... args) {
    static auto* const f = routine<Result(Args...)>(Routine::name());
    return f(std::forward<Args>(args)...);
  }
};

}  // namespace
}  // namespace native
}  // namespace varnholt

// Each header lists its routines once, as VARNHOLT_<HEADER>_ROUTINES(X),
// which calls X(name) for each, and declares them with
// VARNHOLT_ROUTINE: inside the library (VARNHOLT_OWN_LIBRARY) its own
// function of the signature varnholt::signature::name; elsewhere the
// caller.
#ifdef VARNHOLT_OWN_LIBRARY

#define VARNHOLT_ROUTINE(id) varnholt::signature::id id;

#else

#ifdef VARNHOLT_NO_GLOBAL_NAMES
#define VARNHOLT_GLOBAL_NAME(id)
#else
#define VARNHOLT_GLOBAL_NAME(id) using varnholt::id;
#endif

#define VARNHOLT_ROUTINE(id)                                          \
  namespace varnholt {                                                \
  namespace {                                                         \
  struct id##_routine {                                               \
    using type = signature::id;                                       \
    static const char* name() { return #id; }                         \
  };                                                                  \
  constexpr signature::id* id = &native::caller<id##_routine>::call;  \
  }                                                                   \
  }                                                                   \
  VARNHOLT_GLOBAL_NAME(id)

#endif  // VARNHOLT_OWN_LIBRARY

#endif
