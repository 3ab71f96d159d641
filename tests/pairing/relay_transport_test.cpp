#include "pairing/relay_transport.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "paired_phone.h"
#include "pairing/desk_access.h"
#include "pairing/pairing_commands.h"
#include "pairing/pairing_folder.h"
#include "pairing/pairing_time.h"
#include "relay_double.h"
#include "support/data_home_test.h"
#include "support/phone_double.h"
#include "support/waiting.h"

namespace qs::pairing {
namespace {

TEST(ChannelFrames, SubscriptionAndIncomingEvents) {
  EXPECT_EQ(channel_subscription_request({"r1", "r2"}, 1'700'000'000'999),
            R"(["REQ","vu6",{"kinds":[42],"#e":["r1","r2"],"since":1699913600,"limit":200}])");
  EXPECT_EQ(channel_subscription_request({}, -5000), R"(["REQ","vu6",{"kinds":[42],"#e":[],"since":-86400,"limit":200}])");

  const std::vector<std::string> rooms{"aa", "bb"};
  const std::pair<std::string, std::string> cases[] = {
      {R"(["EVENT","vu6",{"id":"1","tags":[["e","bb"]]}])", R"({"id":"1","tags":[["e","bb"]]})"},
      {R"(["EVENT","another",{"tags":[["e","aa"]]},"more"])", R"({"tags":[["e","aa"]]})"},
      {R"(["EVENT","vu6",{"tags":[["p","aa"],["e","zz"]]}])", R"({"tags":[["p","aa"],["e","zz"]]})"},
      {R"(["EVENT","vu6",{"tags":[["e","zz"],["e","aa"]]}])", "-"},
      {R"(["EVENT","vu6",{"tags":[]}])", "-"},
      {R"(["EVENT","vu6",{"content":"aa"}])", "-"},
      {R"(["EVENT","vu6",{"tags":[["e",7]]}])", "-"},
      {R"(["EVENT",{"tags":[["e","aa"]]}])", "-"},
      {R"(["OK","vu6",{"tags":[["e","aa"]]}])", "-"},
      {R"({"0":"EVENT"})", "-"},
      {R"(["EVENT","vu6",{"tags":[["e","aa"]])", "-"},
  };
  for (const auto& [frame, want] : cases) {
    const auto event = channel_event_in_frame(frame, rooms);
    EXPECT_EQ(event ? json_write(*event) : "-", want) << frame;
  }
}

TEST(ChannelFrames, BackoffDoublesUpToTwoMinutes) {
  std::vector<int64_t> waits{2};
  while (waits.size() < 9) waits.push_back(next_backoff_secs(waits.back()));
  EXPECT_EQ(waits, (std::vector<int64_t>{2, 4, 8, 16, 32, 64, 120, 120, 120}));
}

// The relay tasks against the relay double, with a phone paired on the
// desk and the relay in the extra relays. A relay address names a host
// with a dot and the path "/relay" or "/api/relay": the double answers
// both paths as "relay.test".
class RelayTransport : public test::DataHomeTest {
 protected:
  static void SetUpTestSuite() {
    double_ = new test::SuiteRelays();
    relay_up_ = double_->start();
    relays_ = &double_->sim();
  }
  static void TearDownTestSuite() {
    double_->stop();
    delete double_;
    double_ = nullptr;
    relays_ = nullptr;
  }
  static std::string url(const std::string& name) { return double_->url(name); }
  void SetUp() override {
    ASSERT_TRUE(relay_up_);
    relays_->reset();
    reset_desk_state_for_tests();
    ASSERT_TRUE(phone.pair(Perms{true, false, "desktop", 0}));
  }
  void TearDown() override {
    reset_desk_state_for_tests();
    refresh_channel_subscriptions();  // nothing to follow: every task stops
    EXPECT_TRUE(relay_task_urls_for_tests().empty());
    EXPECT_TRUE(test::eventually([] { return relay_tasks_running_for_tests() == 0; }));
  }

  void follow_on(const std::vector<std::string>& names) {
    std::vector<std::string> urls;
    for (const auto& n : names) urls.push_back(url(n));
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { s.settings.extra_relays = urls; });
    refresh_channel_subscriptions();
  }
  Json ping(std::string& id) { return phone.event("ping", Json::object(), pairing_now_ms(), id); }
  // The relay's frames once there are at least n.
  std::vector<std::string> frames_once(const std::string& name, size_t n) {
    test::wait_until([&] { return relays_->frames(name).size() >= n; });
    return relays_->frames(name);
  }
  // What the phone reads in an ["EVENT", event] frame the desk sent.
  Json phone_reads(const std::string& frame) {
    const Json f = *json_parse(frame);
    EXPECT_EQ(f[0], "EVENT");
    return phone.open(f[1]);
  }
  std::vector<std::string> rooms_in_request(const std::string& frame) {
    const Json f = *json_parse(frame);
    EXPECT_EQ(f[0], "REQ");
    EXPECT_EQ(f[1], "vu6");
    EXPECT_EQ(json_write(f[2]["kinds"]), "[42]");
    EXPECT_EQ(f[2]["limit"], 200);
    EXPECT_NEAR(f[2]["since"].get<double>(), pairing_now_ms() / 1000 - 86400, 60);
    return f[2]["#e"].get<std::vector<std::string>>();
  }
  // A marker event sent by the desk: once the relay has it, everything
  // queued before it was sent.
  void flush(const std::string& name) {
    std::string id;
    const Json marker = phone.event("ping", Json::object(), pairing_now_ms(), id);
    queue_event_on_local_relay(*parse_channel_event(marker));
    test::wait_until([&] {
      const auto f = relays_->frames(name);
      return !f.empty() && f.back().find(marker["id"].get<std::string>()) != std::string::npos;
    });
  }

  test::PairedPhone phone;
  static inline test::SuiteRelays* double_ = nullptr;
  static inline test::RelaySim* relays_ = nullptr;
  static inline bool relay_up_ = false;
};

// After a restart, with no shop server started (the wallet mode starts
// none) and no QR shown, a paired phone is served on its relays.
TEST_F(RelayTransport, APairedPhoneIsServedFromTheStartWithoutTheShopServer) {
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
    s.settings.extra_relays = {url("relay")};
    EXPECT_TRUE(save_pairing_settings(pairing_folder_path(), s.settings).ok());
    PeerBook book;
    book.peers = s.peers;
    EXPECT_TRUE(save_peer_book(pairing_folder_path(), book).ok());
  });
  reset_desk_state_for_tests();
  refresh_channel_subscriptions();
  ASSERT_TRUE(relay_task_urls_for_tests().empty());

  pairing_subsystem().setup_task();
  EXPECT_EQ(relay_task_urls_for_tests(), std::vector<std::string>{url("relay")});
  const auto frames = frames_once("relay", 1);
  EXPECT_EQ(rooms_in_request(frames[0]), std::vector<std::string>{phone.channel.room});
}

TEST_F(RelayTransport, AnEventFromTheRelayIsAnsweredThere) {
  std::string id;
  const Json event = ping(id);
  relays_->script("relay", Json{{"steps", Json::array({Json{{"recv", 1}},
                                                   Json{{"events", Json::array({event})}, {"sub", "someone-else"}}})}});
  follow_on({"relay"});
  EXPECT_EQ(relay_task_urls_for_tests(), std::vector<std::string>{url("relay")});
  const auto frames = frames_once("relay", 2);
  EXPECT_EQ(rooms_in_request(frames[0]), std::vector<std::string>{phone.channel.room});
  EXPECT_EQ(phone_reads(frames[1])["t"], "pong");

  // A second phone: the old subscription closed, the new one for both rooms.
  test::PairedPhone second;
  ASSERT_TRUE(second.pair(Perms{true, false, "desktop", 0}));
  refresh_channel_subscriptions();
  auto more = frames_once("relay", 4);
  EXPECT_EQ(more[2], R"(["CLOSE","vu6"])");
  EXPECT_EQ(rooms_in_request(more[3]), (std::vector<std::string>{phone.channel.room, second.channel.room}));
  // The same rooms again: nothing is sent.
  refresh_channel_subscriptions();
  flush("relay");
  EXPECT_EQ(relays_->frames("relay").size(), 5u);
  EXPECT_EQ(relays_->connections("relay"), 1);
}

// While the relay is away the newest 100 events wait, and follow the
// subscription in order once it is back.
TEST_F(RelayTransport, AnAbsentRelayGetsTheNewestHundredAfterTheRequest) {
  relays_->script("relay", Json::array({Json{{"upgrade", "refuse"}}, Json{{"steps", Json::array()}}}));
  follow_on({"relay"});
  std::vector<std::string> ids;
  for (int i = 0; i < 150; ++i) {
    std::string id;
    const Json e = phone.event("pong", Json::object(), pairing_now_ms(), id);
    ids.push_back(e["id"].get<std::string>());
    queue_event_on_local_relay(*parse_channel_event(e));
  }
  const auto frames = frames_once("relay", 101);
  ASSERT_EQ(frames.size(), 101u);
  EXPECT_EQ(rooms_in_request(frames[0]), std::vector<std::string>{phone.channel.room});
  for (size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ((*json_parse(frames[i]))[1]["id"], ids[49 + i]) << i;
  EXPECT_EQ(relays_->connections("relay"), 2);
}

// A text frame longer than 65,536 bytes is ignored even when it holds a
// followed room's event; one of exactly 65,536 bytes is read.
TEST_F(RelayTransport, OversizedFramesAreIgnored) {
  const auto padded = [](const Json& event, size_t size) {
    Json frame = Json::array({"EVENT", "vu6", event, ""});
    const size_t base = json_write(frame).size();
    frame[3] = std::string(size - base, 'x');
    return json_write(frame);
  };
  std::string too_big_id, at_limit_id, plain_id;
  const Json too_big = ping(too_big_id), at_limit = ping(at_limit_id), plain = ping(plain_id);
  const std::string big = padded(too_big, 65537);
  ASSERT_EQ(big.size(), 65537u);
  relays_->script("relay", Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"text", big}},
                                                     Json{{"text", padded(at_limit, 65536)}},
                                                     Json{{"events", Json::array({plain})}}})}});
  follow_on({"relay"});
  const auto frames = frames_once("relay", 3);
  EXPECT_EQ(phone_reads(frames[1])["t"], "pong");
  EXPECT_EQ(phone_reads(frames[2])["t"], "pong");
  flush("relay");
  EXPECT_EQ(relays_->frames("relay").size(), 4u);
  EXPECT_EQ(relays_->connections("relay"), 1);
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
    std::vector<std::string> seen;
    for (const auto& [message, at] : s.peers[0].rx_seen) seen.push_back(message);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), too_big_id), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), at_limit_id), 1);
  });
}

TEST_F(RelayTransport, HugeFrameDropsTheConnection) {
  std::string huge_id;
  const Json huge = ping(huge_id);
  Json frame = Json::array({"EVENT", "vu6", huge, ""});
  frame[3] = std::string(1024 * 1024 + 1 - json_write(frame).size(), 'x');
  relays_->script("relay", Json::array({Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"text", json_write(frame)}}})}},
                                        Json{{"steps", Json::array()}}}));
  follow_on({"relay"});
  const auto frames = frames_once("relay", 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(relays_->connections("relay"), 2);
}

TEST_F(RelayTransport, RelaysFollowTheSettingsAndThePairedPhones) {
  follow_on({"relay", "api/relay"});
  EXPECT_EQ(relay_task_urls_for_tests(), (std::vector<std::string>{url("api/relay"), url("relay")}));
  test::wait_until([] { return relays_->connections("relay") == 1 && relays_->connections("api/relay") == 1; });
  // Dropped from the extra relays: its task says goodbye with a close frame.
  follow_on({"api/relay"});
  EXPECT_EQ(relay_task_urls_for_tests(), std::vector<std::string>{url("api/relay")});
  EXPECT_TRUE(test::eventually([] { return relays_->closes("relay") == 1; }));
  EXPECT_EQ(relays_->closes("api/relay"), 0);
  // No paired phone and no offer: no relay at all.
  (void)with_desk_state(DeskOpen::IfOpen, [](DeskPairingState& s) { s.peers.clear(); });
  refresh_channel_subscriptions();
  EXPECT_TRUE(relay_task_urls_for_tests().empty());
  follow_on({"relay", "api/relay"});
  EXPECT_TRUE(relay_task_urls_for_tests().empty());
}

// A time source whose waits end at once, each one noted: hours of
// back-off pass in an instant and read back as the waits asked for.
class InstantWaits final : public PairingTime {
 public:
  int64_t now_ms() override { return start_ + steady_; }
  int64_t steady_ms() override { return steady_; }
  bool wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t deadline) override {
    std::lock_guard lock(mu_);
    if (deadline > steady_) waits_.push_back((deadline - steady_) / 1000);
    steady_ = std::max<int64_t>(steady_, deadline);
    return true;
  }
  void after(std::chrono::milliseconds, std::function<void()>) override {}
  std::vector<int64_t> waits() {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  const int64_t start_ = now_unix_ms();
  std::atomic<int64_t> steady_{0};
  std::mutex mu_;
  std::vector<int64_t> waits_;
};

// A relay that refuses: 2, 4 ... 120 s between attempts; a connection
// that then drops is tried again at once, and the next refusal waits 2 s.
TEST_F(RelayTransport, BackoffDoublesToTwoMinutesAndStartsAgainAfterAConnection) {
  auto time = std::make_shared<InstantWaits>();
  set_pairing_time_for_tests(time);
  Json scripts = Json::array();
  for (int i = 0; i < 8; ++i) scripts.push_back(Json{{"upgrade", "refuse"}});
  scripts.push_back(Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"drop", true}}})}});
  scripts.push_back(Json{{"upgrade", "refuse"}});
  scripts.push_back(Json::object());
  relays_->script("relay", scripts);
  follow_on({"relay"});
  EXPECT_TRUE(test::eventually([] { return relays_->connections("relay") >= 11; }));
  // A busy machine can make an open give up past the last script, which
  // only adds a wait of 2 s at the end.
  const std::vector<int64_t> expected{2, 4, 8, 16, 32, 64, 120, 120, 2};
  std::vector<int64_t> waits = time->waits();
  ASSERT_GE(waits.size(), expected.size());
  waits.resize(expected.size());
  EXPECT_EQ(waits, expected);
  // A REQ on each that opened.
  const auto requests = [] {
    std::vector<std::string> reqs;
    for (const std::string& f : relays_->frames("relay"))
      if (f.starts_with(R"(["REQ")")) reqs.push_back(f);
    return reqs;
  };
  EXPECT_TRUE(test::eventually([&] { return requests().size() >= 2; }))
      << testing::PrintToString(relays_->frames("relay"));
  set_pairing_time_for_tests(nullptr);
}

// What the phone double reads in the desk's events on its channel room,
// as message types in the order the relay got them.
std::vector<std::string> phone_reads_on(const std::vector<std::string>& frames, const std::string& room,
                                        const std::string& phone_file) {
  std::vector<std::string> types;
  for (const auto& text : frames) {
    const Json f = *json_parse(text);
    if (f[0] != "EVENT" || nostr::first_tag_value(f[1]) != room) continue;
    types.push_back(test::phone_double({"open", "-s", phone_file, json_write(f[1])})["message"]["t"]);
  }
  return types;
}

// Showing the QR starts the pairing tick for the rest of the process:
// a suite of its own.
class RelayPairing : public RelayTransport {};

// The phone double scans the QR and talks to the desk only through an
// outside relay: its hello and ping come from the relay, the accept and
// the pong go out to it.
TEST_F(RelayPairing, AnIndependentPhonePairsThroughARelay) {
  test::SubsystemShell shell{pairing_subsystem()};
  auto shown = shell.run_json("pairing_show_qr", Json::object());
  ASSERT_FALSE(shown.is_error()) << shown.error;
  const std::string phone_file = path("phone.json").string();
  const Json hello = test::phone_double(
      {"hello", "-s", phone_file, test::scan_qr(shown.value["svg"].get<std::string>(), home_.path()), "민지 폰", "view"});
  ASSERT_TRUE(hello.is_object());
  const Json ping = test::phone_double({"say", "-s", phone_file, "ping", "{}"})["event"];
  // The hello once the desk subscribed; the ping once it subscribed again
  // for the new phone and sent the accept.
  relays_->script("relay", Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"events", Json::array({hello["event"]})}},
                                                       Json{{"recv", 3}}, Json{{"events", Json::array({ping})}}})}});
  follow_on({"relay"});
  test::wait_until([&] { return shell.run_json("pairing_state", Json::object()).value["pending"].is_object(); });
  const Json pending = shell.run_json("pairing_state", Json::object()).value["pending"];
  ASSERT_TRUE(pending.is_object());
  EXPECT_EQ(pending["sas"], hello["sas"]);
  EXPECT_EQ(pending["fingerprint"], hello["fingerprint"]);

  auto approved = shell.run_json("pairing_approve", Json{{"view", true}, {"request", false}, {"money", "desktop"},
                                                         {"dailyLimitRvn", 0}});
  ASSERT_FALSE(approved.is_error()) << approved.error;
  const std::string room = hello["room"];
  test::wait_until([&] {
    const auto f = relays_->frames("relay");
    return std::count_if(f.begin(), f.end(), [&](const std::string& t) { return t.find(room) != std::string::npos; }) >= 3;
  });
  const auto types = phone_reads_on(relays_->frames("relay"), room, phone_file);
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types.front(), "accept");
  EXPECT_EQ(std::count(types.begin(), types.end(), "pong"), 1);
}

}  // namespace
}  // namespace qs::pairing
