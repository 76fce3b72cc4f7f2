#include "HeapPages.h"

#include <cstdint>

#if defined(__GLIBC__)
#include <sys/mman.h>

#include <algorithm>
#endif

namespace HeapPages {

#if defined(__GLIBC__)

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// The 10 MiB buffer, with room for what is taken from the heap's top
// between the mark and libmpv's allocation.
constexpr std::size_t kArea = std::size_t{16} << 20;

// What was marked since the last GiveBack, from the lowest to the highest
// address (the window's thread only).
std::uintptr_t markedBegin = 0, markedEnd = 0;
} // namespace

void PrepareLargeBlock() {
    // Taken from the top of the heap and given back at once: the heap now
    // reaches this far, its top free and untouched (freeing it hands nothing
    // back while it is below Configure's trim threshold).
    void* block = std::malloc(kArea);
    if (!block) return;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    const std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (at + kArea) & ~(kHugePage - 1);
    if (end <= begin) return;
    // Only the whole huge pages inside it. Should the range have gone back
    // to the system meanwhile, madvise fails and nothing changes.
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) return;
    markedBegin = markedEnd == 0 ? begin : std::min(markedBegin, begin);
    markedEnd = std::max(markedEnd, end);
}

void GiveBack() {
    // Whatever of that span is still mapped; the rest makes madvise fail
    // there and nothing else.
    if (markedEnd != 0)
        ::madvise(reinterpret_cast<void*>(markedBegin), markedEnd - markedBegin, MADV_NOHUGEPAGE);
    markedBegin = markedEnd = 0;
    malloc_trim(0);
}

#else

void PrepareLargeBlock() {}
void GiveBack() {}

#endif

} // namespace HeapPages
