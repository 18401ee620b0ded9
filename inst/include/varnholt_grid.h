#include <varnholt/grid.h>  // this header's former name, kept for existing code
