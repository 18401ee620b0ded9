/*
 * Rounds a large block inward to whole 4096-byte pages and gives that range to madvise, ignoring
 * its result; without Linux's MADV_HUGEPAGE it does nothing.
 */
#include "grid/huge_pages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Read once, at the first large block.
bool advice_wanted() {
  static const bool wanted = std::getenv("VARNHOLT_NO_HUGE_PAGES") == nullptr;
  return wanted;
}

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t huge = std::uintptr_t(2) << 20;
  const std::uintptr_t page = 4096;
  if (bytes < 2 * huge || !advice_wanted()) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  // madvise rejects a start off a page boundary, so the start rounds up and the end down: 0x1010
  // becomes 0x2000.
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + bytes) & ~(page - 1);
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}
