#include "borvix/common/heap.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace borvix {

void return_free_heap() {
#if defined(__GLIBC__)
  // Walks every arena, so pages freed by any thread are returned.
  malloc_trim(0);
#endif
}

}  // namespace borvix
