/*
 * Checks the rules for reading event tags, for deciding whether one event replaces another or is
 * already known, and for dropping subscriptions. Events are built from JSON text, so number kinds
 * and missing members reach the checks exactly as written. The d value tested in the first test is
 * also what decides replacement in the second.
 */
#include "base/json.h"
#include "records/event_checks.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

// An e tag counts only with a non-empty text after the name, in whichever tag it stands.
// Well-formed means that every tag is an array of one to eight texts; an empty tag list passes, an
// empty tag does not. The first d tag alone decides the d value, so ["d"] ahead of ["d","shop"]
// hides the shop, while the stray 5 is skipped.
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
      {R"([["d","other"],["d","shop"]])", false, true, false},
      {R"([["d"],["d","shop"]])", false, true, false},
  };
  for (const Case& c : cases) {
    const Json t = test::parse(c.tags);
    EXPECT_EQ(has_tag(t, "e"), c.has_e) << c.tags;
    EXPECT_EQ(tags_well_formed(t), c.well_formed) << c.tags;
    // A missing d value is an empty optional, which compares unequal to the text.
    EXPECT_EQ(event_d_tag(t) == "shop", c.d_shop) << c.tags;
  }
  Json long_tag = test::parse(R"([["x"]])");
  long_tag[0].push_back(std::string(2048, 'a'));
  EXPECT_TRUE(tags_well_formed(long_tag));
  // 2048 bytes is the longest text allowed in a tag; one more byte fails the whole list.
  long_tag[0][1] = std::string(2049, 'a');
  EXPECT_FALSE(tags_well_formed(long_tag));
  EXPECT_EQ(event_d_tag(test::parse(R"([["d",1]])")), std::nullopt);
}

TEST(EventChecks, StoredEvents) {
  // An older event of the same kind, author and d value gives way; a kind
  // written as a float is no such integer.
  const std::pair<const char*, bool> stored[] = {
      {R"({"kind":30078,"pubkey":"P","tags":[["d","x"]]})", false},
      {R"({"kind":30402,"pubkey":"P","tags":[["d","x"]]})", true},
      {R"({"kind":30402.0,"pubkey":"P","tags":[["d","x"]]})", false},
      {R"({"kind":30402,"pubkey":"Q","tags":[["d","x"]]})", false},
      {R"({"kind":30402,"pubkey":"P","tags":[["d","y"]]})", false},
      {R"({"kind":30402,"pubkey":"P"})", false},
      {R"({"kind":30402,"pubkey":"P","tags":[["d","y"],["d","x"]]})", false},
      {R"({"kind":30402,"pubkey":"P","tags":[["d","x"],["d","y"]]})", true},
  };
  // The d value again comes from the first d tag: x then y matches "x", y then x does not.
  for (const auto& [event, replaced] : stored)
    EXPECT_EQ(same_replaceable(test::parse(event), 30402, "P", "x"), replaced) << event;

  // Two events that both lack an id count as the same one, although their kinds differ.
  EXPECT_TRUE(event_id_known(test::parse_list(R"([{"kind":1}])"), test::parse(R"({"kind":2})")));
  EXPECT_FALSE(event_id_known(test::parse_list(R"([{"id":"a"}])"), test::parse(R"({"kind":2})")));
  EXPECT_TRUE(event_id_known(test::parse_list(R"([{"id":"b"},{"id":"a"}])"), test::parse(R"({"id":"a"})")));
  // Ids compare as JSON values, where the integer 1 and the float 1.0 are different.
  EXPECT_FALSE(event_id_known(test::parse_list(R"([{"id":1}])"), test::parse(R"({"id":1.0})")));
  // Shared held events read the same.
  std::vector<HeldEvent> held = {std::make_shared<const Json>(test::parse(R"({"id":"a","kind":30402,"pubkey":"P","tags":[["d","x"]]})"))};
  EXPECT_TRUE(event_id_known(held, test::parse(R"({"id":"a"})")));

  // Every subscription with the id goes, not just the first, and the others stay.
  std::vector<Subscription> subs = {{"a", {}}, {"b", {}}, {"a", {}}};
  remove_subscription(subs, "a");
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].id, "b");
}

}  // namespace
}  // namespace qs
