#pragma once
// How the C library's allocator gives memory back to the system.

namespace tessaloom::runtime {

/// Called once at start-up, before other threads run. By default glibc hands freed memory at the
/// top of a heap back to the kernel as soon as 128 KB gather there, and serves blocks from 128 KB
/// up with their own mappings; a crawl worker allocates and frees a few hundred kilobytes per page,
/// so every page paid for returning its memory and faulting it in again (half of a page's CPU,
/// most of it TLB flushes on a virtual machine). Free memory at the top of a heap is now kept for
/// reuse up to 4 MB, more than a page's work takes; beyond that it goes back when freed. Blocks of
/// 1 MB and more (a page of megabytes, its text) are still mapped on their own and go back at once
/// when freed: from the heaps, they left free holes that stayed resident, and a crawl of a site of
/// large pages held twice the memory it used. Threads share at most one heap per core (at least
/// eight heaps).
void tune_allocator();

/// Hands the free memory of every heap back to the system at once. For after a rare large piece
/// of work (a page of megabytes): the free blocks it leaves inside the heaps would otherwise stay
/// resident, and with a heap per busy thread a crawl would hold gigabytes it no longer uses. Any
/// thread may call it after each such piece of work: the release runs at most once a second, from
/// the first caller after that time, and the others return at once.
void release_free_memory();

}  // namespace tessaloom::runtime
