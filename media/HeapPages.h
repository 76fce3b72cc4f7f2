#pragma once
// Where libmpv's large blocks come from, and when the heap is handed back.
// Before each file it opens, libmpv takes a zeroed 10 MiB buffer to find the
// file's format, and every page of it is faulted in before the file can
// start: some 30 ms on a small virtual machine with the usual 4 KiB pages,
// usually 1-5 ms with 2 MiB ones. With Configure's settings that buffer is
// taken from the heap's free top, so the top is marked for huge pages before
// each open, and nothing needs to stay resident for it in between: an idle
// player holds no buffer for a file it may never open.
// (glibc, that is Linux; elsewhere all three do nothing.)

#include <cstdlib>  // (also what tells glibc apart)
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace HeapPages {

// The heap's settings, made first thing in main (and by tests of this).
inline void Configure() {
#if defined(__GLIBC__)
    // One heap for all threads. With one per thread (glibc's default), the
    // heaps of libmpv's threads keep tens of MiB resident after a run, pinned
    // by a few long-lived blocks, where a single heap gives them back. Small
    // blocks still come from each thread's own cache, without the lock.
    mallopt(M_ARENA_MAX, 1);
    // Blocks up to 32 MiB (libmpv's 10 MiB buffer among them) come from the
    // heap rather than from a mapping of their own, made and faulted in
    // afresh each time; and that much free space at the heap's top is kept
    // rather than handed back at each free.
    constexpr int kKeptBlock = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kKeptBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptBlock);
#endif
}

// Marks the heap's free top, as large as the buffer and some, for huge
// pages, growing the heap's address range (not its memory) to that size.
// A hint only: no memory is touched, and nothing breaks without it.
void PrepareLargeBlock();

// Hands the heap's free memory back to the system, and takes back the marks
// (so that the kernel does not later fill a sparse part of the heap with a
// whole huge page). It holds the heap's lock meanwhile, for a few ms.
void GiveBack();

} // namespace HeapPages
