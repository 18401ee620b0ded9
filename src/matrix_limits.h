// Size checks, and the raising of the matrix library's failures in the
// words of varnholt/matrix_messages.h.
//
// The library is built with 32-bit matrix indices. Every size that is
// computed from an argument is checked here before anything is allocated,
// so that a negative count (which wraps to a huge unsigned one) fails at
// once instead of reaching the allocator.
#ifndef VARNHOLT_MATRIX_LIMITS_H
#define VARNHOLT_MATRIX_LIMITS_H

#include <RcppArmadillo.h>
#include <varnholt/matrix_messages.h>

#include <string>

namespace matrix_messages = varnholt::matrix_messages;

// Prints "\nerror: <message>" on R's error console, as the matrix library
// does before it throws, then throws std::logic_error.
[[noreturn]] void raise_logic_error(const std::string& message);

// The same, throwing std::out_of_range (the matrix library's bounds errors).
[[noreturn]] void raise_out_of_range(const std::string& message);

// The same, throwing std::runtime_error.
[[noreturn]] void raise_runtime_error(const std::string& message);

// Prints "\nwarning: <message>" on R's error console, as the matrix library
// reports a warning.
void print_warning(const std::string& message);

// Throws unless a rows x cols matrix with elements of elem_size bytes can be
// allocated and handed to R: the product must fit the 32-bit element count
// ("Mat::init(): requested size is too large"), the element count must not
// exceed what the allocator accepts for 32-bit sizes
// ("arma::memory::acquire(): requested size is too large"), and neither
// dimension may exceed what an R dim attribute can hold.
void check_matrix_size(arma::uword rows, arma::uword cols,
                       std::size_t elem_size = sizeof(double));

// The same for a vector of n elements.
void check_vector_size(arma::uword n, std::size_t elem_size = sizeof(double));

#endif
