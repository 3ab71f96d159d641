#include "records/orderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "records/json_members.h"
#include "support/json_text.h"

namespace qs {
namespace {


std::vector<Json> rows_of(std::string_view array_text) {
  Json a = test::parse(array_text);
  return a.get<std::vector<Json>>();
}

// Each row carries its input position as `i`; the result is the positions
// in sorted order.
std::vector<int> order(const std::function<void(std::span<Json>)>& sort, std::string_view array_text) {
  std::vector<Json> rows = rows_of(array_text);
  sort(rows);
  std::vector<int> out;
  for (const Json& r : rows) out.push_back(static_cast<int>(member_int(r, "i")));
  return out;
}

TEST(RecordOrderings, IntegerKeysCountOddValuesAsZeroAndStayStable) {
  // 5, missing, -3, text "7", 2.0
  const char* rows =
      R"([{"i":0,"created_at":5},{"i":1},{"i":2,"created_at":-3},{"i":3,"created_at":"7"},{"i":4,"created_at":2.0}])";
  EXPECT_EQ(order(sort_by_created_at, rows), (std::vector<int>{0, 1, 3, 4, 2}));
  // 2.5 counts as 0, not 2; above 2^63-1 counts as 0.
  EXPECT_EQ(order(sort_by_created_at,
                  R"([{"i":0,"created_at":18446744073709551615},{"i":1,"created_at":1},{"i":2,"created_at":2.5}])"),
            (std::vector<int>{1, 0, 2}));
  // Oldest first: negatives, then the zeros in input order, then positives.
  EXPECT_EQ(order(sort_by_at_asc, R"([{"i":0,"at":4},{"i":1},{"i":2,"at":-1},{"i":3,"at":null},{"i":4,"at":0}])"),
            (std::vector<int>{2, 1, 3, 4, 0}));
}

TEST(RecordOrderings, EqualKeysKeepInputOrderInBothDirections) {
  const char* rows = R"([{"i":0,"created_at":7,"at":7},{"i":1,"created_at":7,"at":7},{"i":2,"created_at":9,"at":9}])";
  EXPECT_EQ(order(sort_by_created_at, rows), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(order(sort_by_at_asc, rows), (std::vector<int>{0, 1, 2}));
  const char* reversed = R"([{"i":1,"created_at":7,"at":7},{"i":0,"created_at":7,"at":7}])";
  EXPECT_EQ(order(sort_by_created_at, reversed), (std::vector<int>{1, 0}));
  EXPECT_EQ(order(sort_by_at_asc, reversed), (std::vector<int>{1, 0}));
}

TEST(RecordOrderings, EachNamedOrderingReadsItsKey) {
  struct Case {
    const char* name;
    std::function<void(std::span<Json>)> sort;
    const char* rows;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"amount",
       sort_by_amount,
       R"([{"i":0,"amount":"3"},{"i":1,"amount":2},{"i":2,"amount":2.0},{"i":3,"amount":2.5}])",
       {3, 1, 2, 0}},
      {"asset_name",
       sort_by_asset_name,
       R"([{"i":0,"asset":"alpha"},{"i":1,"asset":"ZETA"},{"i":2,"asset":"A"},{"i":3}])",
       {3, 2, 1, 0}},
      {"starts_asc",
       sort_by_starts_asc,
       R"([{"i":0,"starts":"10:00"},{"i":1,"starts":9},{"i":2,"starts":"09:00"}])",
       {1, 2, 0}},
      // "9" > "10" by bytes; a missing day is the empty text and goes last.
      {"day_desc", sort_by_day_desc, R"([{"i":0},{"i":1,"day":"10"},{"i":2,"day":"9"}])", {2, 1, 0}},
      // Non-texts first in input order, then the empty text, then A to Z.
      {"name",
       sort_by_name,
       R"([{"i":0,"name":"b"},{"i":1},{"i":2,"name":"a"},{"i":3,"name":7},{"i":4,"name":""}])",
       {1, 3, 4, 2, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(order(c.sort, c.rows), c.want) << c.name;
}

TEST(RecordOrderings, BackupCandidates) {
  struct Case {
    const char* rows;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      // at 0 precedes no at; -5 and 1.5 count as no time; u64 max is the largest time.
      {R"([{"i":0},{"i":1,"at":-5},{"i":2,"at":0},{"i":3,"at":1.5},{"i":4,"at":18446744073709551615}])", {4, 2, 0, 1, 3}},
      // Untimed: own kind first whatever the path, then complete.
      {R"([{"i":0,"scheme":"x","path":"a"},{"i":1,"scheme":"app","path":"z"}])", {1, 0}},
      {R"([{"i":0,"scheme":"Quillstone","verification":"complete"},{"i":1,"scheme":"quillstone"}])", {1, 0}},
      {R"([{"i":0,"at":3,"verification":"legacy"},{"i":1,"at":3,"verification":"complete"}])", {1, 0}},
      // Paths compare in their escaped JSON form: a\" (92) after a# (35).
      {R"([{"i":0,"path":"a\""},{"i":1,"path":"a#"}])", {1, 0}},
      // A missing path is null; a number path by its text.
      {R"([{"i":0},{"i":1,"path":5},{"i":2,"path":"x"}])", {2, 1, 0}},
      {R"([{"i":0,"path":"p"},{"i":1,"path":"p"}])", {0, 1}},
  };
  const auto candidates = [](std::span<Json> rows) {
    std::stable_sort(rows.begin(), rows.end(), compare_backup_candidates);
  };
  for (const Case& c : cases) EXPECT_EQ(order(candidates, c.rows), c.want) << c.rows;
}

TEST(RecordOrderings, BackupCandidateFlagsAreIndependent) {
  const BackupCandidateFlags f = backup_candidate_flags(test::parse(R"({"scheme":"other","verification":"complete"})"));
  EXPECT_FALSE(f.own);
  EXPECT_TRUE(f.complete);
  const BackupCandidateFlags g = backup_candidate_flags(test::parse(R"({"scheme":"quillstone"})"));
  EXPECT_TRUE(g.own);
  EXPECT_FALSE(g.complete);
  EXPECT_FALSE(backup_candidate_flags(test::parse("[1]")).own);
}

TEST(RecordOrderings, ShortListsAndNonObjectRows) {
  std::vector<Json> none;
  sort_by_created_at(none);
  EXPECT_TRUE(none.empty());
  std::vector<Json> mixed = rows_of(R"([5,{"created_at":1},"x"])");
  sort_by_created_at(mixed);
  EXPECT_EQ(json_write(Json(mixed)), R"([{"created_at":1},5,"x"])");
  // A held JSON array sorts in place.
  Json arr = test::parse(R"([{"created_at":1},{"created_at":2}])");
  sort_by_created_at(arr.get_ref<Json::array_t&>());
  EXPECT_EQ(json_write(arr), R"([{"created_at":2},{"created_at":1}])");
}

}  // namespace
}  // namespace qs
