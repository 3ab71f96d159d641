// The standby screen and the mini window's page in a real browser, fed
// snapshots of the test's own: the page server answers their few commands
// from fixtures and keeps every call, and the flow sends the core's events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_config/assets.h"
#include "browser_script.h"
#include "app_config/description.h"
#include "base/json.h"
#include "page_server.h"
#include "platform/process.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PageCall {
  std::string command;
  Json payload;
};

class BrowserPages : public ::testing::Test {
 protected:
  using Fake = std::function<InvokeAnswer(const std::string& command, const Json& payload)>;

  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    ::setenv("QS_UI_TOOLS", QS_UI_TOOLS, 1);
    const auto& table = app_config::embedded_assets();
    server_ = std::make_unique<PageServer>(table, app_config::create_app_description(table).csp,
                                           [this](const std::string& command, Json payload) {
                                             std::lock_guard lock(mu_);
                                             calls_.push_back({command, payload});
                                             return fake_(command, payload);
                                           });
  }
  void TearDown() override { server_.reset(); }

  static InvokeAnswer value(Json v) {
    InvokeAnswer a;
    a.value = std::move(v);
    return a;
  }
  static InvokeAnswer refusal(std::string text) {
    InvokeAnswer a;
    a.kind = InvokeAnswer::Kind::error;
    a.error = std::move(text);
    return a;
  }

  // Runs the flow script against `page`; answers the JSON of its last line.
  Json run_flow(const std::string& script, const std::string& page) {
    return run_browser_script(script, {server_->url(page)}, 120s);
  }

  // The fake's answers, handed to the server's threads under their lock.
  void answer_with(Fake fake) {
    std::lock_guard lock(mu_);
    fake_ = std::move(fake);
  }

  std::vector<PageCall> calls(const std::string& command) {
    std::lock_guard lock(mu_);
    std::vector<PageCall> out;
    for (const PageCall& c : calls_)
      if (c.command == command) out.push_back(c);
    return out;
  }

  std::mutex mu_;
  std::vector<PageCall> calls_;
  Fake fake_;
  std::unique_ptr<PageServer> server_;
};

// A snapshot as the core writes it: the node in step, a balance with money
// coming in, four deposits among two sends (the newest a refund), a shop's
// day.
Json standby_snapshot() {
  Json recent = Json::array();
  const char* dirs[] = {"out", "in", "in", "out", "in", "in"};
  for (int i = 0; i < 6; ++i)
    recent.push_back(Json{{"dir", dirs[i]},
                          {"sale", i == 1},
                          {"refund", i == 0},
                          {"amount", std::string(i % 3 ? "+" : "\u2212") + "1." + std::to_string(i)},
                          {"unit", "RVN"},
                          {"conf", i},
                          {"done", i >= 3},
                          {"ago", 90 * i}});
  return Json{{"masked", false},
              {"locale", "ko"},
              {"status", "ok"},
              {"node", {{"state", "ok"}, {"blocks", 100}, {"peers", 8}, {"behind", 0}}},
              {"balance", {{"known", true}, {"confirmed", "1,234.5"}, {"pending", "0.5"}, {"has_pending", true}}},
              {"recent", recent},
              {"lock", "locked"},
              {"awake", {{"holding", true}, {"note", ""}}},
              {"seller", {{"sales", 2}, {"sales_rvn", "3"}, {"deposits", 1}, {"deposits_rvn", "1"}, {"pending", 1}}},
              {"unseen", 0},
              {"need", 3},
              {"watching", true},
              {"notice", nullptr}};
}

using BrowserStandbyPage = BrowserPages;
TEST_F(BrowserStandbyPage, ClockDimmingShiftAndLeavingOnAnyKey) {
  int exits = 0;
  answer_with([&](const std::string& command, const Json&) -> InvokeAnswer {
    if (command == "standby_state")
      return value(Json{{"snapshot", standby_snapshot()},
                        {"settings", {{"dim_from", 22}, {"dim_to", 7}, {"shift", true}, {"locale", "ko"}}}});
    // The first leave fails: the next press tries again.
    if (command == "standby_exit") return ++exits == 1 ? refusal("표시 방식을 바꾸지 못했어요.") : value(nullptr);
    return refusal("Command " + command + " not found");
  });
  const Json seen = run_flow("standby_page.mjs", "/standby.html");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(calls("standby_state").size(), 1u);
  // Three presses: the failed leave, the one that went, one while leaving.
  EXPECT_EQ(calls("standby_exit").size(), 2u);
  // The page called nothing the standby window may not.
  std::lock_guard lock(mu_);
  for (const PageCall& c : calls_) EXPECT_TRUE(c.command == "standby_state" || c.command == "standby_exit") << c.command;
}

using BrowserMiniPage = BrowserPages;
TEST_F(BrowserMiniPage, SizesNoticesDragAndTheComputersZoneAndLanguage) {
  Json view = {{"size", "xs"},  {"on_top", true},   {"snap", true},          {"mask", false},
               {"capture_guard", true}, {"sound", true}, {"os_notify", true}, {"need", 3},
               {"locale", "en"}, {"os_notify_supported", false}};
  Json snap = standby_snapshot();
  snap["locale"] = "en";
  snap["seller"] = nullptr;
  snap["unseen"] = 2;
  answer_with([&](const std::string& command, const Json& payload) -> InvokeAnswer {
    if (command == "mini_state") return value(Json{{"settings", view}, {"snapshot", snap}});
    if (command == "mini_set") {
      for (const auto& [key, v] : payload["prefs"].items())
        if (view.contains(key))
          view[key] = key == "locale" ? Json(v.get<std::string>().starts_with("en") ? "en" : "ko") : v;
      return value(Json{{"settings", view}});
    }
    if (command == "mini_seen" || command == "mini_show" || command == "mini_open_main" ||
        command == "plugin:window|start_dragging")
      return value(nullptr);
    return refusal("Command " + command + " not found");
  });
  const Json seen = run_flow("mini_page.mjs", "/mini.html");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  // At its start the page told the core the computer's zone and language.
  const auto sets = calls("mini_set");
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets[0].payload["prefs"]["tz"], seen["tz"]);
  EXPECT_EQ(sets[0].payload["prefs"]["locale"], "ko-KR");
  // The size cycle as the owner pressed through it.
  std::vector<std::string> sizes;
  for (const PageCall& c : sets)
    if (c.payload["prefs"].contains("size")) sizes.push_back(c.payload["prefs"]["size"]);
  EXPECT_EQ(sizes, (std::vector<std::string>{"s", "m", "l", "s"}));
  EXPECT_EQ(calls("plugin:window|start_dragging").size(), seen["drags"].get<std::size_t>());
  EXPECT_GE(calls("mini_seen").size(), 1u) << "the banner was pressed";
  EXPECT_EQ(calls("mini_show").size(), 1u);
  EXPECT_EQ(calls("mini_show")[0].payload, Json({{"visible", false}}));
}

}  // namespace
}  // namespace qs::test
