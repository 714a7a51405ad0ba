#include "borvix/common/heap.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <mutex>

#include "borvix/common/thread_pool.hpp"

namespace borvix {

void return_large_blocks_on_free() {
#if defined(__GLIBC__)
  // Setting either bound stops the allocator adjusting both.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}

void return_free_heap() {
#if defined(__GLIBC__)
  // Walks every arena, so pages freed by any thread are returned.
  malloc_trim(0);
#endif
}

void return_free_heap_when_quiet(std::chrono::milliseconds quiet) {
  static std::mutex mutex;
  static ThreadPool::TimerId pending = 0;
  std::lock_guard lock(mutex);
  if (pending != 0) runtime().cancel(pending);
  pending = runtime().after(quiet, [] { return_free_heap(); });
}

}  // namespace borvix
