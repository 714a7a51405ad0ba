#include "borvix/common/stack_overflow.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Recurses until the stack runs out; the frame's array keeps the compiler
// from turning it into a loop.
std::uint64_t descend(std::uint64_t depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == UINT64_MAX) return 0;  // never: the stack runs out long before
  return descend(depth + 1) + static_cast<std::uint64_t>(frame[0]);
}

TEST(StackOverflowDeathTest, TheMainThreadSaysItOverflowedItsStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        pthread_setname_np(pthread_self(), "main");
        borvix::install_stack_overflow_handler();
        (void)descend(0);
      },
      "borvix: thread 'main' has overflowed its stack");
}

TEST(StackOverflowDeathTest, OtherFaultsEndTheProcessWithoutTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        borvix::install_stack_overflow_handler();
        *static_cast<volatile int*>(nullptr) = 1;
      },
      ::testing::Not(::testing::HasSubstr("overflowed")));
}

// A fault signal sent by a process, not raised by a faulting instruction,
// ends the process as it would have without the handler.
TEST(StackOverflowDeathTest, ASentFaultSignalStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGSEGV, SIGBUS}) {
    // Killed by the signal, or reported by a sanitizer's own handler; never
    // carrying on to exit 0.
    EXPECT_DEATH(
        {
          borvix::install_stack_overflow_handler();
          ::raise(signal);
          ::_exit(0);
        },
        ::testing::Not(::testing::HasSubstr("overflowed")))
        << strsignal(signal);
  }
}

}  // namespace
