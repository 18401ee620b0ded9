// Backing a large block of fresh memory with huge pages.
#ifndef VARNHOLT_HUGE_PAGES_H
#define VARNHOLT_HUGE_PAGES_H

#include <cstddef>

// Asks the kernel to back the pages of [data, data + bytes) with huge pages
// where it can. A large R vector is fresh memory from the system, and the
// first touch of each small page costs more than writing it; a huge page
// takes 512 of them at once. That pays for a refinement, which writes its
// whole result at once (six times faster, bench/huge_pages.R), but not for
// output written slowly over a long run. Advisory only: nothing changes
// where the kernel declines, and blocks under 4 MB are left alone.
// Setting the environment variable VARNHOLT_NO_HUGE_PAGES (read once, at
// the first large block) turns the advice off, for bench/huge_pages.R.
void advise_huge_pages(void* data, std::size_t bytes);

#endif
