#pragma once
// The identity and wallet-link commands' tests: one simulated node made from
// known recovery words and the relay double standing in for every relay,
// shared by a suite; each test has a data home of its own, and commands go
// through the registry as the interface sends them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/relay_sim.h"
#include "support/relay_sim_list.h"
#include "wallet/words_fetch.h"
#include "wallet_link/wallet_link_commands.h"

namespace qs::wallet_link::test {

using namespace qs::test;

inline constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Keys of kWords without passphrase, from a plain Python derivation
// (hashlib PBKDF2 and HMAC, textbook curve arithmetic).
inline constexpr const char* kPersonSecret = "8f85a9b9780bf88d91f018ca75705673d6c00c8d5b13b442e6b09b14c13c7394";
inline constexpr const char* kPersonPub = "b2b99a84f316d90b893ebd5e11c0b8d87adc0eb380371c5c3b58190f70895bb0";
inline constexpr const char* kLegacySecret = "30b273c1ffc274adeeb3ef21c5280ccc9d53a54872fb648ee5d3fae028821a60";
inline constexpr const char* kLegacyPub = "3c3ad049130f78654a142d562793fd358e04e6f39df7c996791f238ec2e57232";
inline constexpr const char* kArtistSecret = "6a1170a23828d0cc9458cbbd186108f3e80727b4fd1e60d792f49c870ccaf3cb";
inline constexpr const char* kArtistPub = "8c6eb42e02d007d60e52ae2ef50de7066a3ec27ca4b37b55e00126ba566b338a";

class IdentitySuite : public ::testing::Test {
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
    wallet_link_subsystem().register_commands(*registry);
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

  // Every connection to every relay runs `scripts` in turn (the last stays).
  static void relays_run(const Json& scripts) {
    ASSERT_TRUE(relays_->reset());
    for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, scripts));
  }
  static Json accept_script() { return Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})"); }
  static Json refuse_script() {
    return Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",false,"blocked: no"]}]})");
  }
  static Json serve_script(const Json& events) {
    Json serve = Json::object();
    serve["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", events}, {"eose", true}}}}});
    return serve;
  }
  // Every frame every relay received, parsed.
  static std::vector<Json> relay_frames() {
    std::vector<Json> out;
    for (const std::string& name : relay_sim_names())
      for (const std::string& f : relays_->frames(name)) out.push_back(Json::parse(f));
    return out;
  }

  static inline SimEnv* env_ = nullptr;
  static inline RelaySim* relays_ = nullptr;
  static inline bool relays_started_ = false;
  std::unique_ptr<NodeHome> home_;
  HeadlessShell shell_;
};

}  // namespace qs::wallet_link::test
