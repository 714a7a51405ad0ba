#include <gtest/gtest.h>

#include "borvix/common/json.hpp"

using namespace borvix::json;

TEST(Json, CompactOutputSortsKeysAscending) {
  Json j;
  j["zeta"] = 1;
  j["Alpha"] = "x";
  j["alpha"] = nullptr;
  EXPECT_EQ(compact(j), R"({"Alpha":"x","alpha":null,"zeta":1})");
  OrderedJson o;
  o["zeta"] = 1;
  o["alpha"] = 2;
  EXPECT_EQ(compact_ordered(o), R"({"zeta":1,"alpha":2})");
}

TEST(Json, StrictReaderRefusesDuplicateKeysAtAnyDepth) {
  auto top = read_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().error, ReadError::DuplicateKey);
  EXPECT_EQ(message(top.error()), "duplicate field `a`");
  auto nested = read_strict(R"({"x":[{"k":1},{"k":2,"k":3}]})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().detail, "k");
  // The same key in sibling objects is fine.
  EXPECT_TRUE(read_strict(R"({"x":{"k":1},"y":{"k":1}})"));
}

TEST(Json, StrictReaderKeepsIntegersApartFromFractions) {
  auto j = read_strict(R"({"i":5,"f":5.0,"neg":-3,"big":18446744073709551615,"arr":[1,2.5]})");
  ASSERT_TRUE(j) << message(j.error());
  EXPECT_TRUE(is_integer((*j)["i"]));
  EXPECT_FALSE(is_integer((*j)["f"]));
  EXPECT_EQ(as_i64((*j)["neg"]), -3);
  EXPECT_EQ(as_u64((*j)["neg"]), std::nullopt);
  EXPECT_EQ(as_i64((*j)["big"]), std::nullopt);
  EXPECT_EQ(as_u64((*j)["big"]), 18446744073709551615ull);
  EXPECT_EQ((*j)["arr"].size(), 2u);
  EXPECT_FALSE(read_strict("{\"a\":1} trailing"));
  EXPECT_FALSE(read_strict(""));
  auto o = read_strict_ordered(R"({"b":1,"a":2})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->begin().key(), "b");
}

TEST(Json, StrictReaderStopsAtTheValueBound) {
  // Six values: the object, the array, 1, {}, "x" and null; keys are not values.
  const std::string text = R"({"a":[1,{},"x"],"b":null})";
  EXPECT_TRUE(read_strict(text, 6));
  auto over = read_strict(text, 5);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().error, ReadError::TooManyValues);
  EXPECT_EQ(message(over.error()), "JSON holds too many values");
  EXPECT_TRUE(read_strict("7", 1));
  EXPECT_FALSE(read_strict("7", 0));

  // Reading stops at the bound: a text whose syntax fails only at its end is
  // refused for its values, not for its syntax.
  std::string packed = "[";
  for (int i = 0; i < 100000; ++i) packed += "{},";
  packed += "oops";
  auto early = read_strict(packed, 1000);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().error, ReadError::TooManyValues);
  EXPECT_EQ(read_strict(packed).error().error, ReadError::Syntax);
}
