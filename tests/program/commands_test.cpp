/*
 * Drives the program's app commands from the name and Json payload a page sends, through the
 * invoke handler, to the answer or error text that comes back. The fixture registers the one
 * subsystem in a fresh registry, hands it to a headless shell and points the data home at a
 * temporary directory. Settings live in that home and opened addresses in the shell, but the quit
 * state is reached through free functions and outlasts a fixture, so it is cleared before and
 * after each test.
 */
#include "program/app_commands.h"
#include "home/app_home.h"
#include "home/quit_gate.h"
#include "program/startup.h"
#include "support/app_test_env.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"

namespace qs::program {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The app commands behind the real gate and dispatch, invoked as pages do.
class AppCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto registry = std::make_shared<Registry>();
    app_subsystem().register_commands(*registry);
    EXPECT_TRUE(registry->problems().empty());
    registry_ = registry;
    shell_.set_command_handler(make_invoke_handler(registry_));
    shell_.state().manage(std::make_shared<app_config::AppDescription>(app_config::create_app_description(app_config::embedded_assets())));
    cancel_quit();
  }
  void TearDown() override { cancel_quit(); }
  // Blocks until the answer is there, so commands run as tasks can be checked in order like those
  // answered at once.
  InvokeAnswer call(std::string_view command, Json payload = Json::object(), std::string_view window = "main") {
    return shell_.invoke(window, command, std::move(payload)).wait();
  }
  TempDir data_{"qs-cmd"};
  // Must stay below data_: members are built in order, and this one reads the directory's path. It
  // is also destroyed first, while data_ still exists.
  ScopedEnv env_{"QUORN_DOROD_HOME", data_.path().string()};
  std::shared_ptr<const Registry> registry_;
  HeadlessShell shell_;
};

TEST_F(AppCommandsTest, RunModesAndNames) {
  struct Row {
    const char* name;
    RunMode mode;
  } rows[] = {
      {"datadir_status", RunMode::at_once}, {"datadir_set", RunMode::at_once},   {"mode_get", RunMode::at_once},
      {"mode_set", RunMode::at_once},       {"open_external", RunMode::task},    {"move_offer", RunMode::task},
      {"move_fetch", RunMode::task},        {"move_cancel", RunMode::at_once},   {"distance_m", RunMode::at_once},
      {"tavik_take_close_request", RunMode::at_once}, {"tavik_prepare_quit", RunMode::task},
      {"tavik_cancel_quit", RunMode::at_once},        {"tavik_hide_main", RunMode::at_once},
      {"tavik_finish_quit", RunMode::at_once},        {"voice_open_microphone_settings", RunMode::task},
  };
  for (const auto& r : rows) EXPECT_EQ(registry_->run_mode(r.name), std::optional<RunMode>(r.mode)) << r.name;
  // The loop finds each row in the registry; equal counts then prove the reverse, so a newly
  // registered command fails here until it has a row.
  EXPECT_EQ(registry_->registered_names().size(), std::size(rows));
}

TEST_F(AppCommandsTest, ArgumentsAndBodiesAnswerAsTheirRows) {
  InvokeAnswer a = call("mode_set", Json{{"mode", " shop "}});
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(a.value["mode"], "shop");
  // Relies on the mode_set above having succeeded in this same data home.
  EXPECT_EQ(call("mode_get").value["chosen"], true);
  EXPECT_EQ(call("mode_set", Json{{"mode", "business"}}).error, "고를 수 있는 것은 「돕기」·「지갑」·「장사」 셋뿐입니다.");
  // rfind with position 0 matches only at the start, so the text after the prefix may change
  // freely.
  EXPECT_EQ(call("mode_set", Json::object()).error.rfind("invalid args `mode` for command `mode_set`", 0), 0u);

  EXPECT_EQ(call("datadir_set", Json{{"path", "rel"}}).error, "폴더 주소가 올바르지 않습니다.");
  EXPECT_TRUE(call("datadir_status").value.contains("candidates"));

  // With both arguments present the call reaches the command's own refusal; the next one, lacking
  // code, fails earlier, on its arguments.
  EXPECT_EQ(call("move_fetch", Json{{"host", "10.0.0.2"}, {"code", "1234"}}).error, kMoveRefusal);
  EXPECT_EQ(call("move_fetch", Json{{"host", "10.0.0.2"}}).error.rfind("invalid args `code` for command `move_fetch`", 0), 0u);
  EXPECT_EQ(call("move_offer", Json::object()).error.rfind("invalid args `what` for command `move_offer`", 0), 0u);
  EXPECT_EQ(call("move_offer", Json{{"what", "all"}}).error, kMoveRefusal);
  EXPECT_EQ(json_write(call("move_cancel").value), R"({"ok":true})");

  // One degree along the equator on a sphere of radius 6371000 m: 6371000 × π / 180 ≈ 111194.93.
  EXPECT_DOUBLE_EQ(call("distance_m", Json{{"lat1", 0}, {"lon1", 0}, {"lat2", 0}, {"lon2", 1}}).value.get<double>(),
                   111194.92664455874);
  // A number written as a string is not converted, and lon1 is named although lat2 and lon2 are
  // missing too.
  EXPECT_EQ(call("distance_m", Json{{"lat1", 0}, {"lon1", "0"}}).error.rfind("invalid args `lon1`", 0), 0u);
}

TEST_F(AppCommandsTest, OpeningOnlyKnownPlaces) {
  // A known name in the path does not count, nor, below, one that merely begins a longer host
  // name.
  InvokeAnswer refused = call("open_external", Json{{"url", "https://evil.example/ravencoin.org/"}});
  EXPECT_EQ(refused.error, "이 주소는 열지 않습니다. 우리가 아는 곳만 엽니다.\nhttps://evil.example/ravencoin.org/");
  EXPECT_TRUE(call("open_external", Json{{"url", "https://ravencoin.org.evil.example/"}}).is_error());
  InvokeAnswer ok = call("open_external", Json{{"url", "http://127.0.0.1:8080/ipfs/QmX"}});
  EXPECT_FALSE(ok.is_error()) << ok.error;
  EXPECT_TRUE(ok.value.is_null());
  // Exactly one entry: the two refused addresses never reached the shell.
  EXPECT_EQ(shell_.opened_urls(), std::vector<std::string>{"http://127.0.0.1:8080/ipfs/QmX"});
  EXPECT_EQ(call("open_external", Json{{"url", 5}}).error.rfind("invalid args `url` for command `open_external`", 0), 0u);

  // The microphone settings page is none of the known places.
  EXPECT_EQ(call("voice_open_microphone_settings").error, "permission");
  EXPECT_EQ(shell_.opened_urls().size(), 1u);
}

TEST_F(AppCommandsTest, QuitHandshakeThroughCommands) {
  set_close_requested();
  EXPECT_EQ(call("tavik_take_close_request").value, true);
  // Taking the request clears it, so one close is reported once.
  EXPECT_EQ(call("tavik_take_close_request").value, false);
  EXPECT_EQ(call("tavik_finish_quit").error, "종료 준비가 끝나지 않았어요.");
  EXPECT_EQ(call("tavik_hide_main").error, "트레이를 사용할 수 없어요.");
  EXPECT_EQ(json_write(call("tavik_prepare_quit").value), R"({"lock":"unknown"})");
  EXPECT_TRUE(call("tavik_cancel_quit").value.is_null());
  EXPECT_FALSE(quit_gate_view().quitting);
  // The small windows keep to their own commands.
  EXPECT_EQ(call("tavik_prepare_quit", Json::object(), "mini").error,
            "미니 창에서는 이 작업을 할 수 없어요. 큰 화면을 열어 주세요.");
  // The gate was open before the refused call, so this shows the refusal came before any quit
  // began.
  EXPECT_FALSE(quit_gate_view().quitting);
  // The cancel undid the first preparation, so finishing needs a new one.
  ASSERT_FALSE(call("tavik_prepare_quit").is_error());
  EXPECT_TRUE(call("tavik_finish_quit").value.is_null());
  EXPECT_EQ(shell_.pump(), std::optional<int>(0));
}

}  // namespace
}  // namespace qs::program
