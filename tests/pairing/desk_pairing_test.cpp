// The pairing screen's commands through the command entry, on a desk state
// set up as each case needs, at times the test's clock gives.
#include "pairing/desk_pairing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "paired_phone.h"
#include "pairing/action_runner.h"
#include "pairing/desk_access.h"
#include "pairing/pairing_commands.h"
#include "pairing/pending_pairing.h"
#include "support/data_home_test.h"
#include "support/phone_double.h"

namespace qs::pairing {
namespace {

// Base time in milliseconds. The cases state their moments as offsets from it, so results on the
// fixture do not follow the machine's clock.
constexpr int64_t kNow = 1'700'000'000'000;

// Each test starts with one paired phone, the clock held at kNow and money sends allowed from the
// phone up to 50. The tests change the desk state directly through with_state, then look at it
// through the commands, so both sides must refer to the same open state.
class DeskCommands : public test::DataHomeTest {
 protected:
  void SetUp() override {
    // The reset has to come before the pairing: tests address the phone as s.peers[0] and expect a
    // devices list of exactly one, which a peer left from an earlier test would break.
    reset_desk_state_for_tests();
    set_test_clock_ms(kNow);
    ASSERT_TRUE(phone.pair(Perms{true, true, "phone", 50}));
  }
  // The desk state and the test clock are reached through free functions and are not members of
  // the fixture, so they do not end with it and have to be put back by hand.
  void TearDown() override {
    reset_desk_state_for_tests();
    clear_test_clock();
  }
  static void at(int64_t ms) { set_test_clock_ms(ms); }
  // Runs a command that is expected to succeed. An error is recorded but the test goes on, since
  // gtest's ASSERT macros cannot be used in a function that returns a value. Cases that expect a
  // refusal call shell_.run_json themselves.
  Json run(std::string_view command, const Json& args = Json::object()) {
    auto a = shell_.run_json(command, args);
    EXPECT_FALSE(a.is_error()) << command << ": " << a.error;
    return a.value;
  }
  // A fatal failure here, or inside the callback, leaves only that function; the calling test
  // carries on with its next line.
  static void with_state(const std::function<void(DeskPairingState&)>& use) {
    ASSERT_TRUE(*with_desk_state(DeskOpen::IfOpen, use));
  }
  // A request of the paired phone, received at kNow.
  PhoneRequest request(const std::string& id, const std::string& t, const std::string& status) const {
    // The peer is the fixture phone's own key, which ties the request to the channel that
    // phone_reads looks at. Expiry counts from kNow, so with the clock still there the full
    // lifetime is left.
    PhoneRequest r;
    r.id = id;
    r.peer = phone.sign;
    r.peer_name = "폰";
    r.t = t;
    r.body = Json{{"asset", "SHOP"}};
    r.mode = "desktop_confirm";
    r.status = status;
    r.received_at = kNow;
    r.expires_at = kNow + kRequestLifetimeMs;
    return r;
  }
  // A hello waiting for the owner, arrived at `at`, on an offer it used.
  static void hold_hello(int64_t at) {
    // Replaces whatever offer was pending. The offer itself would run for 60 seconds after `at`,
    // while the hello counts from its own received_at; the two times differ so that tests can tell
    // which one a command goes by.
    with_state([&](DeskPairingState& s) {
      PendingPairing p;
      p.room = std::string(64, 'b');
      p.qr_live_until = at + 60'000;
      // The same value as the hello's event_id below: the offer is marked as used by this very
      // hello.
      p.used_by = std::string(64, 'e');
      HeldHello h;
      h.event_id = std::string(64, 'e');
      h.name = "민지 폰";
      h.sas = "000042";
      h.fingerprint = "3F0A-91C2-7B";
      h.want = {"money", "view"};
      h.received_at = at;
      p.hello = std::move(h);
      s.pending = std::move(p);
    });
  }
  // What the phone read on its channel since the last look.
  std::vector<Json> phone_reads() {
    // relay_events_for gives the channel's events from the start, so seen_ marks where the last
    // look stopped. Each call opens only what came after that, which lets a loop check one case's
    // messages without those of the cases before it.
    std::vector<Json> out;
    const auto events = test::relay_events_for(phone.channel.room);
    for (; seen_ < events.size(); ++seen_) out.push_back(phone.open(events[seen_]));
    return out;
  }

  test::PairedPhone phone;
  size_t seen_ = 0;
  test::SubsystemShell shell_{pairing_subsystem()};
};

TEST_F(DeskCommands, TimeZoneOffsetIsKeptWhenInRangeAndNew) {
  struct Case {
    Json tz;
    Json stored;
    bool saved;
  };
  // The cases build on each other, since the stored offset stays in the state between them. 841,
  // -721 and null leave it unset, -720 is stored and saved, the second -720 changes nothing and
  // writes no file, and 840 replaces it. Both -720 and 840 are inside the range.
  const Case cases[] = {
      {841, nullptr, false}, {-721, nullptr, false}, {nullptr, nullptr, false},
      {-720, -720, true},    {-720, -720, false},    {840, 840, true},
  };
  for (const auto& c : cases) {
    // Without this, the file saved by one case would still be there in the next and the check for
    // an unchanged offset could not tell that nothing was written.
    std::filesystem::remove(path("pairing/settings.json"));
    run("pairing_state", Json{{"tzOffsetMin", c.tz}});
    with_state([&](DeskPairingState& s) {
      EXPECT_EQ(s.settings.tz_offset_min ? Json(*s.settings.tz_offset_min) : Json(nullptr), c.stored) << c.tz;
    });
    EXPECT_EQ(exists("pairing/settings.json"), c.saved) << c.tz;
  }
}

TEST_F(DeskCommands, AHeldHelloIsShownForFiveMinutes) {
  hold_hello(kNow);
  struct Case {
    int64_t after;
    Json left_secs;  // null: not shown
  };
  // Whole seconds left, rounded down: after 1'999 ms there remain 298'001 ms, shown as 298. At
  // exactly 300'000 ms the hello is still shown, with 0 left; one millisecond later it is gone. A
  // value of 0 therefore does not mean hidden.
  const Case cases[] = {{0, 300}, {1'999, 298}, {299'999, 0}, {300'000, 0}, {300'001, nullptr}};
  for (const auto& c : cases) {
    at(kNow + c.after);
    const Json pending = run("pairing_state")["pending"];
    EXPECT_EQ(pending.is_null() ? Json(nullptr) : pending["left_secs"], c.left_secs) << c.after;
    // The short poll gives only a yes or no, and it has to change at the same millisecond as the
    // full state.
    EXPECT_EQ(run("pairing_waiting")["pending"], !c.left_secs.is_null()) << c.after;
  }
  // Going back in time shows the hello again with all 300 seconds, so passing the limit hid it and
  // did not remove it from the state.
  at(kNow);
  EXPECT_EQ(
      json_write(run("pairing_state")["pending"]),
      R"({"name":"민지 폰","sas":"000042","fingerprint":"3F0A-91C2-7B","want":["money","view"],"left_secs":300})");
}

TEST_F(DeskCommands, TheQrIsLiveUntilUsedOrExpiredAndLapsesAfterTheGrace) {
  int64_t expiry = 0;
  // The expiry is read back from the state and not worked out here, so the cases hold whatever
  // lifetime start_pending_pairing gives.
  with_state([&](DeskPairingState& s) {
    ASSERT_TRUE(start_pending_pairing(s, "Nord", std::nullopt, {}, kNow).ok());
    expiry = s.pending->qr_live_until;
  });
  struct Case {
    int64_t at;
    Json live_until;
    bool pending;
  };
  // Both limits include their last millisecond: the QR is live at expiry itself and not at expiry
  // + 1, and the offer stays pending up to expiry + kPendingGraceMs. The times must rise, because
  // a lapsed offer is gone and would be missing from a case placed after it.
  const Case cases[] = {{kNow, expiry, true},
                        {expiry, expiry, true},
                        {expiry + 1, nullptr, true},
                        {expiry + kPendingGraceMs, nullptr, true},
                        {expiry + kPendingGraceMs + 1, nullptr, false}};
  for (const auto& c : cases) {
    at(c.at);
    EXPECT_EQ(run("pairing_state")["qr_live_until"], c.live_until) << c.at - kNow;
    with_state([&](DeskPairingState& s) { EXPECT_EQ(s.pending.has_value(), c.pending) << c.at - kNow; });
  }
  // Used by a hello: no longer live, though not expired.
  at(kNow);
  hold_hello(kNow);
  EXPECT_TRUE(run("pairing_state")["qr_live_until"].is_null());
}

TEST(DeskName, TheShopsShortNameWhenItKeepsTheNameRule) {
  // Each syllable takes three bytes in UTF-8, so 13 of them make 39 bytes.
  const std::string syllables13 = [] {
    std::string s;
    for (int i = 0; i < 13; ++i) s += "가";
    return s;
  }();
  // Length is limited in bytes as well as characters: 14 syllables are well under 20 characters,
  // yet their 42 bytes are refused. A name that breaks the rule is replaced whole by the default
  // and not shortened further. Accented letters pass, the zero-width space does not.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Quillstone Desktop"},
      {"Café Nord", "Café Nord"},
      {"abcdefghijklmnopqrs ", "Quillstone Desktop"},  // cut at 20 characters, ending in a space
      {syllables13, syllables13},                      // 39 bytes
      {syllables13 + "가", "Quillstone Desktop"},      // 42 bytes
      {"", "Quillstone Desktop"},
      {"Nord\u200b", "Quillstone Desktop"},
  };
  for (const auto& [shop, want] : cases) EXPECT_EQ(desk_name_from(shop), want) << shop.value_or("(none)");
}

TEST_F(DeskCommands, LimitLeftFollowsTheMoneySettingAndTheDaysSends) {
  struct Case {
    const char* money;
    uint64_t limit;
    uint64_t sent_sats;
    double left;
  };
  // One coin is 100'000'000 sats, so 1'000'000'000 sent is 10 and leaves 50 - 10 = 40, and
  // 150'000'000 is 1.5 and leaves 8.5. One sat over the limit still gives 0, not a negative
  // figure. A limit of 1001, or money set to "desktop", gives 0 even with nothing sent.
  const Case cases[] = {
      {"phone", 50, 1'000'000'000, 40.0},
      {"phone", 50, 5'000'000'000, 0.0},
      {"phone", 50, 5'000'000'001, 0.0},
      {"phone", 1001, 0, 0.0},
      {"desktop", 50, 0, 0.0},
      {"phone", 10, 150'000'000, 8.5},
  };
  for (const auto& c : cases) {
    with_state([&](DeskPairingState& s) {
      s.peers[0].perms = Perms{true, true, c.money, c.limit};
      PhoneRequest sent = request("a", "req.send", "done");
      // The helper's default is "desktop_confirm"; the sends counted here are ones that went
      // through in "auto" mode.
      sent.mode = "auto";
      sent.amount_sats = c.sent_sats;
      // Assigned, not appended, so that the sums of earlier cases do not add up.
      s.requests = {sent};
    });
    const Json devices = run("pairing_state")["devices"];
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["limit_left_rvn"].get<double>(), c.left) << c.money << " " << c.limit << " " << c.sent_sats;
  }
}

TEST_F(DeskCommands, RecentHoldsTheNewestFiveFinishedNewestFirst) {
  with_state([&](DeskPairingState& s) {
    const char* statuses[] = {"done",    "waiting", "failed",         "declined", "opened",
                              "expired", "unknown", "waiting_unlock", "done",     "done"};
    // All ten share the same received_at, so "newest" here rests on their place in the list: r9
    // was added last.
    for (int i = 0; i < 10; ++i) s.requests.push_back(request("r" + std::to_string(i), "req.cert", statuses[i]));
    s.requests[8].txid = std::string(64, 'f');
  });
  const Json state = run("pairing_state");
  std::vector<std::string> recent, open;
  for (const Json& r : state["recent"]) recent.push_back(r["id"]);
  for (const Json& r : state["requests"]) open.push_back(r["id"]);
  // Seven are finished: r0, r2, r3, r5, r6, r8 and r9. Taking five from the end drops r2 and r0.
  // The open ones are not cut and keep their stored order, oldest first.
  EXPECT_EQ(recent, (std::vector<std::string>{"r9", "r8", "r6", "r5", "r3"}));
  EXPECT_EQ(open, (std::vector<std::string>{"r1", "r4", "r7"}));
  EXPECT_EQ(json_write(state["recent"][1]),
            R"({"id":"r8","t":"req.cert","peer_name":"폰","status":"done","txid":")" + std::string(64, 'f') + "\"}");
  EXPECT_EQ(state["requests"][0]["left_secs"], kRequestLifetimeMs / 1000);
  // The short poll counts 2 where the full state lists 3 open requests, so the two figures cannot
  // stand in for each other.
  EXPECT_EQ(json_write(run("pairing_waiting")), R"({"requests":2,"pending":false,"guestqr":[]})");
}

// The owner settles a request by hand: what is stored, what the phone reads.
TEST_F(DeskCommands, SettlingARequestByHand) {
  const std::string txid(64, 'a');
  const std::string q(32, '1');  // the phone's message id
  struct Case {
    const char* t;
    const char* status;
    const char* command;
    std::optional<std::string> txid;
    const char* stored;
    const char* told;               // the "req.status" body, "" when nothing is sent
    std::string_view refused = {};  // why a request was left as it was
  };
  // Only an opened request can be marked done, and a "req.send" also needs its txid. Declining
  // works before opening too. The stored and the sent words differ: the desk keeps "declined",
  // while the phone reads "rejected" with "declined" as the note. Declining a finished request
  // succeeds without changing or sending anything, whereas marking one done again is refused.
  const Case cases[] = {
      {"req.cert", "opened", "pairing_request_done", std::nullopt, "done",
       R"({"re":"11111111111111111111111111111111","status":"done"})"},
      {"req.send", "opened", "pairing_request_done", std::nullopt, "opened", "", kRequestNeedsTxidText},
      {"req.send", "opened", "pairing_request_done", txid, "done",
       R"({"re":"11111111111111111111111111111111","status":"done","txid":")"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       R"("})"},
      {"req.send", "waiting", "pairing_request_done", txid, "waiting", "", kRequestNotOpenedText},
      {"req.cert", "waiting_unlock", "pairing_request_done", std::nullopt, "waiting_unlock", "", kRequestNotOpenedText},
      {"req.cert", "done", "pairing_request_done", std::nullopt, "done", "", kRequestGoneText},
      {"req.cert", "opened", "pairing_request_decline", std::nullopt, "declined",
       R"({"re":"11111111111111111111111111111111","status":"rejected","note":"declined"})"},
      {"req.send", "waiting_unlock", "pairing_request_decline", std::nullopt, "declined",
       R"({"re":"11111111111111111111111111111111","status":"rejected","note":"declined"})"},
      {"req.send", "done", "pairing_request_decline", std::nullopt, "done", ""},
      {"req.cert", "expired", "pairing_request_decline", std::nullopt, "expired", ""},
  };
  for (const auto& c : cases) {
    // The whole list is replaced, so the same id can serve each case without meeting the request
    // settled before.
    with_state([&](DeskPairingState& s) { s.requests = {request(q, c.t, c.status)}; });
    Json args{{"id", q}};
    // Without a txid the key is left out altogether; the call with an explicit null comes after
    // the loop.
    if (c.txid) args["txid"] = *c.txid;
    const InvokeAnswer a = shell_.run_json(c.command, args);
    if (c.refused.empty()) {
      EXPECT_FALSE(a.is_error()) << a.error;
      EXPECT_TRUE(a.value.is_null());
    } else {
      EXPECT_EQ(a.error, c.refused) << c.t << " " << c.status << " " << c.command;
    }
    EXPECT_EQ(test::request_status(q), c.stored) << c.t << " " << c.status << " " << c.command;
    // Read in every case, also where nothing is expected, so that a stray message is caught in the
    // case that caused it.
    const auto read = phone_reads();
    if (*c.told == '\0') {
      EXPECT_TRUE(read.empty()) << c.t << " " << c.status << " " << c.command;
    } else {
      ASSERT_EQ(read.size(), 1u) << c.t << " " << c.status << " " << c.command;
      EXPECT_EQ(read[0]["t"], "req.status");
      EXPECT_EQ(json_write(read[0]["body"]), c.told);
    }
  }
  // An unknown id is treated like a finished request: declining it does nothing, marking it done
  // gives the "gone" text.
  EXPECT_TRUE(run("pairing_request_decline", Json{{"id", "nobody"}}).is_null());
  EXPECT_EQ(shell_.run_json("pairing_request_done", Json{{"id", "nobody"}, {"txid", nullptr}}).error, kRequestGoneText);
  EXPECT_TRUE(phone_reads().empty());
}

TEST_F(DeskCommands, NothingToSendForAnUnknownPhoneOrAnUnansweredQr) {
  EXPECT_TRUE(run("pairing_unpair", Json{{"sign", std::string(64, '0')}}).is_null());
  EXPECT_TRUE(run("pairing_reject").is_null());
  EXPECT_TRUE(phone_reads().empty());
  // The failed match must not have removed the phone that is really paired.
  ASSERT_EQ(run("pairing_state")["devices"].size(), 1u);

  // Two QRs in a row: two offers, only the second pending; the first room
  // stays accepted as a retired one.
  const Json first = run("pairing_show_qr");
  std::string first_room;
  // Copied now, because the next pairing_show_qr puts a new offer in s.pending.
  with_state([&](DeskPairingState& s) { first_room = s.pending->room; });
  const Json second = run("pairing_show_qr");
  EXPECT_NE(first["svg"], second["svg"]);
  with_state([&](DeskPairingState& s) { EXPECT_NE(s.pending->room, first_room); });
  EXPECT_TRUE(relay_room_accepted(first_room));
  // Rejecting before any hello sends nothing and leaves the QR live.
  EXPECT_TRUE(run("pairing_reject").is_null());
  // expires_at is in seconds and qr_live_until in milliseconds, hence the factor of 1000.
  EXPECT_EQ(run("pairing_state")["qr_live_until"], second["expires_at"].get<int64_t>() * 1000);
}

TEST(PhoneRoutes, LanWhileServingTheTunnelThenExtraRelays) {
  // The repeated address counts once. Behind the tunnel, a.example and b.example then fill the
  // list, and c.example is left out.
  const std::vector<std::string> four{"wss://a.example/relay", "wss://a.example/relay", "wss://b.example/api/relay",
                                      "wss://c.example/relay"};
  struct Case {
    std::optional<std::string> lan;
    std::optional<std::string> tunnel;
    std::vector<std::string> extra;
    const char* want;
  };
  const Case cases[] = {
      {"192.168.0.7", std::nullopt, {}, R"({"lan":"ws://192.168.0.7:8790/api/relay","relays":[]})"},
      {"8.8.8.8", std::nullopt, {}, R"({"lan":null,"relays":[]})"},
      {std::nullopt,
       "https://shop.trycloudflare.com//",
       {},
       R"({"lan":null,"relays":["wss://shop.trycloudflare.com/api/relay"]})"},
      {std::nullopt, "http://shop.trycloudflare.com", {}, R"({"lan":null,"relays":[]})"},
      {std::nullopt, "https://shop.trycloudflare.com", four,
       R"({"lan":null,"relays":["wss://shop.trycloudflare.com/api/relay","wss://a.example/relay","wss://b.example/api/relay"]})"},
      {std::nullopt,
       std::nullopt,
       {"wss://A.example/relay", "ws://d.example/relay", "wss://e.example/relay"},
       R"({"lan":null,"relays":["wss://e.example/relay"]})"},
  };
  for (const auto& c : cases) {
    const PhoneRoutes routes = phone_routes_from(c.lan, c.tunnel, c.extra);
    EXPECT_EQ(json_write(routes_object(routes.lan, routes.relays)), c.want)
        << c.lan.value_or("") << c.tunnel.value_or("");
  }
  // The shop server is not running here: no LAN address whatever the network.
  EXPECT_FALSE(phone_routes({}).lan);
}

TEST_F(DeskCommands, ARetiredRoomIsAcceptedForADay) {
  const std::string room(64, 'c');
  with_state([&](DeskPairingState& s) { s.retired_rooms.emplace_back(room, kNow); });
  at(kNow + 23 * 3'600'000);
  // The command is what brings the accepted rooms up to date with the clock. Asking
  // relay_room_accepted alone would repeat the earlier answer and prove nothing about the new
  // time.
  run("pairing_waiting");
  EXPECT_TRUE(relay_room_accepted(room));
  at(kNow + 86'400'000 - 1);
  run("pairing_waiting");
  EXPECT_TRUE(relay_room_accepted(room));
  // The day is open at its end: accepted with one millisecond to go, dropped at exactly
  // 86'400'000.
  at(kNow + 86'400'000);
  EXPECT_TRUE(relay_room_accepted(room));  // until the next use of the state
  run("pairing_waiting");
  EXPECT_FALSE(relay_room_accepted(room));
}

}  // namespace
}  // namespace qs::pairing
