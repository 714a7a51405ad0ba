#pragma once
// A thread that runs past the end of its stack dies of SIGSEGV with nothing
// said. This gives the calling thread an alternate signal stack and a fault
// handler that, when the fault lies just below that thread's stack, writes
// "borvix: thread '<name>' has overflowed its stack" to standard error before
// the fault ends the process as before. Other faults pass on unchanged to the
// handler that was installed before (a sanitizer's, or the default).
#include <cstddef>

namespace borvix {

// Room the handler is guaranteed on the alternate stack.
inline constexpr std::size_t kStackOverflowReserve = 20480;

// Call once, early, on the thread to watch (the main thread).
void install_stack_overflow_handler();

}  // namespace borvix
