#pragma once

namespace borvix {

// Hands the heap's free pages back to the system. The allocator keeps what a
// capture freed (frames, encoder scratch, web view backing stores) for reuse,
// which would leave the resident program a frame or two larger after every
// capture; call it once a capture's work is over, off the main thread.
void return_free_heap();

}  // namespace borvix
