// The shop screen's relay card in the browser against the real core: the
// event the page sent on is the one the shop's own relay now keeps.
#include "browser_flows.h"

#include "base/clock.h"
#include "base/json.h"
#include "home/public_relays.h"
#include "net/http_server.h"
#include "nostr/events.h"
#include "nostr/nostr_routes.h"
#include "nostr/relay_list.h"
#include "nostr/relay_store.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"

namespace qs::test {
namespace {

// Checks that an event signed in the test and handed to the page ends up, unchanged, in the relay
// store of a server running in this same process. SetUp serves the router on a free loopback port
// and points the public relay list at a closed one, so a publish can succeed only locally. The
// test then compares what the page reported with the core's answers and the store. TearDown puts
// the shared settings and stores back.
class BrowserRelay : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    // A skip inside the base SetUp only returns from that call, so it has to be checked again
    // here.
    if (IsSkipped()) return;
    // The shop's relay on a loopback port; the public relays out of reach.
    nostr::reset_relay_stores_for_tests();
    nostr::register_nostr_routes();
    HttpListener listener = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok());
    // Port 0 let the system choose, so the number is read before the listener is moved into the
    // server.
    const uint16_t port = listener.port();
    relay_ = HttpServer::serve(std::move(listener), std::make_shared<const Router>(
                                                        shop_server::build_router(shop_server::empty_server_state())));
    shop_server::set_server_start_options_for_tests({.address = "127.0.0.1", .port = port});
    const std::string nowhere = "ws://127.0.0.1:" + std::to_string(nowhere_.port()) + "/r";
    set_public_relays({nowhere, nowhere, nowhere});
  }
  void TearDown() override {
    // Null when SetUp skipped or failed early, since TearDown still runs then.
    if (relay_) relay_->stop();
    set_public_relays({});
    shop_server::set_server_start_options_for_tests({});
    nostr::reset_relay_stores_for_tests();
    BrowserFlows::TearDown();
  }
  std::shared_ptr<HttpServer> relay_;
  ClosedLoopbackPort nowhere_;
};

TEST_F(BrowserRelay, ASignedEventReachesTheShopsRelay) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  std::array<uint8_t, 32> key;
  key.fill(9);
  auto event = nostr::sign_nostr_event(key, 1, Json::array({Json::array({"t", "ravencoin"})}), "RVN 오늘의 시세",
                                       now_unix());
  ASSERT_TRUE(event);
  // An event with a kind but no signature; the core's error is kept to compare with the page's
  // text.
  const InvokeAnswer refused = ask("nostr_publish", Json{{"event", Json{{"kind", 1}}}});
  ASSERT_TRUE(refused.is_error());

  const Json seen = run_flow("shop_relay.mjs", {json_write(*event)});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["state"], Json({"꺼짐", "0개", "—"}));
  EXPECT_TRUE(page_shows(seen["refused"], refused.error));
  EXPECT_EQ(seen["took"], Json::array({nostr::local_relay_url()}));
  // One failure for each list entry, though all three hold the same address.
  EXPECT_EQ(seen["failed"], 3);
  // The empty filter sets no condition, so a count of one also shows the refused event was not
  // stored.
  const auto kept = nostr::relay_query_posts_for_tests({Json::object()});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(json_write(*kept[0]), json_write(*event));
}

}  // namespace
}  // namespace qs::test
