#include "common/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace tpv::common {
namespace {

std::string nestedObjects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"aeat\":";
  text += "1";
  text.append(levels, '}');
  return text;
}

std::string nestedArrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonDepth, CountsArraysAndObjectsUpToTheLimit) {
  const struct {
    std::string text;
    bool tooDeep;
  } cases[] = {
      {"", false},
      {"1", false},
      {"{}", false},
      {nestedObjects(64), false},
      {nestedObjects(65), true},
      {nestedArrays(64), false},
      {nestedArrays(65), true},
      {nestedArrays(100000), true},
      {nestedObjects(100000), true},
      // Unclosed brackets count as well: the check runs before the parser.
      {std::string(65, '['), true},
      // Siblings do not add up.
      {"[" + nestedArrays(63) + "," + nestedArrays(63) + "]", false},
      // Mixed nesting.
      {"{\"a\":[" + nestedObjects(62) + "]}", false},
      {"{\"a\":[" + nestedObjects(63) + "]}", true},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonNestsDeeperThan(c.text), c.tooDeep) << c.text.substr(0, 40);
}

TEST(JsonDepth, BracketsInsideStringsDoNotCount) {
  const std::string brackets(200, '[');
  EXPECT_FALSE(jsonNestsDeeperThan("{\"note\":\"" + brackets + "\"}"));
  EXPECT_FALSE(jsonNestsDeeperThan("[\"" + brackets + "\"]"));
  // An escaped quote does not end the string, so the brackets after it are still text.
  EXPECT_FALSE(jsonNestsDeeperThan("[\"say \\\"" + brackets + "\"]"));
  // An escaped backslash does end it: the brackets after the string count.
  EXPECT_TRUE(jsonNestsDeeperThan("[\"a\\\\\"," + nestedArrays(64) + "]"));
  EXPECT_TRUE(jsonNestsDeeperThan("{\"k\\\"}\":" + nestedArrays(64) + "}"));
}

TEST(JsonDepth, TheLimitCanBeChosen) {
  EXPECT_FALSE(jsonNestsDeeperThan("[[1]]", 2));
  EXPECT_TRUE(jsonNestsDeeperThan("[[[1]]]", 2));
  EXPECT_TRUE(jsonNestsDeeperThan("{}", 0));
}

}  // namespace
}  // namespace tpv::common
