// The native routines registered for other packages' code, each under its
// own name, and the matrix library's layout that the headers compare with
// their own before the first call (varnholt_native.h).
#include <varnholt_grid.h>
#include <varnholt_rsa.h>
#include <varnholt_samc.h>

namespace {

namespace signature = varnholt::signature;

// The signature is given, so a routine whose definition drifted from the one
// the headers call through does not compile.
template <typename Signature>
void share(const char* name, Signature* routine) {
  R_RegisterCCallable("Varnholt", name, varnholt::native::as_dl_func(routine));
}

}  // namespace

void register_callables() {
  share<varnholt::native::layout_signature>("layout_value",
                                            &varnholt::native::layout_value);
  share<signature::rescale_colvec>("rescale_colvec", &rescale_colvec);
  share<signature::rescale_rowvec>("rescale_rowvec", &rescale_rowvec);
  share<signature::rescale_hori2>("rescale_hori2", &rescale_hori2);
  share<signature::rescale_vert2>("rescale_vert2", &rescale_vert2);
  share<signature::find_minmax>("find_minmax", &find_minmax);
  share<signature::find_rowminmax>("find_rowminmax", &find_rowminmax);
  share<signature::get_gridvec>("get_gridvec", &get_gridvec);
  share<signature::evalcsamc_g2>("evalcsamc_g2", &evalcsamc_g2);
  share<signature::evalcsamc_ks2>("evalcsamc_ks2", &evalcsamc_ks2);
  share<signature::find_location>("find_location", &find_location);
  share<signature::sampling_rwvec>("sampling_rwvec", &sampling_rwvec);
  share<signature::sampling_rw>("sampling_rw", &sampling_rw);
  share<signature::adjust_weights>("adjust_weights", &adjust_weights);
  share<signature::arma_subset_sample>("arma_subset_sample",
                                       &arma_subset_sample);
  share<signature::padded_pinv>("padded_pinv", &padded_pinv);
}
