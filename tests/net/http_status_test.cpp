#include "net/http_status.h"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

namespace qs {
namespace {

// A status is made only from its names: no number converts to one, and no
// cast or braced number compiles.
template <class S>
concept MadeFromANumber = requires {
  S{401};
};
template <class S>
concept CastFromANumber = requires {
  static_cast<S>(401);
};
static_assert(!std::is_constructible_v<HttpStatus, int> && !std::is_convertible_v<int, HttpStatus>);
static_assert(!std::is_convertible_v<HttpStatus, int>);
static_assert(!MadeFromANumber<HttpStatus> && !CastFromANumber<HttpStatus>);
static_assert(http_status_code(HttpStatus::payload_too_large) == 413);
static_assert(http_status_bodiless(HttpStatus::no_content) && !http_status_bodiless(HttpStatus::ok));
static_assert(http_status_success(HttpStatus::accepted) && !http_status_success(HttpStatus::not_modified));

// A number read off the wire becomes a status in one place, the named one of
// that number or none.
TEST(HttpStatusNames, ANumberOffTheWireIsItsNamedStatusOrNone) {
  EXPECT_EQ(http_status_from_wire(404), HttpStatus::not_found);
  EXPECT_EQ(http_status_from_wire(101), HttpStatus::switching_protocols);
  EXPECT_EQ(http_status_from_wire(503), HttpStatus::unavailable);
  EXPECT_EQ(http_status_from_wire(206), HttpStatus::partial_content);
  for (long unnamed : {0L, 201L, 418L, 599L, -404L, 100404L}) EXPECT_EQ(http_status_from_wire(unnamed), std::nullopt);
}

// A test's failure shows a status by its name.
TEST(HttpStatusNames, PrintedByName) {
  EXPECT_EQ(::testing::PrintToString(HttpStatus::not_found), "not_found (404)");
  EXPECT_EQ(::testing::PrintToString(HttpStatus::too_many_requests), "too_many_requests (429)");
  EXPECT_EQ(http_status_name(HttpStatus::header_fields_too_large), "header_fields_too_large");
}

}  // namespace
}  // namespace qs
