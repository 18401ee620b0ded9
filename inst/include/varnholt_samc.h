#include <varnholt/samc.h>  // this header's former name, kept for existing code
