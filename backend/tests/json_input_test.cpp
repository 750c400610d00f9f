#include "util/json_input.hpp"

#include <gtest/gtest.h>

#include <string>

using orv::util::json_depth;
using orv::util::parse_json;

namespace {
std::string nested(std::size_t n, char open = '[', char close = ']') {
  return std::string(n, open) + std::string(n, close);
}
}  // namespace

TEST(JsonInput, DepthCountsOnlyStructure) {
  struct Case {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"1", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"(["[[[[[[", "]]]"])", 1},          // brackets inside strings are text
      {R"(["\"[[[[", {"k":"\\"}])", 2},      // escaped quotes do not end the string
      {"]]]][[", 2},                          // stray closers never go below zero
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth(c.text), c.depth) << c.text;
}

TEST(JsonInput, RefusesDeepDocumentsAndKeepsTheRest) {
  EXPECT_FALSE(parse_json(nested(orv::util::kMaxJsonDepth)).is_discarded());
  EXPECT_TRUE(parse_json(nested(orv::util::kMaxJsonDepth + 1)).is_discarded());
  // The size that used to overflow the stack on the way out.
  EXPECT_TRUE(parse_json(nested(100000)).is_discarded());
  std::string objects;
  for (int i = 0; i < 300; ++i) objects += "{\"a\":";
  objects += "1" + std::string(300, '}');
  EXPECT_TRUE(parse_json(objects).is_discarded());
  EXPECT_TRUE(parse_json("{\"a\":").is_discarded());
  EXPECT_TRUE(parse_json("").is_discarded());
  EXPECT_EQ(parse_json(R"({"a":[1,2]})")["a"][1], 2);
}
