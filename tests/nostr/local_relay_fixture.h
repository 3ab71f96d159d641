#pragma once
// The local relay on a running shop server (a free loopback port, the
// test's own data home) and WebSocket clients of it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/json.h"
#include "nostr/nostr_routes.h"
#include "nostr/relay_service.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "shop_server/server_state.h"
#include "support/data_home_test.h"
#include "support/shop_server_loopback.h"
#include "support/waiting.h"

namespace qs::test {

// One client connection of the local relay.
class RelayPeer {
 public:
  explicit RelayPeer(uint16_t port) {
    auto s = nostr::RelaySocket::open("ws://127.0.0.1:" + std::to_string(port) + "/api/relay",
                                      std::chrono::seconds(10));
    EXPECT_TRUE(s) << s.message();
    if (s) socket_ = std::move(*s);
  }
  bool ok() const { return socket_ != nullptr; }
  void send(const Json& frame) { send_text(json_write(frame)); }
  void send_text(const std::string& text) {
    ASSERT_TRUE(socket_);
    EXPECT_TRUE(socket_->send_text(text));
  }
  // The next text frame as JSON; null when none came within the bound or
  // the connection ended.
  Json next(std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    if (!socket_) return Json();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      auto in = socket_->receive(deadline);
      if (in.kind == nostr::RelaySocket::Incoming::Kind::other) continue;
      if (in.kind != nostr::RelaySocket::Incoming::Kind::text) {
        last_kind_ = in.kind;
        return Json();
      }
      auto v = json_parse(in.text);
      return v ? *v : Json(in.text);
    }
  }
  nostr::RelaySocket::Incoming::Kind last_kind() const { return last_kind_; }
  // The frames up to and including the EOSE of `sub`.
  std::vector<Json> until_eose(const std::string& sub) {
    std::vector<Json> out;
    for (Json f = next(); !f.is_null(); f = next()) {
      out.push_back(f);
      if (f.is_array() && f.size() == 2 && f[0] == "EOSE" && f[1] == sub) break;
    }
    return out;
  }
  // Publishes and gives the OK frame.
  Json publish(const Json& event) {
    send(Json::array({"EVENT", event}));
    return next();
  }
  void close() { socket_.reset(); }

 private:
  std::unique_ptr<nostr::RelaySocket> socket_;
  nostr::RelaySocket::Incoming::Kind last_kind_ = nostr::RelaySocket::Incoming::Kind::text;
};

class LocalRelayTest : public DataHomeTest {
 protected:
  void SetUp() override {
    nostr::reset_relay_stores_for_tests();
    nostr::set_relay_shares_for_tests({});
    nostr::register_nostr_routes();
    state_ = shop_server::empty_server_state();
    server_.start(state_);
  }
  void TearDown() override {
    server_.stop();
    // Every connection's place is given back once its session ends.
    eventually([] { return nostr::relay_connection_count_for_tests() == 0; });
    nostr::reset_relay_stores_for_tests();
    nostr::set_relay_shares_for_tests({});
    nostr::set_phone_channel_hooks({});
  }
  uint16_t port() const { return server_.port(); }

  shop_server::ServerState state_;
  LoopbackShopServer server_;
};

}  // namespace qs::test
