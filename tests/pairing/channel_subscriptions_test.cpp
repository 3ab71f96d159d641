/*
 * Sets up a desk state and a test clock, calls collect_channel_subscriptions and looks at the
 * rooms and relays it hands back. The room list is rebuilt on each call, while relays are added
 * behind what the caller already had. The call can also change the state, because an unanswered
 * offer past its grace is dropped there. The clock has to be set before the call, since the time
 * is not an argument.
 */
#include "pairing/channel_subscriptions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "home/public_relays.h"
#include "pairing/relay_address.h"

namespace qs::pairing {
namespace {

using Texts = std::vector<std::string>;

constexpr int64_t kShown = 1'700'000'000'000;  // the QR's whole second, ms
// The offer can be answered for 120 seconds after it is shown; the grace period starts counting
// from here.
constexpr int64_t kLiveUntil = kShown + 120'000;

class ChannelSubscriptions : public ::testing::Test {
 protected:
  // The test clock lives outside the fixture, so a time left set would carry over into the next
  // test.
  void TearDown() override { clear_test_clock(); }

  static Peer phone(std::string room) {
    Peer p;
    p.ch_room = std::move(room);
    return p;
  }
  static PendingPairing offer(bool with_hello) {
    PendingPairing p;
    p.room = "offer-room";
    p.qr_live_until = kLiveUntil;
    // The hello gets a room of its own, different from the offer's, so a test can tell which of
    // the two is subscribed to.
    if (with_hello) p.hello.emplace().ch_room = "hello-room";
    return p;
  }
  DeskPairingState state;
  // Stale entries: they must be gone after a collect.
  Texts rooms{"old-1", "old-2"};
  // An entry that is already there: it must survive a collect and stay first.
  Texts relays{"wss://already.example/relay"};
};

TEST_F(ChannelSubscriptions, PhonesThenTheLiveOffer) {
  set_test_clock_ms(kShown);
  state.peers = {phone("room-a"), phone("room-b"), phone("room-a")};
  state.pending = offer(false);
  collect_channel_subscriptions(state, rooms, relays);
  // Phones come in their stored order and the offer last. The repeated room-a stays twice, so
  // duplicates are not removed here.
  EXPECT_EQ(rooms, (Texts{"room-a", "room-b", "room-a", "offer-room"}));
  EXPECT_TRUE(state.pending);
  EXPECT_EQ(relays, Texts{"wss://already.example/relay"});
}

TEST_F(ChannelSubscriptions, UnansweredOfferLapsesAfterTheGrace) {
  state.peers = {phone("room-a")};
  state.pending = offer(false);

  // The bound is inclusive: at exactly live-until plus grace the offer stays, one millisecond
  // later it is dropped from the state and its room from the list.
  set_test_clock_ms(kLiveUntil + kPendingGraceMs);  // the last moment it stays
  collect_channel_subscriptions(state, rooms, relays);
  EXPECT_EQ(rooms, (Texts{"room-a", "offer-room"}));
  ASSERT_TRUE(state.pending);

  set_test_clock_ms(kLiveUntil + kPendingGraceMs + 1);
  collect_channel_subscriptions(state, rooms, relays);
  EXPECT_EQ(rooms, Texts{"room-a"});
  EXPECT_FALSE(state.pending);
  EXPECT_EQ(state.peers.size(), 1u);  // nothing else changes
}

TEST_F(ChannelSubscriptions, OfferWithAHelloStaysHoweverOld) {
  state.pending = offer(true);
  // The LL suffix matters: ten years are 315,360,000,000 ms, too many for a 32-bit int.
  set_test_clock_ms(kLiveUntil + 10LL * 365 * 86'400'000);
  collect_channel_subscriptions(state, rooms, relays);
  // Even with a hello held, the offer's room is listed and not the hello's.
  EXPECT_EQ(rooms, Texts{"offer-room"});
  ASSERT_TRUE(state.pending);
  EXPECT_TRUE(state.pending->hello);
}

TEST_F(ChannelSubscriptions, ClockBeforeTheEpochCountsAsZero) {
  // At 0 the offer is past its grace (0 > -300001 + 300000); a clock read
  // as a negative number would have kept it.
  state.pending = offer(false);
  state.pending->qr_live_until = -300001;
  set_test_clock_ms(-5000);
  collect_channel_subscriptions(state, rooms, relays);
  EXPECT_FALSE(state.pending);

  // An ordinary offer never lapses while the clock reads before the epoch.
  state.pending = offer(false);
  // Counted as 0, this is far below the 1,700,000,420,000 at which the grace ends.
  set_test_clock_ms(-1);
  collect_channel_subscriptions(state, rooms, relays);
  EXPECT_TRUE(state.pending);
}

TEST_F(ChannelSubscriptions, RelaysValidExtrasThenPublicBackup) {
  set_test_clock_ms(kShown);
  // Refused are the entry without a path, the one with a capital in its host and the one whose
  // path is /nostr. A port and the longer /api/relay path are fine.
  state.settings.extra_relays = {
      "wss://one.example.org/relay",
      "wss://nopath.example.org",
      "wss://Upper.example.org/relay",
      "wss://bad-path.example.org/nostr",
      "wss://two.example.org:7447/api/relay",
      "wss://one.example.org/relay",
  };
  // The order of the settings is kept, and so is the repeated address.
  const Texts valid = {"wss://one.example.org/relay", "wss://two.example.org:7447/api/relay",
                       "wss://one.example.org/relay"};

  Texts off;
  collect_channel_subscriptions(state, rooms, off);
  EXPECT_EQ(off, valid);
  EXPECT_TRUE(rooms.empty());  // no phone, no offer: old entries gone
  EXPECT_EQ(state.settings.extra_relays.size(), 6u);  // refused entries stay in the settings

  state.settings.public_backup = true;
  collect_channel_subscriptions(state, rooms, relays);
  // The first call wrote into another list, so this one still holds just its starting entry. The
  // public relays follow the user's own.
  Texts expected = {"wss://already.example/relay"};
  expected.insert(expected.end(), valid.begin(), valid.end());
  for (const std::string& r : public_relays()) expected.push_back(r);
  EXPECT_EQ(relays, expected);
}

TEST(DefaultPublicRelays, SchemeAndHostOnly) {
  for (auto r : kDefaultPublicRelays) {
    // Stops at the first wrong entry, because the next line cuts six characters on the strength of
    // this prefix.
    ASSERT_TRUE(r.starts_with("wss://")) << r;
    const auto host = r.substr(6);
    EXPECT_EQ(host.find_first_of(":/"), std::string_view::npos) << r;
    // With a path they would pass the pairing check.
    EXPECT_TRUE(is_valid_relay_address(std::string(r) + "/relay")) << r;
  }
}

}  // namespace
}  // namespace qs::pairing
