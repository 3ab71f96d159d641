/*
 * Checks how a file record sent as JSON becomes an Incoming. read_value accepts an object with
 * name and bytes, or an array holding the two in that order, and otherwise returns a message that
 * is compared word for word.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipfs/upload_records.h"

namespace qs::ipfs {
namespace {

Json parse(const std::string& text) { return *read_text<Json>(text); }

TEST(IncomingFiles, Forms) {
  // 0 and 255 are the two ends of the accepted range for a byte.
  auto f = read_value<Incoming>(parse(R"({"name":"a.png","bytes":[0,255]})"));
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(f->bytes, (std::vector<uint8_t>{0, 255}));
  auto arr = read_value<Incoming>(parse(R"(["b.txt",[104,105]])"));
  ASSERT_TRUE(arr.ok()) << arr.message();
  EXPECT_EQ(arr->name, "b.txt");
  EXPECT_EQ(arr->bytes, (std::vector<uint8_t>{'h', 'i'}));
  auto empty = read_value<Incoming>(parse(R"({"name":"","bytes":[]})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->bytes.empty());
}

TEST(IncomingFiles, Refusals) {
  struct Case {
    std::string json;
    std::string error;
  };
  // Bytes must be whole numbers in a list: 1.0 is refused for its type and a base64 string is not
  // decoded. Arrays that are too short and too long have different messages.
  const std::vector<Case> cases = {
      {R"({"name":"a","bytes":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"name":"a","bytes":[-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"name":"a","bytes":[1.0]})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"name":"a","bytes":"aGk="})", "invalid type: string \"aGk=\", expected a sequence"},
      {R"({"bytes":[]})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `bytes`"},
      {R"(["a"])", "invalid length 1, expected struct Incoming with 2 elements"},
      {R"(["a",[],1])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = read_value<Incoming>(parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.message(), c.error) << c.json;
  }
  // One bad record fails the entire list, with the same message as a single record and no
  // position.
  auto list = read_value<std::vector<Incoming>>(parse(R"([["a",[1]],["b",[300]]])"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.message(), "invalid value: integer `300`, expected u8");
}

}  // namespace
}  // namespace qs::ipfs
