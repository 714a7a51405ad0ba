/*
 * Checks the shared hash, rounding, clock and environment helpers against fixed values. The
 * environment test changes variables of the test process itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "borvix/common/env.hpp"
#include "borvix/common/hash.hpp"
#include "borvix/common/numeric.hpp"

using namespace borvix;

TEST(Hash, FnvKnownVectors) {
  // With no byte to mix in, the result is the FNV offset basis unchanged.
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(Numeric, RoundingAndEpoch) {
  EXPECT_EQ(round_half_away(2.5), 3);
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_EQ(round_half_away(0.49), 0);
  using namespace std::chrono;
  // A time before the epoch clamps to 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(unix_millis(system_clock::time_point(milliseconds(-5))), 0u);
  EXPECT_EQ(unix_millis(system_clock::time_point(milliseconds(1234))), 1234u);
}

TEST(Env, NonemptyTrimsAndTreatsBlankAsUnset) {
  struct Case {
    const char* value;
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {"  ctrl+shift+space \n", "ctrl+shift+space"},
      {"\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases) {
    // setenv needs a real string, so a null row removes the variable instead.
    if (c.value)
      setenv("BORVIX_TEST_VAR", c.value, 1);
    else
      unsetenv("BORVIX_TEST_VAR");
    EXPECT_EQ(env_nonempty("BORVIX_TEST_VAR"), c.expected) << (c.value ? c.value : "(unset)");
  }
}
