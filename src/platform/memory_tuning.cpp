#include "platform/memory_tuning.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void tune_memory_allocator() {
#if defined(__GLIBC__)
  // Blocks below 64 MB come from the heap and are reused; the heap top is returned to the
  // system only beyond 128 MB of free space. A few arenas bound what idle threads keep.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
  mallopt(M_ARENA_MAX, 4);
#endif
}
