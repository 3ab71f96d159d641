#include "base/json.h"
#include "records/event_checks.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {


TEST(EventChecks, LanBatches) {
  const auto draft = test::parse_list(R"([{"kind":"draft","origin":"o"}])");
  EXPECT_TRUE(kinds_all_allowed(draft, {"draft"}));
  EXPECT_FALSE(kinds_all_allowed(draft, {"ticket-check"}));
  EXPECT_FALSE(kinds_all_allowed(draft, {}));
  EXPECT_TRUE(kinds_all_allowed({}, {}));
  EXPECT_FALSE(kinds_all_allowed(test::parse_list(R"([{"kind":"Draft"}])"), {"Draft"}));
  EXPECT_FALSE(kinds_all_allowed(test::parse_list(R"([{"kind":"draft "}])"), {"draft "}));
  EXPECT_TRUE(origins_all_equal(draft, "o"));
  EXPECT_FALSE(origins_all_equal(test::parse_list(R"([{"origin":5}])"), "5"));
  EXPECT_TRUE(origins_all_equal({}, "o"));
}

TEST(EventChecks, Tags) {
  struct Case {
    const char* tags;
    bool has_e, well_formed, d_shop;
  };
  const Case cases[] = {
      {R"([["e"]])", false, true, false},
      {R"([["e",""]])", false, true, false},
      {R"([["e","x"]])", true, true, false},
      {R"([["p","k"],["e","x"]])", true, true, false},
      {R"([])", false, true, false},
      {R"([[]])", false, false, false},
      {R"([["a","b","c","d","e","f","g","h"]])", false, true, false},
      {R"([["a","b","c","d","e","f","g","h","i"]])", false, false, false},
      {R"([["e",1]])", false, false, false},
      {R"([["d"]])", false, true, false},
      {R"([["d","shop"]])", false, true, true},
      {R"([["D","shop"]])", false, true, false},
      {R"([5,["d","shop"]])", false, false, true},
  };
  for (const Case& c : cases) {
    const Json t = test::parse(c.tags);
    EXPECT_EQ(has_tag(t, "e"), c.has_e) << c.tags;
    EXPECT_EQ(tags_well_formed(t), c.well_formed) << c.tags;
    EXPECT_EQ(has_d_tag(t, "shop"), c.d_shop) << c.tags;
  }
  Json long_tag = test::parse(R"([["x"]])");
  long_tag[0].push_back(std::string(2048, 'a'));
  EXPECT_TRUE(tags_well_formed(long_tag));
  long_tag[0][1] = std::string(2049, 'a');
  EXPECT_FALSE(tags_well_formed(long_tag));
  EXPECT_FALSE(has_d_tag(test::parse(R"([["d",1]])"), "1"));
}

TEST(EventChecks, StoredEvents) {
  auto stored = test::parse_list(R"([{"id":"1","kind":30078,"pubkey":"P","tags":[["d","x"]]},
                     {"id":"2","kind":30402,"pubkey":"P","tags":[["d","x"]]},
                     {"id":"3","kind":30078.0,"pubkey":"P","tags":[["d","x"]]},
                     {"id":"4","kind":30402,"pubkey":"Q","tags":[["d","x"]]}])");
  drop_replaced_events(stored, 30402, "P", "x");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1]["id"], "3");

  EXPECT_TRUE(event_id_known(test::parse_list(R"([{"kind":1}])"), test::parse(R"({"kind":2})")));
  EXPECT_FALSE(event_id_known(test::parse_list(R"([{"id":"a"}])"), test::parse(R"({"kind":2})")));
  EXPECT_TRUE(event_id_known(test::parse_list(R"([{"id":"b"},{"id":"a"}])"), test::parse(R"({"id":"a"})")));
  EXPECT_FALSE(event_id_known(test::parse_list(R"([{"id":1}])"), test::parse(R"({"id":1.0})")));
  // Shared held events read the same.
  std::vector<HeldEvent> held = {std::make_shared<const Json>(test::parse(R"({"id":"a","kind":30402,"pubkey":"P","tags":[["d","x"]]})"))};
  EXPECT_TRUE(event_id_known(held, test::parse(R"({"id":"a"})")));
  drop_replaced_events(held, 30402, "P", "x");
  EXPECT_TRUE(held.empty());

  const auto first = test::parse_list(R"([{"created_at":-5,"n":1},{"created_at":10,"n":2}])");
  const auto second = test::parse_list(R"([{"n":3},{"created_at":20,"n":4}])");
  const auto all = [](const Json&, const Json&) { return true; };
  const std::vector<Json> one_filter = {test::parse("{}")};
  std::vector<int> seen;
  StoredEventCursor cur;
  while (const Json* e = next_matching_event(cur, first, second, -10, one_filter, all)) seen.push_back(e->at("n"));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  StoredEventCursor from_zero;
  EXPECT_EQ(next_matching_event(from_zero, first, second, 0, one_filter, all)->at("n"), 2);
  StoredEventCursor no_filters;
  EXPECT_EQ(next_matching_event(no_filters, first, second, -10, {}, all), nullptr);

  std::vector<Subscription> subs = {{"a", {}}, {"b", {}}, {"a", {}}};
  remove_subscription(subs, "a");
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].id, "b");
}

}  // namespace
}  // namespace qs
