// The program's events against a second NIP-01 implementation (nostr-tools
// under Node, tests/nostr/interop), both ways, and nostr-tools' relay client
// against the local relay.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "nostr/events.h"
#include "nostr/nostr_commands.h"
#include "nostr/relay_store.h"
#include "shop_server/lan_addresses.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"
#include "signed_events.h"
#include "support/data_home_test.h"
#include "support/nostr_tools.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::nostr {
namespace {

using test::key_bytes;

Json node_run(const std::vector<std::string>& args) { return test::nostr_tools_run(args); }

// Gathers the characters on which two JSON writers are likeliest to differ: all 32 controls,
// U+007F, U+2028, quote, backslash, slash, Korean text and an emoji. If the two sides escaped one
// of them differently, their ids would differ.
std::string every_awkward_character() {
  std::string s;
  for (int c = 0; c < 0x20; ++c) s.push_back(static_cast<char>(c));
  return s + "\x7f \xe2\x80\xa8 \" \\ / 레이븐 \xf0\x9f\xa6\x85";
}

TEST(NostrInterop, ProgramEventsVerifyInNostrTools) {
  // The real time is used because check_event_json, called further down, accepts only events near
  // the current clock.
  const int64_t now = now_unix();
  const std::string odd = every_awkward_character();
  // One set of tags serves every kind in the loop: it has the e, p and d values that the rules of
  // the various kinds ask for.
  const Json tags = Json::array({Json::array({"t", odd}), Json::array({"e", "room"}), Json::array({"p", "key"}),
                                 Json::array({"d", "shop:CAFE"}), Json::array({"a", odd, ""})});
  std::vector<Json> events;
  // Kinds 0, 40, 41 and 30078 need a JSON object as content and get an empty one; the rest carry
  // the awkward text.
  for (int64_t kind : {0, 1, 5, 40, 41, 42, 1059, 30078, 30402})
    events.push_back(test::signed_event(kind, tags, kind == 0 || kind == 40 || kind == 41 || kind == 30078 ? "{}" : odd, now));
  // The lowest and highest times tried are 0 and 2^53 - 1, the largest integer JavaScript holds
  // exactly. Both lie outside the time window of check_event_json.
  events.push_back(test::signed_event(1, tags, odd, 0));
  events.push_back(test::signed_event(1, Json::array(), "", (int64_t{1} << 53) - 1));
  // Tampered copies.
  Json content = events[1];
  // Entry 1 is the kind 1 event, whose content begins with a NUL. That one character becomes "x"
  // while id and signature stay as they were.
  content["content"] = "x" + content["content"].get<std::string>().substr(1);
  Json upper = events[1];
  upper["id"] = to_upper_unicode(upper["id"].get<std::string>());
  Json flipped = events[1];
  std::string sig = flipped["sig"];
  sig[63] = sig[63] == '0' ? '1' : '0';
  flipped["sig"] = sig;
  // Taken before the altered copies are added, this is the dividing line: 9 kinds and 2 extreme
  // times give 11, so entries 0 to 10 must verify and the three after them must not.
  const size_t genuine = events.size();
  events.push_back(content);
  events.push_back(upper);
  events.push_back(flipped);

  const Json verdicts = test::nostr_tools_verify(events);
  ASSERT_EQ(verdicts.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const bool good = i < genuine;
    EXPECT_EQ(verdicts[i]["verified"], good) << i << " " << json_write(events[i]);
    if (good) {
      EXPECT_EQ(verdicts[i]["hash"], true) << i;
    }
    // This side refuses the same copies.
    if (events[i]["created_at"] == now) {
      EXPECT_EQ(check_event_json(events[i]).ok(), good) << i;
    }
  }
}

TEST(NostrInterop, NostrToolsEventsPassHere) {
  const Json made = node_run({"make"});
  ASSERT_TRUE(made.is_array());
  ASSERT_EQ(made.size(), 4u);
  for (const Json& e : made) {
    EXPECT_TRUE(event_from_json(e)) << json_write(e);
    Status checked = check_event_json(e);
    EXPECT_TRUE(checked) << checked.message() << " " << json_write(e);
    Json tampered = e;
    // A single added space is enough to make the recomputed id differ from the one the event
    // carries.
    tampered["content"] = tampered["content"].get<std::string>() + " ";
    EXPECT_FALSE(event_from_json(tampered));
  }
}

// The shop server started as the program starts it, on every address: a
// nostr-tools client on this computer's shop-network address publishes a
// post about RVN, reads it back, sees another connection's post arrive
// live, and the post reaches "relay-events.json".
class NostrInteropServer : public test::DataHomeTest {
 protected:
  // The server is stopped before the saver and the stores are taken away, so it no longer runs
  // when they go. These are shared by the whole process and would otherwise carry over into the
  // next test.
  void TearDown() override {
    shop_server::stop_server_for_tests();
    shop_server::reset_periodic_flags_for_tests();
    shop_server::server_start_slots().relay_store_saver = nullptr;
    reset_relay_stores_for_tests();
  }
};

TEST_F(NostrInteropServer, NostrToolsRelayClientOnTheShopAddress) {
  // The relay's routes are registered before the server is built and started.
  nostr_subsystem().install();
  nostr_subsystem().add_routes();
  // A short interval brings the periodic save well within the 20 seconds the last check allows.
  set_relay_save_interval_for_tests(std::chrono::milliseconds(500));
  const uint16_t port = static_cast<uint16_t>(test::free_loopback_port());
  // On a computer without a shop-network address the client falls back to loopback, which the
  // server also answers because it listens on 0.0.0.0.
  const std::string lan = shop_server::local_lan_address().value_or("127.0.0.1");
  shop_server::ServerState state = shop_server::build_server_state();
  auto started = shop_server::start_server_task(state, {.address = "0.0.0.0", .port = port,
                                                        .lan_address = [lan] { return std::optional<std::string>(lan); }});
  ASSERT_TRUE(started) << started.message();
  const Json out = node_run({"relay", "ws://" + lan + ":" + std::to_string(port) + "/api/relay"});
  EXPECT_TRUE(out["error"].is_null()) << json_write(out);
  EXPECT_EQ(out["published"], "");
  EXPECT_EQ(out["eose"], true);
  // Exactly one stored post is expected, the client's own. The live one must have another id,
  // which shows that it came from the second connection and is no echo.
  EXPECT_EQ(out["stored"], Json::array({out["first"]}));
  EXPECT_TRUE(out["live"].is_string()) << json_write(out);
  EXPECT_NE(out["live"], out["first"]);
  const std::string first = out.value("first", "");
  // The file is written by the periodic save and not at the moment of publishing, so it is polled
  // until the id turns up.
  EXPECT_TRUE(test::eventually([&] { return content("relay-events.json").find(first) != std::string::npos; },
                               std::chrono::seconds(20)));
  // The interval is a process-wide setting that outlasts this test, so it is set again here.
  set_relay_save_interval_for_tests(std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace qs::nostr
