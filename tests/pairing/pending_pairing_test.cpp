/*
 * Takes the desk side of pairing from a shown offer to a paired phone, passing explicit
 * millisecond times on one DeskPairingState, so nothing waits on a real clock. A test starts an
 * offer, lets hello_from play the phone that read it, then approves or sweeps. The order matters:
 * approval needs a held hello, and a hello needs the current offer, whose secret seals it. The
 * hello and request limits are tried at the last accepted millisecond and one past it.
 */
#include "pairing/pending_pairing.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "pairing/desk_host.h"
#include "pairing/offer_keys.h"
#include "pairing/peer_sealing.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {
namespace {

// The odd 700 ms show that an offer's end is cut to a whole second: it is 1'700'000'120'000, not
// kAt + 120'000.
constexpr int64_t kAt = 1'700'000'000'700;  // 700 ms into a second

// GoogleTest builds a new fixture for each test, so keys, offers, peers and retired rooms do not
// carry over.
struct PendingLife : ::testing::Test {
  PendingLife() { state.keys = *create_device_keys(); }

  // A phone's hello held on the current offer (the offer's secret read
  // back out of its QR text, as the phone does).
  void hello_from(const std::string& offer_text, const SecretKey& sign_sk, int64_t at) {
    // The 32 hex digits after the three characters "&c=" decode to the 16 bytes of the secret.
    const auto c = offer_text.find("&c=");
    const auto secret_bytes = hex_decode(offer_text.substr(c + 3, 32));
    Secret<16> secret(FixedView<16>(secret_bytes->data(), 16));
    const std::string sign = lower_hex_of(*schnorr_pubkey(sign_sk.view()));
    // phone_dh is new on each call and its secret half is dropped, so a phone that says hello
    // twice is the same only by phone_sign.
    const Json hello{{"v", 1},        {"t", "hello"}, {"phone_sign", sign}, {"phone_dh", lower_hex_of(x25519_public(random_secret<32>().view()))},
                     {"name", "폰"},   {"want", Json::array()}, {"ts", at}};
    const Json ev = channel_event_json(*seal_channel_event(pairing_hello_keys(secret.view()), {sign, sign_sk}, hello, at));
    handle_phone_channel_event(state, ev, at);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(state.pending->hello);
  }

  static SecretKey phone_key() {
    SecretKey k;
    // Random bytes can fall outside the range of valid private keys, so draw until one passes.
    do k = random_secret<32>();
    while (!ec_seckey_valid(k));
    return k;
  }

  const Json perms{{"view", true}, {"request", false}, {"money", "desktop"}, {"daily_limit_rvn", 0}};
  DeskPairingState state;
};

TEST_F(PendingLife, OfferExpiresAtTheWholeSecondPlus120AndAReplacedRoomStaysRetired) {
  auto first = start_pending_pairing(state, "Nord", std::nullopt, {}, kAt);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->expires_secs, 1'700'000'120);
  EXPECT_EQ(state.pending->qr_live_until, 1'700'000'120'000);
  const std::string first_room = state.pending->room;
  auto second = start_pending_pairing(state, "Nord", std::nullopt, {}, kAt + 1000);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second->text, first->text);
  EXPECT_NE(state.pending->room, first_room);
  int first_retired = 0;
  for (const auto& r : state.retired_rooms) first_retired += r.first == first_room;
  EXPECT_GE(first_retired, 1);
  // A name the offer cannot carry leaves no offer at all.
  EXPECT_EQ(start_pending_pairing(state, std::string(41, 'n'), std::nullopt, {}, kAt).message(), "qr_invalid");
  // The second offer was pending until this call, so a failed start drops the earlier offer too.
  EXPECT_FALSE(state.pending);
}

TEST_F(PendingLife, ApprovalWindowAndPairingAgain) {
  EXPECT_EQ(approve_pending_pairing(state, perms, "Nord", std::nullopt, {}, kAt).message(), "no_pending");
  auto offer = start_pending_pairing(state, "Nord", std::nullopt, {}, kAt);
  // An offer that no phone has answered is refused just as no offer is.
  EXPECT_EQ(approve_pending_pairing(state, perms, "Nord", std::nullopt, {}, kAt).message(), "no_pending");
  const SecretKey phone = phone_key();
  hello_from(offer->text, phone, kAt + 1000);
  // The 300'000 ms count from the hello, not from the QR, which ended 181'700 ms before the
  // approval that succeeds below. The late try goes first and must leave the hello held, or that
  // approval would find none.
  EXPECT_EQ(approve_pending_pairing(state, perms, "Nord", std::nullopt, {}, kAt + 1000 + 300'001).message(),
            "pending_expired");
  auto ok = approve_pending_pairing(state, perms, "Nord", std::nullopt, {}, kAt + 1000 + 300'000);
  ASSERT_TRUE(ok.ok()) << ok.message();
  ASSERT_EQ(state.peers.size(), 1u);
  const std::string old_room = state.peers[0].ch_room;
  EXPECT_EQ(state.peers[0].tx_seq, 1);
  // Approval uses up the hello but keeps the offer, now marked with who used it.
  EXPECT_FALSE(state.pending->hello);
  EXPECT_TRUE(state.pending->used_by);

  // The same phone scans a new QR: one entry, a new channel, the old room retired.
  auto again = start_pending_pairing(state, "Nord", std::nullopt, {}, kAt + 400'000);
  hello_from(again->text, phone, kAt + 401'000);
  ASSERT_TRUE(approve_pending_pairing(state, perms, "Nord", std::nullopt, {}, kAt + 402'000).ok());
  ASSERT_EQ(state.peers.size(), 1u);
  EXPECT_NE(state.peers[0].ch_room, old_room);
  bool retired = false;
  // The old room is stamped with the time of the approval, not of the new offer or hello.
  for (const auto& r : state.retired_rooms) retired = retired || (r.first == old_room && r.second == kAt + 402'000);
  EXPECT_TRUE(retired);
}

TEST_F(PendingLife, SweepRefusesOldHellosAndExpiresRequests) {
  auto offer = start_pending_pairing(state, "Nord", std::nullopt, {}, kAt);
  hello_from(offer->text, phone_key(), kAt);
  EXPECT_TRUE(expire_stale_phone_requests(state, kAt + 300'000).empty());
  auto swept = expire_stale_phone_requests(state, kAt + 300'001);
  ASSERT_EQ(swept.size(), 2u);
  // std::get throws if the first action is not a SendAction, so this also checks the order of the
  // two.
  const auto& refusal = std::get<SendAction>(swept[0]).event;
  EXPECT_EQ(refusal.room, state.pending->room);
  EXPECT_FALSE(state.pending->hello);

  PhoneRequest waiting;
  waiting.id = "w";
  waiting.peer = "gone";
  waiting.status = "waiting";
  waiting.received_at = kAt;
  waiting.expires_at = kAt + kRequestLifetimeMs;
  PhoneRequest done = waiting;
  done.id = "d";
  done.status = "done";
  state.requests = {waiting, done};
  // A request still waits at exactly expires_at and expires one millisecond later.
  EXPECT_TRUE(expire_stale_phone_requests(state, kAt + kRequestLifetimeMs).empty());
  auto expired = expire_stale_phone_requests(state, kAt + kRequestLifetimeMs + 1);
  EXPECT_EQ(state.requests[0].status, "expired");
  EXPECT_EQ(state.requests[1].status, "done");
  ASSERT_EQ(expired.size(), 1u);  // the phone is gone: nothing sealed
  // Two days on, both leave the list.
  expire_stale_phone_requests(state, kAt + 172'800'000);
  // 172'800'000 ms is 48 hours after received_at; the expired and the done request go alike.
  EXPECT_TRUE(state.requests.empty());
}

}  // namespace
}  // namespace qs::pairing
