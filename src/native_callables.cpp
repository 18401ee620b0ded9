// The native routines registered for other packages' code, each under its
// own name, and the matrix library's layout that the headers compare with
// their own before the first call (varnholt/native.h).
#include <varnholt/grid.h>
#include <varnholt/rsa.h>
#include <varnholt/samc.h>

namespace {

// The signature is given, so a routine whose definition drifted from the one
// the headers call through does not compile.
template <typename Signature>
void share(const char* name, Signature* routine) {
  R_RegisterCCallable("Varnholt", name, varnholt::native::as_dl_func(routine));
}

}  // namespace

#define VARNHOLT_SHARE(id) share<varnholt::signature::id>(#id, &id);

void register_callables() {
  share<varnholt::native::layout_signature>("layout_value",
                                            &varnholt::native::layout_value);
  VARNHOLT_GRID_ROUTINES(VARNHOLT_SHARE)
  VARNHOLT_SAMC_ROUTINES(VARNHOLT_SHARE)
  VARNHOLT_RSA_ROUTINES(VARNHOLT_SHARE)
}
