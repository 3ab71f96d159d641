#include "base/json.h"
#include "records/event_checks.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

Json J(std::string_view text) { return *json_parse(text); }
std::vector<Json> L(std::string_view text) { return J(text).get<std::vector<Json>>(); }

TEST(EventChecks, LanBatches) {
  const auto draft = L(R"([{"kind":"draft","origin":"o"}])");
  EXPECT_TRUE(kinds_all_allowed(draft, {"draft"}));
  EXPECT_FALSE(kinds_all_allowed(draft, {"ticket-check"}));
  EXPECT_FALSE(kinds_all_allowed(draft, {}));
  EXPECT_TRUE(kinds_all_allowed({}, {}));
  EXPECT_FALSE(kinds_all_allowed(L(R"([{"kind":"Draft"}])"), {"Draft"}));
  EXPECT_FALSE(kinds_all_allowed(L(R"([{"kind":"draft "}])"), {"draft "}));
  EXPECT_TRUE(origins_all_equal(draft, "o"));
  EXPECT_FALSE(origins_all_equal(L(R"([{"origin":5}])"), "5"));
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
    const Json t = J(c.tags);
    EXPECT_EQ(has_tag(t, "e"), c.has_e) << c.tags;
    EXPECT_EQ(tags_well_formed(t), c.well_formed) << c.tags;
    EXPECT_EQ(has_d_tag(t, "shop"), c.d_shop) << c.tags;
  }
  Json long_tag = J(R"([["x"]])");
  long_tag[0].push_back(std::string(2048, 'a'));
  EXPECT_TRUE(tags_well_formed(long_tag));
  long_tag[0][1] = std::string(2049, 'a');
  EXPECT_FALSE(tags_well_formed(long_tag));
  EXPECT_FALSE(has_d_tag(J(R"([["d",1]])"), "1"));
}

TEST(EventChecks, StoredEvents) {
  auto stored = L(R"([{"id":"1","kind":30078,"pubkey":"P","tags":[["d","x"]]},
                     {"id":"2","kind":30402,"pubkey":"P","tags":[["d","x"]]},
                     {"id":"3","kind":30078.0,"pubkey":"P","tags":[["d","x"]]},
                     {"id":"4","kind":30402,"pubkey":"Q","tags":[["d","x"]]}])");
  drop_replaced_events(stored, 30402, "P", "x");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1]["id"], "3");

  EXPECT_TRUE(event_id_known(L(R"([{"kind":1}])"), {}, J(R"({"kind":2})")));
  EXPECT_FALSE(event_id_known(L(R"([{"id":"a"}])"), {}, J(R"({"kind":2})")));
  EXPECT_TRUE(event_id_known({}, L(R"([{"id":"a"}])"), J(R"({"id":"a"})")));
  EXPECT_FALSE(event_id_known(L(R"([{"id":1}])"), {}, J(R"({"id":1.0})")));

  const auto first = L(R"([{"created_at":-5,"n":1},{"created_at":10,"n":2}])");
  const auto second = L(R"([{"n":3},{"created_at":20,"n":4}])");
  const auto all = [](const Json&, const Json&) { return true; };
  const std::vector<Json> one_filter = {J("{}")};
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
