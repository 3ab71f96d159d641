#pragma once
// The talk commands' tests (support/words_relay_suite.h): each test has a
// talk key of its own.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/json.h"
#include "ipfs/ipfs_gateway.h"
#include "node/node_process.h"
#include "nostr/events.h"
#include "support/relay_sim_list.h"
#include "support/words_relay_suite.h"
#include "talk/talk_commands.h"
#include "talk/talk_key.h"

namespace qs::talk::test {

using namespace qs::test;

inline constexpr const char* kWords = kSuiteWords;
// The key at m/44'/175'/7'/0/0 of kWords without passphrase, as
// @scure/bip39 and @scure/bip32 derive it.
inline constexpr const char* kWordsTalkKey = "8f85a9b9780bf88d91f018ca75705673d6c00c8d5b13b442e6b09b14c13c7394";

// An event signed by the test identity `who` (its secret: 32 bytes of who).
inline Json test_signed_event(uint8_t who, int64_t kind, Json tags, const std::string& content, int64_t at) {
  std::array<uint8_t, 32> secret{};
  secret.fill(who);
  auto e = nostr::sign_nostr_event(FixedView<32>(secret), kind, std::move(tags), content, at);
  EXPECT_TRUE(e.ok());
  return e ? *e : Json();
}

// The IPFS stand-in ("serve": API and gateway) for a suite, and the
// program pointed at it.
class IpfsStandIn {
 public:
  bool start() {
    if (!sim_.start("ipfs-sim", {"serve"})) return false;
    auto info = json_parse(http_request(sim_.port(), "POST", "/sim/gateway", "{}").body);
    gateway_port_ = info ? info->value("port", 0) : 0;
    return gateway_port_ > 0;
  }
  bool reset() { return http_request(sim_.port(), "POST", "/sim/reset", "{}").status == 200; }
  void point_at() {
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(sim_.port()));
    ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(gateway_port_));
  }
  static void point_away() {
    node::set_ipfs_api_root_for_tests("");
    ipfs::set_ipfs_gateway_base(std::string(ipfs::kDefaultIpfsGatewayBase));
  }
  int port() const { return sim_.port(); }
  int gateway_port() const { return gateway_port_; }
  HttpReply post(const std::string& path, const std::string& body = "{}") {
    return http_request(sim_.port(), "POST", path, body);
  }
  // The log of requests the stand-in took.
  Json requests() { return json_parse(post("/sim/requests").body).value_or(Json::array()); }

 private:
  SimService sim_;
  int gateway_port_ = 0;
};

class TalkSuite : public WordsRelaySuite<talk_subsystem> {
 protected:
  // Every relay takes every event (the log starts afresh).
  static void relays_accept() { relays_run(accept_script()); }
  // One read served from `events` on every relay, then connections that
  // take events (the log starts afresh).
  static void relays_serve_then_accept(const Json& events) {
    relays_run(Json::array({serve_script(events), accept_script()}));
  }
  // How many frames the relays received.
  static int relay_frames() {
    int n = 0;
    for (const std::string& name : relay_sim_names()) n += static_cast<int>(relays_->frames(name).size());
    return n;
  }
};

}  // namespace qs::talk::test
