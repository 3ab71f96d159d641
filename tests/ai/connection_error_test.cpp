/*
 * Checks that an HTTP status or a bare failure kind turns into the expected short JSON form, with
 * the status written only where there is one.
 */
#include <gtest/gtest.h>

#include "ai/connection_error.h"
#include "base/json.h"
#include "support/answer_json.h"

namespace qs::ai {
namespace {

// The rows sit at the edges of the ranges: 599 is still a server error but 600 is not, and 404
// counts as http although 400, 401 and 403 are rejected.
TEST(ConnectionError, StatusKindsAndWrittenForm) {
  struct Case {
    uint16_t status;
    const char* written;
  };
  const Case cases[] = {
      {400, R"({"kind":"rejected","status":400})"}, {401, R"({"kind":"rejected","status":401})"},
      {403, R"({"kind":"rejected","status":403})"}, {404, R"({"kind":"http","status":404})"},
      {429, R"({"kind":"quota","status":429})"},    {500, R"({"kind":"server","status":500})"},
      {599, R"({"kind":"server","status":599})"},   {600, R"({"kind":"http","status":600})"},
      {302, R"({"kind":"http","status":302})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_write(test::answer_json(connection_error_answer(connection_error_from_status(c.status)))),
              c.written);

  using K = ConnectionError::Kind;
  // The expected kind comes from the code's own name function, so the literal check after the loop
  // pins one spelling independently.
  for (K kind : {K::storage, K::format, K::setup, K::timeout, K::network})
    EXPECT_EQ(json_write(test::answer_json(connection_error_answer(ConnectionError{kind, std::nullopt}))),
              std::string(R"({"kind":")") + connection_error_kind_text(kind) + "\"}");
  EXPECT_EQ(json_write(test::answer_json(connection_error_answer(ConnectionError{K::timeout, std::nullopt}))),
            R"({"kind":"timeout"})");
}

}  // namespace
}  // namespace qs::ai
