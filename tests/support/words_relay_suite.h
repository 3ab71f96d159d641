#pragma once
// The suite of a topic's commands that reads keys from recovery words and
// talks to relays: one simulated node made from known recovery words and the
// relay double standing in for every relay, shared by the suite; each test
// has a data home of its own (so keys of its own), and commands go through
// the registry as the interface sends them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "commands/subsystem.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/relay_sim.h"
#include "support/relay_sim_list.h"
#include "wallet/words_fetch.h"

namespace qs::test {

inline constexpr const char* kSuiteWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

template <Subsystem (*Topic)()>
class WordsRelaySuite : public ::testing::Test {
 public:
  static RelaySim* relays() { return relays_; }

 protected:
  static void SetUpTestSuite() {
    env_ = new SimEnv(main_chain({std::string("-mnemonic=") + kSuiteWords}));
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
    Topic().register_commands(*registry);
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

  // Every connection to every relay runs `scripts` in turn (the last stays;
  // the log starts afresh).
  static void relays_run(const Json& scripts) {
    ASSERT_TRUE(relays_->reset());
    for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, scripts));
  }
  static Json accept_script() { return Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})"); }
  static Json refuse_script() {
    return Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",false,"blocked: no"]}]})");
  }
  // One read served from `events`.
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

}  // namespace qs::test
