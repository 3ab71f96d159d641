#pragma once
// The AI services double (tests/support/ai-sim) from C++: started once per
// suite; answers scripted per path, requests read back, and the AI client's
// settings pointed at it through its test CA.
#include <gtest/gtest.h>

#include <string>

#include "ai/ai_services.h"
#include "ai/usage_counters.h"
#include "base/json.h"
#include "keystore/credential_backend.h"
#include "support/app_test_env.h"
#include "support/fake_credential_store.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::test {

class AiSim {
 public:
  bool start() {
    if (!sim_.start("ai-sim")) return false;
    auto info = json_parse(http_request(sim_.port(), "GET", "/sim/info", "").body);
    if (!info || !info->is_object()) return false;
    https_port_ = info->value("https_port", 0);
    ca_file_ = info->value("ca_file", "");
    return https_port_ > 0 && !ca_file_.empty();
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
  // Where a script outside this process scripts the double ("/sim/...").
  std::string control_url() const { return "http://127.0.0.1:" + std::to_string(sim_.port()); }

  // Every service of the AI client at this double.
  void point_settings(std::chrono::milliseconds limit = std::chrono::milliseconds(20'000)) const {
    ai::AiServiceSettings s;
    s.anthropic_base = base();
    s.gemini_base = base();
    for (auto id : {"openai", "groq", "xai", "meta"}) s.openai_bases[id] = base() + "/" + id + "/v1";
    s.ca_file = ca_file_;
    s.connect_timeout = limit;
    s.request_timeout = limit;
    s.messages_timeout = limit;
    s.check_timeout = limit;
    s.refresh_timeout = limit;
    ai::set_ai_service_settings(s);
  }

  bool reset() { return control("reset", Json::object()); }
  // The answers of `path`, in order; the last one stays.
  bool answer(const std::string& path, const Json& answers) {
    return control("answer", Json{{"path", path}, {"answers", answers}});
  }
  Json requests() { return get("/sim/requests"); }
  Json followed() { return get("/sim/followed"); }

 private:
  bool control(const std::string& what, const Json& body) {
    return http_request(sim_.port(), "POST", "/sim/" + what, json_write(body)).status == 200;
  }
  Json get(const std::string& path) {
    auto r = json_parse(http_request(sim_.port(), "GET", path, "").body);
    return r ? *r : Json::array();
  }
  SimService sim_;
  int https_port_ = 0;
  std::string ca_file_;
};

// One double for the suite of a fixture `Base`; before each test its
// scripts are cleared and the AI settings pointed at it.
template <class Base>
class WithAiSim : public Base {
 protected:
  static void SetUpTestSuite() {
    sim_ = new AiSim();
    ASSERT_TRUE(sim_->start());
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
    ai::set_ai_service_settings({});
  }
  void SetUp() override {
    Base::SetUp();
    ASSERT_TRUE(sim_->reset());
    sim_->point_settings();
  }
  static inline AiSim* sim_ = nullptr;
};

// Per test a data home of its own, the fake secret store and usage counters
// of the test's own.
class AiSimSuite : public WithAiSim<::testing::Test> {
 protected:
  void SetUp() override {
    WithAiSim::SetUp();
    usage_.state = ai::load_ai_usage(home_.path() / "ai-usage.json");
  }
  // A key for each provider, stored where the key store reads it.
  void give_keys(std::initializer_list<const char*> providers) {
    for (const char* id : providers)
      store_->put(keystore::ai_credential_service(), id, "key-" + std::string(id) + "-0123456789abcdef");
  }

  TempDir home_{"qs-ai-home"};
  ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
  ScopedFakeCredentialStore store_;
  ai::AiUsageCounters usage_;
};

}  // namespace qs::test
