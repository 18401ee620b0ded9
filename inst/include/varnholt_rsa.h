#include <varnholt/rsa.h>  // this header's former name, kept for existing code
