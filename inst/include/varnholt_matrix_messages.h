#include <varnholt/matrix_messages.h>  // this header's former name, kept for existing code
