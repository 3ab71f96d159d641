#pragma once
// A data home of its own for each group-buy test, and a small menu.
#include <optional>

#include "support/data_home_test.h"

namespace qs::groupbuy::test {

using qs::test::parse;

class GroupBuyHome : public qs::test::DataHomeTest {
 protected:
  void put_book(std::string_view text) const { put("groupbuy.json", std::string(text)); }
  std::string book_text() const { return content("groupbuy.json"); }
  Json book() const { return parse(book_text()); }
};

// Deadline 2026-10-25, pickup 2026-11-05.
inline Json group_item(std::string_view name, std::optional<int64_t> stock, int64_t min = 1) {
  Json item = {{"name", name}, {"price", 1000}, {"group", {{"pickup", "2026-11-05"}, {"deadline", "2026-10-25"}, {"min", min}}}};
  if (stock) item["stock"] = *stock;
  return item;
}

inline constexpr int64_t kDeadline = 20261025;
inline constexpr int64_t kNow = 1'790'000'000;

}  // namespace qs::groupbuy::test
