#pragma once
#include <chrono>

namespace borvix {

// Blocks of a megabyte or more (frames, pictures) get their own mappings,
// which go back to the system when freed. The allocator would otherwise raise
// that bar to the largest block freed so far and keep up to twice as much
// freed memory in its heaps, growing the resident program by a frame or two.
// Call once, before other threads start.
void return_large_blocks_on_free();

// Hands the heap's free pages back to the system. The allocator keeps what a
// capture freed (frames, encoder scratch, web view backing stores) for reuse,
// which would leave the resident program a frame or two larger after every
// capture; call it once a capture's work is over, off the main thread.
void return_free_heap();

// The same, on the runtime, once `quiet` has passed without another call:
// after an answer the panel still paints and the archive still writes, and
// what they free is returned with the rest.
void return_free_heap_when_quiet(std::chrono::milliseconds quiet = std::chrono::seconds(1));

}  // namespace borvix
