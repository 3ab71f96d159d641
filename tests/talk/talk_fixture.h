#pragma once
// The talk commands' tests: one simulated node made from known recovery
// words and the relay double standing in for every relay, shared by a
// suite; each test has a data home of its own (so a talk key of its own)
// and commands go through the registry as the interface sends them.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "nostr/events.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "ipfs/ipfs_gateway.h"
#include "node/node_process.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/relay_sim.h"
#include "support/relay_sim_list.h"
#include "talk/talk_commands.h"
#include "talk/talk_key.h"
#include "wallet/words_fetch.h"

namespace qs::talk::test {

using namespace qs::test;

inline constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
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

class TalkSuite : public ::testing::Test {
 public:
  static RelaySim* relays() { return relays_; }

 protected:
  static void SetUpTestSuite() {
    env_ = new SimEnv(main_chain({std::string("-mnemonic=") + kWords}));
    relays_ = new RelaySim();
    relays_started_ = relays_->start();
  }
  static void TearDownTestSuite() {
    delete relays_;
    delete env_;
    relays_ = nullptr;
    env_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(env_->ok) << env_->node.last_error() << env_->node.stderr_text();
    ASSERT_TRUE(relays_started_);
    ASSERT_TRUE(relays_->reset());
    home_ = std::make_unique<NodeHome>(env_->node.datadir());
    env_->node.clear_faults();
    point_relay_list_at(*relays_);
    auto registry = std::make_shared<Registry>();
    talk_subsystem().register_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override {
    restore_relay_list();
    wallet::set_words_fetch_limit_for_tests({});
    home_.reset();
  }

  // The command's answer as JSON text, or "error: " and its text.
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  Json answer(std::string_view command, Json payload = Json::object()) {
    const std::string text = outcome(command, std::move(payload));
    auto parsed = json_parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed ? *parsed : Json();
  }

  // Every relay takes every event (the log starts afresh).
  static void relays_accept() {
    ASSERT_TRUE(relays_->reset());
    for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, accept_script()));
  }
  static Json accept_script() {
    return Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})");
  }
  // One read served from `events` on every relay, then connections that
  // take events (the log starts afresh).
  static void relays_serve_then_accept(const Json& events) {
    ASSERT_TRUE(relays_->reset());
    Json serve = Json::object();
    serve["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", events}, {"eose", true}}}}});
    for (const std::string& n : relay_sim_names())
      ASSERT_TRUE(relays_->script(n, Json::array({serve, accept_script()})));
  }
  static int relay_frames() {
    int n = 0;
    for (const std::string& name : relay_sim_names()) n += static_cast<int>(relays_->frames(name).size());
    return n;
  }

  static inline SimEnv* env_ = nullptr;
  static inline RelaySim* relays_ = nullptr;
  static inline bool relays_started_ = false;
  std::unique_ptr<NodeHome> home_;
  HeadlessShell shell_;
};

}  // namespace qs::talk::test
