// The mini window's feed: which alert a batch's notice is about and what it
// says, in both languages, with amounts shown or hidden.
#include <gtest/gtest.h>

#include <vector>

#include "display/feed_entries.h"

namespace qs::display {
namespace {

// The parameter order differs from Alert's own: shop comes before asset because more cases need
// it. The fourth member is 0 throughout.
Alert alert(NoticeKind kind, std::optional<double> amount = std::nullopt, bool shop = false,
            std::optional<std::string> asset = std::nullopt) {
  return Alert{kind, amount, std::move(asset), 0, shop};
}

// The result points into the list passed in, so the addresses are compared, and the list must
// outlive it. The given entry is part of the result, at its own place in the list: asking with the
// third alert gives the first, third and fifth.
TEST(MiniFeedEntries, SameKindInListOrderWithTheGivenEntry) {
  const std::vector<Alert> events = {
      alert(NoticeKind::deposit_seen, 1.5),
      alert(NoticeKind::node_down),
      alert(NoticeKind::deposit_seen, 2.0, true, "TOKEN"),
      alert(NoticeKind::deposit_confirmed, 1.5),
      alert(NoticeKind::deposit_seen),
  };
  const auto seen = entries_of_same_kind(events, events[2]);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], &events[0]);
  EXPECT_EQ(seen[1], &events[2]);
  EXPECT_EQ(seen[2], &events[4]);

  // Only the kind counts: amount, asset and sale flag are not compared.
  const auto down = entries_of_same_kind(events, events[1]);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0], &events[1]);
}

// The highest ranked kind leads, and the first alert wins between equals. The sale title needs
// every payment of that kind to be a sale, so one sale out of two gets the plain title. Alerts of
// the leading kind are summed up in the body, as in "1.5 RVN and 1 more", and the rest are counted
// in brackets: three alerts led by one confirmed payment give 2 others.
TEST(MiniFeedNotice, LeadTitleBodyAndCount) {
  using K = NoticeKind;
  struct Case {
    const char* name;
    std::vector<Alert> batch;
    bool masked;
    // A locale starting with en gives English and the rest Korean, so en-GB is English while "e"
    // and the empty text are Korean.
    const char* locale;
    K kind;
    const char* title;
    const char* body;
  } cases[] = {
      {"the confirmed payment leads a mixed batch",
       {alert(K::deposit_seen, 2.5, true), alert(K::order, std::nullopt, true), alert(K::deposit_confirmed, 1)},
       false, "ko", K::deposit_confirmed, "입금 확인됨", "1 RVN (다른 소식 2건)"},
      {"three sale payments, amounts hidden",
       {alert(K::deposit_seen, 1, true), alert(K::deposit_seen, 2, true), alert(K::deposit_seen, 3, true)}, true,
       "en", K::deposit_seen, "Sale payment incoming", "You have 3 incoming payments."},
      {"one of two a sale: the plain title", {alert(K::deposit_seen, 1.5, true), alert(K::deposit_seen, 2)}, false,
       "en-GB", K::deposit_seen, "Incoming payment", "1.5 RVN and 1 more"},
      {"equal ranks: the first one", {alert(K::node_disconnected), alert(K::node_down)}, false, "en",
       K::node_disconnected, "Disconnected from network",
       "Do not trust unconfirmed payments until it reconnects. (+1 other)"},
      {"an asset payment names the asset", {alert(K::deposit_seen, 10, false, "CAFE/COFFEE")}, false, "ko",
       K::deposit_seen, "입금 감지", "10 CAFE/COFFEE"},
      {"two payments in Korean", {alert(K::deposit_seen, 1234.5), alert(K::deposit_seen, 1)}, false, "ko",
       K::deposit_seen, "입금 감지", "1,234.5 RVN 외 1건"},
      {"a drop outranks the node", {alert(K::node_down), alert(K::deposit_dropped, 3)}, true, "ko",
       K::deposit_dropped, "입금이 취소됐을 수 있어요", "큰 화면에서 확인해 주세요. (다른 소식 1건)"},
      {"orders are counted, never masked",
       {alert(K::order, std::nullopt, true), alert(K::order, std::nullopt, true)}, true, "en", K::order, "New order",
       "Customers placed 2 orders."},
      {"one order in Korean", {alert(K::order, std::nullopt, true)}, false, "", K::order, "새 주문",
       "손님 주문이 들어왔어요."},
      {"a lone e is Korean", {alert(K::deposit_confirmed, 1), alert(K::deposit_confirmed, 2)}, true, "e",
       K::deposit_confirmed, "입금 확인됨", "입금 2건이 확인됐어요."},
      {"recovered only when nothing else", {alert(K::node_recovered), alert(K::awake_lost)}, false, "ko",
       K::awake_lost, "컴퓨터가 잠들 수 있어요", "잠들면 밤사이 입금 확인이 멈춰요. (다른 소식 1건)"},
      {"stalled in English", {alert(K::node_stalled)}, false, "en", K::node_stalled, "Sync has stalled",
       "No new block for over 15 minutes."},
  };
  for (const Case& c : cases) {
    const auto n = mini_feed_notice(c.batch, c.masked, c.locale);
    // Stops the whole table when a notice is missing, since the lines below read through the
    // optional.
    ASSERT_TRUE(n.has_value()) << c.name;
    EXPECT_EQ(n->kind, c.kind) << c.name;
    EXPECT_EQ(n->title, c.title) << c.name;
    EXPECT_EQ(n->body, c.body) << c.name;
    // Counts the whole batch, not just the leading kind: the mixed batch gives 3 although one
    // payment is confirmed.
    EXPECT_EQ(n->count, c.batch.size()) << c.name;
  }
  // With no alerts there is nothing to lead, so no notice comes back at all, not one with a count
  // of 0.
  EXPECT_FALSE(mini_feed_notice({}, false, "ko").has_value());
}

}  // namespace
}  // namespace qs::display
