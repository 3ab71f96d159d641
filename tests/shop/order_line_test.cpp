#include <gtest/gtest.h>

#include "base/json.h"
#include "shop/order_line.h"
#include "support/json_text.h"

namespace qs::shop {
namespace {

using test::parse;

// Kept orders hold their lines as the intake wrote them, the pending sale
// with each line's menu price beside it; a reader of kept lines (tickets,
// group buys) gets the same typed lines from either.
TEST(OrderLines, KeptLinesReadBackAsWritten) {
  struct Case {
    const char* what;
    const char* items;
    const char* lines;  // the typed lines, written again
  } cases[] = {
      {"as the intake wrote them", R"([{"name":"라떼","options":["oat"],"note":"hot","qty":2},{"name":"빵","qty":1}])",
       R"([{"name":"라떼","options":["oat"],"note":"hot","qty":2},{"name":"빵","qty":1}])"},
      {"the pending sale's priced lines", R"([{"name":"라떼","qty":2,"price":4500}])", R"([{"name":"라떼","qty":2}])"},
      {"a line without its quantity is one", R"([{"name":"빵"}])", R"([{"name":"빵","qty":1}])"},
      {"what is not a line is passed over",
       R"([{"qty":1},{"name":5,"qty":1},{"name":"빵","qty":-1},{"name":"빵","qty":1.5},"빵",null,{"name":"떡","qty":3}])",
       R"([{"name":"떡","qty":3}])"},
      {"not a list", R"({"name":"빵","qty":1})", "[]"},
      {"nothing kept", "null", "[]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_write(order_lines_json(stored_order_lines(parse(c.items)))), c.lines) << c.what;
}

}  // namespace
}  // namespace qs::shop
