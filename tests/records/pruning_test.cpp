/*
 * Checks the pruning helpers with values that lie exactly on, just before and just after each
 * cutoff. Rows carry an "i" member, so after a helper has edited the vector in place, ids() shows
 * which rows stayed and in what order.
 */
#include "base/json.h"
#include "records/pruning.h"

#include <gtest/gtest.h>

#include "records/json_members.h"

namespace qs {
namespace {

std::vector<Json> rows(std::string_view text) { return json_parse(text)->get<std::vector<Json>>(); }
std::vector<int> ids(const std::vector<Json>& v) {
  std::vector<int> out;
  for (const Json& r : v) out.push_back(static_cast<int>(member_int(r, "i")));
  return out;
}

TEST(Pruning, Boundaries) {
  // The cutoff itself stays: 1000 is kept and 999 goes. "5000" goes too, because a time written as
  // text does not count as one.
  Json quotes = *json_parse(R"({"a":{"quoted_at":1000},"b":{"quoted_at":999},"c":{"quoted_at":"5000"},"d":{"quoted_at":2000}})");
  prune_quotes_before(quotes, 1000);
  EXPECT_EQ(json_write(quotes), R"({"a":{"quoted_at":1000},"d":{"quoted_at":2000}})");

  const std::pair<const char*, bool> in_flight[] = {
      {R"({"status":"sending"})", true},  {R"({"status":"sent-unknown"})", true},
      {R"({"status":"Sending"})", false}, {R"({"status":"done"})", false},
      {R"({"status":1})", false},         {"{}", false}};
  for (const auto& [entry, open] : in_flight) EXPECT_EQ(history_entry_in_flight(*json_parse(entry)), open) << entry;

  // February 2024 has 29 days, so day 30 runs over into 1 March instead of being refused.
  const int64_t march1 = yyyymmdd_day_number(20240301);
  EXPECT_EQ(yyyymmdd_day_number(20240230), march1);
  EXPECT_EQ(yyyymmdd_day_number(19700101), 0);
  // Row 0 expires on the day itself and row 2 through the same overflow. Here a text date or a
  // missing one keeps the row, the reverse of the quotes above.
  auto tickets = rows(R"([{"i":0,"until":20240301},{"i":1,"until":20240302},{"i":2,"until":20240230},{"i":3,"until":"20200101"},{"i":4}])");
  drop_expired_until(tickets, march1);
  EXPECT_EQ(ids(tickets), (std::vector<int>{1, 3, 4}));

  // 90 days are 7,776,000 seconds, so the cutoff is 1: a row at 1 goes, one at 2 stays, and one
  // without a time goes.
  auto bookings = rows(R"([{"i":0,"at":2},{"i":1,"at":1},{"i":2}])");
  prune_older_than_90_days(bookings, 7'776'001);
  EXPECT_EQ(ids(bookings), (std::vector<int>{0}));

  // An age of 86,399 seconds stays; a full day of 86,400 goes.
  std::vector<int64_t> times = {100000 - 86399, 100000 - 86400, 100000};
  prune_day_old_times(times, 100000);
  EXPECT_EQ(times, (std::vector<int64_t>{100000 - 86399, 100000}));
}

TEST(Pruning, RemovalByKey) {
  auto v = rows(R"([{"i":0,"id":"a"},{"i":1,"id":"b"},{"i":2,"id":"a"},{"i":3},{"i":4,"id":"b"},{"i":5,"id":7}])");
  remove_by_id(v, "a");
  EXPECT_EQ(ids(v), (std::vector<int>{1, 3, 4, 5}));

  // The argument is trimmed but the stored name is not, so " Guest" stays.
  auto booked = rows(R"([{"i":0,"name":"Guest"},{"i":1,"name":" Guest"},{"i":2,"name":5}])");
  remove_by_trimmed_name(booked, "  Guest");
  EXPECT_EQ(ids(booked), (std::vector<int>{1, 2}));

  auto passes = rows(R"([{"i":0,"asset":"A"},{"i":1,"asset":"a"}])");
  remove_by_asset(passes, "A");
  EXPECT_EQ(ids(passes), (std::vector<int>{1}));
  std::vector<Json> empty;
  remove_by_id(empty, "x");
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace qs
