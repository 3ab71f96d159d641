/*
 * Checks how a custom provider's settings are read from an object or a positional array, and the
 * exact error text for input that does not fit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/custom_provider.h"

namespace qs::ai {
namespace {

// The result is dereferenced unchecked, so callers must pass valid JSON.
Json parse(const std::string& text) { return *read_text<Json>(text); }

TEST(CustomProvider, Forms) {
  auto c = read_value<DeviceCustomConfig>(
      parse(R"({"label":"집 서버","base_url":"http://10.0.0.2:8000/v1","model":"m","extra":1})"));
  ASSERT_TRUE(c.ok()) << c.message();
  EXPECT_EQ(c->label, "집 서버");
  EXPECT_EQ(c->base_url, "http://10.0.0.2:8000/v1");
  // Array elements fill label, base_url and model in that order. Reading does not check the
  // address or refuse empty strings.
  auto arr = read_value<DeviceCustomConfig>(parse(R"(["","not a url",""])"));
  ASSERT_TRUE(arr.ok()) << arr.message();
  EXPECT_EQ(arr->base_url, "not a url");

  struct Case {
    std::string json;
    std::string error;
  };
  // An unknown object member is ignored above, but a fourth array element is an error.
  const std::vector<Case> cases = {
      {R"({"label":"l","base_url":"u"})", "missing field `model`"},
      {R"({"base_url":"u"})", "missing field `label`"},
      {R"({"label":"l","base_url":null,"model":"m"})", "invalid type: null, expected a string"},
      {R"(["l","u","m","x"])", "invalid length 4, expected fewer elements in array"},
      {R"(["l","u"])", "invalid length 2, expected struct DeviceCustomConfig with 3 elements"},
      {R"("l")", "invalid type: string \"l\", expected struct DeviceCustomConfig"},
  };
  for (const auto& k : cases) {
    auto r = read_value<DeviceCustomConfig>(parse(k.json));
    ASSERT_FALSE(r.ok()) << k.json;
    EXPECT_EQ(r.message(), k.error) << k.json;
  }
}

}  // namespace
}  // namespace qs::ai
