// The shell's plug-ins as the pages use them: alert and confirm through the
// real message box, the opener with its scope and xdg-open, the restart,
// and the updater's settings.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "desktop_fixture.h"
#include "platform/headless_shell.h"
#include "platform/process.h"

namespace qs::test {
namespace {

using Plugins = DesktopTest;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Plugins, AlertReturnsAtOnceAndConfirmAwaitsTheOwnersAnswerInTheRealBox) {
  drive([&] {
    open("main");
    // alert returns before anyone answers its box; the loop goes on.
    EXPECT_EQ(eval("main", "const r = alert('저장했어요'); return [r === undefined, typeof r];"),
              (Json::array({true, "undefined"})));
    ASSERT_TRUE(eventually([&] { return shell().message_boxes_for_tests() == std::vector<std::string>{"저장했어요"}; }));
    // The program's own words on the buttons, whatever the toolkit's locale.
    EXPECT_EQ(shell().message_box_buttons_for_tests(), std::vector<std::string>{"확인"});
    EXPECT_EQ(eval("main", "return 1 + 1;"), Json(2));
    ASSERT_TRUE(shell().answer_message_box_for_tests(true));

    for (bool accept : {true, false}) {
      EXPECT_EQ(eval("main",
                     "window.answer = 'waiting'; const p = confirm('끝낼까요?');"
                     "p.then((v) => { window.answer = v; }); return p instanceof Promise;"),
                Json(true));
      ASSERT_TRUE(eventually([&] { return shell().message_boxes_for_tests() == std::vector<std::string>{"끝낼까요?"}; }));
      EXPECT_EQ(shell().message_box_buttons_for_tests(), (std::vector<std::string>{"취소", "확인"}));
      EXPECT_EQ(eval("main", "return window.answer;"), Json("waiting"));
      ASSERT_TRUE(shell().answer_message_box_for_tests(accept));
      EXPECT_TRUE(eventually_true("main", std::string("return window.answer === ") + (accept ? "true" : "false") + ";"))
          << accept;
    }
    EXPECT_TRUE(shell().message_boxes_for_tests().empty());
  });
}

TEST_F(Plugins, TheOpenerHandsAnAllowedAddressToXdgOpenAsOneArgument) {
  // A fake xdg-open first on PATH records each argument between markers.
  TempDir bin("qs-fake-opener");
  const auto log = bin / "opened.log";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" << log.string() << "'; done\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  drive([&] {
    open("main");
    // A link that opens a new window goes to the system's opener.
    EXPECT_EQ(eval("main",
                   "const a = document.createElement('a'); a.href = 'https://example.org/a b?x=1&y=\"2\"#f';"
                   "a.target = '_blank'; a.textContent = 'x'; document.body.append(a); a.click(); return true;"),
              Json(true));
    ASSERT_TRUE(eventually([&] { return read_file(log).find(']') != std::string::npos; }));
    // Outside the opener's scope: refused, nothing started.
    EXPECT_EQ(eval("main",
                   "try { await t.invoke('plugin:opener|open_url', {url: 'file:///etc/passwd'}); return 'opened'; }"
                   " catch (e) { return e; }"),
              Json("Not allowed to open url file:///etc/passwd"));
    EXPECT_EQ(eval("main", "return await t.invoke('plugin:opener|open_url', {url: 'mailto:owner@example.org'});"),
              Json(nullptr));
    ASSERT_TRUE(eventually([&] { return read_file(log).find("mailto:") != std::string::npos; }));
  });
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(read_file(log), "[https://example.org/a%20b?x=1&y=%222%22#f]\n[mailto:owner@example.org]\n");
}

TEST_F(Plugins, ARestartRunsTheExitSequenceThenStartsTheProgramAgain) {
  TempDir dir("qs-restart");
  const auto log = dir / "probe.log";
  auto run = run_collect(QS_DESKTOP_PROBE, {"restart", log.string()}, RunOptions{.limit = std::chrono::seconds(60)});
  ASSERT_TRUE(run.ok()) << run.message();
  ASSERT_TRUE(run->status.has_value());
  EXPECT_TRUE(run->status->success());
  // The first run ended through its exit sequence, the second started in
  // the same process with the same arguments and ended too.
  EXPECT_EQ(read_file(log), "start\nexit\nstart\nexit\n");
}

TEST(DesktopUpdater, EndpointsAreFilledForThisPlatformAndPlainHttpIsRefused) {
  HeadlessShell none_needed;  // the settings are the shell's, display or not
  UpdaterConfig config;
  config.pubkey = "key";
  config.current_version = "0.9.10";
  config.endpoints = {"https://example.org/update/{{target}}/{{arch}}/{{current_version}}"};
  ASSERT_TRUE(none_needed.configure_updater(config).ok());
  ASSERT_TRUE(none_needed.updater().has_value());
  EXPECT_EQ(none_needed.updater()->endpoints,
            std::vector<std::string>{"https://example.org/update/linux/x86_64/0.9.10"});
  EXPECT_EQ(none_needed.updater()->pubkey, "key");

  config.endpoints.push_back("http://example.org/update/{{target}}");
  Status refused = none_needed.configure_updater(config);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("http://example.org/update/linux"), std::string::npos) << refused.message();
  // The refused settings change nothing.
  EXPECT_EQ(none_needed.updater()->endpoints.size(), 1u);
  config.insecure_transport = true;
  EXPECT_TRUE(none_needed.configure_updater(config).ok());
}

}  // namespace
}  // namespace qs::test
