#include <varnholt/native.h>  // this header's former name, kept for existing code
