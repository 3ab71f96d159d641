// The desk's replies kept until a relay took them, and the record of a paid
// request: what marking does to each kind of reply, and what a second
// record of the same payment keeps.
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/files.h"
#include "link_fixture.h"
#include "support/file_text.h"
#include "wallet_link/link_outbox.h"

namespace qs::wallet_link::test {
namespace {

using LinkOutbox = LinkSuite;

Json signed_by(const SecretKey& key, const char* type, Json body) { return *sign_link_message(type, body, key); }

TEST_F(LinkOutbox, MarkingRemovesSeenAndRevokeAndKeepsResults) {
  put_link(1'000);
  WalletLinkState s = state();
  const Json seen = signed_by(desk_, "seen", Json{{"v", 1}, {"id", "a"}});
  const Json result = signed_by(desk_, "result", Json{{"v", 1}, {"id", "b"}, {"refused", "refused"}});
  const Json revoke = signed_by(desk_, "revoke", Json{{"v", 1}, {"linkId", link_id_}, {"at", 5}});
  for (const char* id : {"a", "b", "c"}) {
    Req r;
    r.link_id = link_id_;
    r.status = "pending";
    s.requests[id] = r;
  }
  s.requests["a"].seen_out = seen;
  s.requests["b"].result = result;
  s.requests["c"].seen_out = signed_by(desk_, "seen", Json{{"v", 1}, {"id", "c"}});
  s.links[0].revoke_out = revoke;
  ASSERT_TRUE(save_wallet_link_state(link_home(), s).ok());
  // "c"'s message changed after it was queued: not the one that went out.
  const Json stale = signed_by(desk_, "seen", Json{{"v", 1}, {"id", "c"}, {"at", 1}});
  ASSERT_TRUE(mark_link_messages_published(link_home(), {{"seen", seen}, {"result", result}, {"revoke", revoke},
                                                         {"seen", stale}, {"other", seen}})
                  .ok());
  const WalletLinkState after = state();
  EXPECT_FALSE(after.requests.at("a").seen_out);
  EXPECT_EQ(after.requests.at("b").result, result);
  EXPECT_TRUE(after.requests.at("b").result_published);
  EXPECT_TRUE(after.requests.at("c").seen_out);
  EXPECT_FALSE(after.links[0].revoke_out);
  // An empty batch reads and writes nothing, even over a damaged file.
  std::ofstream(wallet_link_state_path(link_home())) << "{broken";
  EXPECT_TRUE(mark_link_messages_published(link_home(), {}).ok());
  EXPECT_EQ(file_text(wallet_link_state_path(link_home())), "{broken");
  EXPECT_EQ(mark_link_messages_published(link_home(), {{"seen", seen}}).message(), kStateDamaged);
}

TEST_F(LinkOutbox, RecordingAPaymentTwice) {
  put_link(1'000);
  WalletLinkState s = state();
  Req r;
  r.link_id = link_id_;
  r.status = "sending";
  r.sats = std::numeric_limits<uint64_t>::max() - 5;
  r.fee = 10;
  s.requests["paid"] = r;
  r.link_id = std::string(64, 'e');  // a link this desk does not have
  s.requests["orphan"] = r;
  ASSERT_TRUE(save_wallet_link_state(link_home(), s).ok());
  const std::string first(64, '1'), second(64, '2');

  auto one = record_spend_result(link_home(), desk_, "paid", first, 100);
  ASSERT_TRUE(one.ok()) << one.message();
  EXPECT_EQ(one->phone_key, phone_pub_);
  EXPECT_EQ(one->result["body"], (Json{{"v", 1}, {"linkId", link_id_}, {"id", "paid"}, {"txid", first}}));
  EXPECT_TRUE(verify_link_message("result", one->result, desk_pub_));
  ASSERT_TRUE(mark_link_messages_published(link_home(), {{"result", one->result}}).ok());
  EXPECT_EQ(state().spends.at("paid").sats, std::numeric_limits<uint64_t>::max()) << "amount and fee saturate";

  // The same txid again: the result, its published mark and the spend stay.
  auto again = record_spend_result(link_home(), desk_, "paid", first, 200);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->result, one->result);
  EXPECT_TRUE(state().requests.at("paid").result_published);
  EXPECT_EQ(state().spends.at("paid").at, 100);
  // Another txid: a new result, not yet published; the spend keeps its
  // first time.
  auto other = record_spend_result(link_home(), desk_, "paid", second, 300);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->result["body"]["txid"], second);
  const WalletLinkState now = state();
  EXPECT_EQ(now.requests.at("paid").status, "sent");
  EXPECT_EQ(now.requests.at("paid").txid, second);
  EXPECT_FALSE(now.requests.at("paid").result_published);
  EXPECT_EQ(now.spends.at("paid").at, 100);

  EXPECT_EQ(record_spend_result(link_home(), desk_, "none", first, 1).message(), "요청 기록이 없어요.");
  EXPECT_EQ(record_spend_result(link_home(), desk_, "orphan", first, 1).message(), "연결 기록이 없어요.");
  EXPECT_EQ(state().requests.at("orphan").status, "sending") << "nothing saved";
  EXPECT_FALSE(state().spends.contains("orphan"));
}

}  // namespace
}  // namespace qs::wallet_link::test
