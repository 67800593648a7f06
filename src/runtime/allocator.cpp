#include "runtime/allocator.hpp"

#include <malloc.h>

namespace tessaloom::runtime {

void tune_allocator() {
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void release_free_memory() { malloc_trim(0); }

}  // namespace tessaloom::runtime
