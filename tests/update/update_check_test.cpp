// The update check through the command entry, against an update service
// double on loopback: the floor raised first, then what the service offers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "update/update_check.h"
#include "update/update_commands.h"
#include "support/data_home_test.h"
#include "support/loopback_server.h"

namespace qs::update {
namespace {

class UpdateCheck : public test::DataHomeTest {
 protected:
  void SetUp() override {
    auto registry = std::make_shared<Registry>();
    update_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override { unsetenv("APPIMAGE"); }
  void serve(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  void point_updater(bool at_service = true) {
    UpdaterConfig config;
    config.endpoints = {at_service ? "http://127.0.0.1:" + std::to_string(service_.port()) +
                                         "/update/{{target}}/{{arch}}/{{current_version}}"
                                   : "http://127.0.0.1:1/none"};
    config.insecure_transport = true;
    config.current_version = "0.9.10";
    ASSERT_TRUE(shell_.configure_updater(config));
  }
  InvokeAnswer check() { return shell_.invoke("main", "check_update", Json::object()).wait(); }
  std::string manifest(const Json& releases, const std::string& url = "https://dl.example/Quillstone.AppImage") {
    Json m = {{"version", "0.9.11"}, {"url", url}, {"signature", "c2ln"}};
    if (!releases.is_null()) m["signed_releases"] = releases;
    return json_write(m);
  }

  std::mutex mu_;
  int status_ = 204;
  std::string body_;
  std::vector<std::string> targets_;
  testing::LoopbackServer service_{[this](testing::Connection& c) {
    while (auto r = c.read_request()) {
      std::lock_guard lock(mu_);
      targets_.push_back(r->target);
      c.write(testing::http_answer(status_, body_, "Content-Type: application/json\r\n"));
    }
  }};
  HeadlessShell shell_;
};

TEST_F(UpdateCheck, AnswersByWhatTheServiceOffers) {
  point_updater();
  const Json entry = {{"linux-x86_64", {{"statement", "{}"}, {"signature", "s"}}}};
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> appimage;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {204, "", "/opt/q.AppImage", R"({"version":null})"},
      {200, R"({"version":"0.9.10","url":"https://x/a.AppImage"})", "/opt/q.AppImage", R"({"version":null})"},
      {200, manifest(nullptr), "/opt/q.AppImage", R"({"version":null,"blocked":"unpublished"})"},
      {200, manifest({{"windows-x86_64", {{"statement", "{}"}, {"signature", "s"}}}}), "/opt/q.AppImage",
       R"({"version":null,"blocked":"unpublished"})"},
      {200, manifest({{"linux-x86_64", {{"statement", "{}"}, {"signature", 5}}}}), "/opt/q.AppImage",
       R"({"version":null,"blocked":"unpublished"})"},
      {200, manifest(entry), "/opt/q.AppImage", R"({"version":"0.9.11","manual":false})"},
      {200, manifest(entry), std::nullopt, R"({"version":"0.9.11","manual":true})"},
      {200, manifest(entry, "https://dl.example/q.deb"), "/opt/q.AppImage", R"({"version":"0.9.11","manual":true})"},
  };
  for (const Case& c : cases) {
    serve(c.status, c.body);
    if (c.appimage) setenv("APPIMAGE", c.appimage->c_str(), 1);
    else unsetenv("APPIMAGE");
    const InvokeAnswer a = check();
    EXPECT_EQ(a.is_error() ? a.error : json_write(a.value), c.answer) << c.body;
  }
  EXPECT_EQ(targets_.front(), "/update/linux/x86_64/0.9.10");
  // A failed check says why.
  serve(500, "");
  EXPECT_EQ(check().error, "업데이트 확인 실패: 업데이트 서버가 500 으로 답했습니다. 잠시 뒤 다시 해 주세요.");
  serve(200, "not json");
  EXPECT_EQ(check().error, update_check_failure(kUpdateUnreadable));
  serve(200, R"({"version":"soon","url":"https://x/a.AppImage"})");
  EXPECT_EQ(check().error, update_check_failure(kUpdateNoVersion));
}

TEST_F(UpdateCheck, TheFloorIsRaisedFirst) {
  EXPECT_EQ(check().error, kUpdaterSetupError);
  EXPECT_TRUE(exists("update-policy/minimum.json"));
  point_updater(false);
  EXPECT_EQ(check().error, update_check_failure(kUpdateUnreachable));
  EXPECT_TRUE(exists("update-policy/minimum.json"));
  put("update-policy/minimum.json", "{}");
  const size_t asked = targets_.size();
  point_updater();
  EXPECT_EQ(check().error, "최소 버전 기록 손상");
  EXPECT_EQ(targets_.size(), asked);
  EXPECT_EQ(content("update-policy/minimum.json"), "{}");
}

}  // namespace
}  // namespace qs::update
