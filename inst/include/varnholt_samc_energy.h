#include <varnholt/samc_energy.h>  // this header's former name, kept for existing code
