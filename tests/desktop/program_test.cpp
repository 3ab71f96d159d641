// The real program on the test display: its main window comes up, a first
// start paints its pages on the processor, and SIGTERM ends it through its
// exit sequence.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/process.h"
#include "support/app_test_env.h"
#include "support/secret_service_bus.h"
#include "support/temp_dir.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

// The program with `env` set for it (and its page's console on standard
// error), what it says there captured and watched for its content.
Result<Child> start_watched(const std::vector<std::pair<const char*, std::string>>& env) {
  std::vector<std::unique_ptr<ScopedEnv>> set;
  for (const auto& [name, value] : env) set.push_back(std::make_unique<ScopedEnv>(name, value));
  ScopedEnv console("QS_WEBVIEW_CONSOLE", "1"), bridge("NO_AT_BRIDGE", "1");
  SpawnOptions opts;
  opts.err = ChildOutput::Capture;
  opts.err_watch_word = "quillstone: content ready";
  return spawn_process(QS_PROGRAM, {}, opts);
}

TEST(DesktopProgram, ShowsTheMainWindowAndEndsThroughItsExitSequenceOnSigterm) {
  ASSERT_TRUE(wait_for_window_manager()) << "needs the desktop test session";
  TempDir home("qs-program-home");
  ::setenv("QUORN_DOROD_HOME", home.path().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // In the sanitizer build the program reports the engines' own
  // process-lifetime allocations at exit unless told they are known.
  ::setenv("LSAN_OPTIONS", "suppressions=" QS_SOURCE_DIR "/tests/desktop/lsan.supp", 0);
  SpawnOptions opts;
  opts.err = ChildOutput::Capture;
  auto child = spawn_process(QS_PROGRAM, {}, opts);
  ::unsetenv("QUORN_DOROD_HOME");
  ASSERT_TRUE(child.ok()) << child.message();
  XProbe x;
  ASSERT_TRUE(x.ok());
  const bool shown = eventually(
      [&] {
        for (unsigned long w : x.client_windows())
          if (x.facts(w).net_wm_name == "Quillstone Desktop") return true;
        return false;
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(shown) << "no window titled Quillstone Desktop; the program said: " << child->captured_err();
  // The web engine's own threads cannot hold SIGTERM back: the program
  // hears it and runs its exit sequence; the exit code is its own.
  ::kill(child->pid(), SIGTERM);
  auto ended = child->wait_for(std::chrono::seconds(60));
  ASSERT_TRUE(ended.has_value()) << "still running after SIGTERM";
  EXPECT_TRUE(ended->exited) << "ended by signal " << ended->signal;
  EXPECT_EQ(ended->code, 0);
  EXPECT_NE(child->captured_err(std::chrono::seconds(5)).find("[shell] desktop shell"), std::string::npos);
  // Its pages' storage went into the data home, owner-only.
  EXPECT_TRUE(std::filesystem::is_directory(home / "desktop" / "webview"));
  EXPECT_EQ(std::filesystem::status(home / "desktop").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

// The environments of the web engine's page processes below `pid`.
std::vector<std::string> web_process_environments(int pid) {
  std::vector<std::string> out;
  for (int p : web_processes_below(pid)) {
    std::ifstream in("/proc/" + std::to_string(p) + "/environ");
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// A new owner's first start (nothing in the user's caches) paints its
// first-run cards with its page processes painting on the processor: the
// GL driver composites only, and compiles none of the painter's shaders.
// Their script engine keeps its own settings: its compilers serve the
// boards and long lists that an interpreter alone makes slow.
TEST(DesktopProgram, FirstStartOnAFreshProfilePaintsItsPagesOnTheProcessor) {
  ASSERT_TRUE(wait_for_window_manager()) << "needs the desktop test session";
  TempDir profile("qs-program-profile");
  ScopedUnset painter("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  ScopedUnset scripts("JSC_useJIT");
  auto started = start_watched({{"HOME", profile.path().string()},
                                {"XDG_CACHE_HOME", (profile / ".cache").string()},
                                {"XDG_CONFIG_HOME", (profile / ".config").string()},
                                {"QUORN_DOROD_HOME", (profile / "qs").string()}});
  ASSERT_TRUE(started.ok()) << started.message();
  std::optional<Child> child = *started;
  EXPECT_TRUE(eventually([&] { return child->err_mentions_watch_word(); }, std::chrono::seconds(60)))
      << "the first-run cards never came; the program said: " << child->captured_err();
  const std::vector<std::string> pages = web_process_environments(child->pid());
  EXPECT_FALSE(pages.empty()) << "no page process below the program";
  for (const std::string& env : pages) {
    EXPECT_NE(env.find(std::string("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1") + '\0'), std::string::npos);
    EXPECT_EQ((std::string(1, '\0') + env).find(std::string("\0JSC_useJIT=", 12)), std::string::npos);
  }
  ::kill(child->pid(), SIGTERM);
  ASSERT_TRUE(child->wait_for(std::chrono::seconds(60)).has_value()) << "still running after SIGTERM";
}

// Whether the page process `pid` maps a file whose name ends in `name`.
bool maps_file(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(in, line);)
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
  return false;
}

// Once its first page has been shown a while, the page process of the
// program's windows (the shell's part loaded into it from beside the
// program) gives back the pages of the engine's files its start read.
TEST(DesktopProgram, ItsPageProcessGivesBackThePagesItsStartReadOnceTheStartIsOver) {
  ASSERT_TRUE(wait_for_window_manager()) << "needs the desktop test session";
  TempDir home("qs-program-home");
  auto started = start_watched({{"QUORN_DOROD_HOME", home.path().string()}});
  ASSERT_TRUE(started.ok()) << started.message();
  std::optional<Child> child = *started;
  const std::string said = "its page process gave back ";
  EXPECT_TRUE(
      eventually([&] { return child->captured_err().find(said) != std::string::npos; }, std::chrono::seconds(60)))
      << "no page process gave anything back; the program said: " << child->captured_err();
  const std::vector<int> pages = web_processes_below(child->pid());
  EXPECT_FALSE(pages.empty()) << "no page process below the program";
  for (int page : pages) EXPECT_TRUE(maps_file(page, "/web-process/quillstone_web_process.so")) << page;
  ::kill(child->pid(), SIGTERM);
  ASSERT_TRUE(child->wait_for(std::chrono::seconds(60)).has_value()) << "still running after SIGTERM";
}

// A start whose key store never answers (its keyring hung, its name still
// held on the bus: each call waits the bus's 25 s) still ends on SIGTERM
// through its exit sequence, from each point of the start: its first line,
// its main window on the display, its page's content come.
TEST(DesktopProgram, EndsOnSigtermFromEachPointOfAStartWhoseKeyStoreNeverAnswers) {
  ASSERT_TRUE(wait_for_window_manager()) << "needs the desktop test session";
  SecretServiceBus bus;
  ASSERT_TRUE(bus.ok());
  bus.stop_answering();
  XProbe x;
  ASSERT_TRUE(x.ok());
  const auto has_main_window = [&] {
    for (unsigned long w : x.client_windows())
      if (x.facts(w).net_wm_name == "Quillstone Desktop") return true;
    return false;
  };
  struct Point {
    const char* name;
    std::function<bool(Child&)> reached;
  };
  const std::vector<Point> points = {
      {"its first line", [](Child& c) { return c.captured_err().find("[shell] desktop shell") != std::string::npos; }},
      {"its main window", [&](Child&) { return has_main_window(); }},
      {"its content", [](Child& c) { return c.err_mentions_watch_word(); }},
  };
  for (const Point& point : points) {
    // Each start's own window gone before the next looks for one.
    ASSERT_TRUE(eventually([&] { return !has_main_window(); }, std::chrono::seconds(20)));
    TempDir home("qs-program-home");
    auto started = start_watched({{"QUORN_DOROD_HOME", home.path().string()}});
    ASSERT_TRUE(started.ok()) << started.message();
    std::optional<Child> child = *started;
    ASSERT_TRUE(eventually([&] { return point.reached(*child); }, std::chrono::seconds(40)))
        << point.name << " never came; the program said: " << child->captured_err();
    ::kill(child->pid(), SIGTERM);
    // Well within one key-store call's limit, however busy the machine.
    auto ended = child->wait_for(std::chrono::seconds(15));
    if (!ended) child->kill();
    ASSERT_TRUE(ended.has_value()) << "SIGTERM at " << point.name
                                   << ": still running; the program said: " << child->captured_err();
    EXPECT_TRUE(ended->exited && ended->code == 0) << point.name << ": ended by signal " << ended->signal;
  }
}

// Settings and the shop's own file far past what their kind may hold
// (sparse, so no memory or disk could take them): the start neither aborts
// nor moves them aside, its content comes, SIGTERM still ends it through
// its exit sequence, and each is left as it was.
TEST(DesktopProgram, FilesFarPastTheirMostNeitherAbortTheStartNorKeepItFromEnding) {
  ASSERT_TRUE(wait_for_window_manager()) << "needs the desktop test session";
  TempDir home("qs-program-home");
  constexpr std::uintmax_t kHuge = std::uintmax_t{5} << 30;
  const std::vector<std::string> names = {"mode.json", "shop.json", "map.json", "display-mode.json",
                                          "mini-window.json"};
  for (const std::string& name : names) {
    std::ofstream(home / name).flush();
    ASSERT_EQ(::truncate((home / name).c_str(), static_cast<off_t>(kHuge)), 0) << name;
  }
  auto started = start_watched({{"QUORN_DOROD_HOME", home.path().string()}});
  ASSERT_TRUE(started.ok()) << started.message();
  std::optional<Child> child = *started;
  ASSERT_TRUE(eventually([&] { return child->err_mentions_watch_word(); }, std::chrono::seconds(60)))
      << "the content never came; the program said: " << child->captured_err();
  ::kill(child->pid(), SIGTERM);
  auto ended = child->wait_for(std::chrono::seconds(60));
  if (!ended) child->kill();
  ASSERT_TRUE(ended.has_value()) << "still running after SIGTERM; the program said: " << child->captured_err();
  EXPECT_TRUE(ended->exited && ended->code == 0) << "ended by signal " << ended->signal;
  std::vector<std::string> there;
  for (const auto& e : std::filesystem::directory_iterator(home.path())) there.push_back(e.path().filename().string());
  for (const std::string& name : names) {
    EXPECT_EQ(std::filesystem::file_size(home / name), kHuge) << name;
    for (const std::string& other : there)
      EXPECT_FALSE(other != name && other.starts_with(name)) << other << ": " << name << " was moved or copied aside";
  }
}

// The start above looks for its window among the window manager's list
// while the last start's window goes away: a window gone between the list
// and the look at it reads as one with no facts, and the tests go on.
TEST(DesktopProgram, AWindowGoneBeforeTheProbeLooksAtItHasNoFacts) {
  XProbe x;
  ASSERT_TRUE(x.ok());
  constexpr unsigned long kNoWindow = 1;  // below every client's ids
  const XWindowFacts f = x.facts(kNoWindow);
  EXPECT_TRUE(f.net_wm_name.empty());
  EXPECT_TRUE(f.net_wm_state.empty());
  EXPECT_EQ(x.frame_of(kNoWindow), kNoWindow);
  EXPECT_TRUE(x.ok());
}

TEST(DesktopProgram, HelpPrintsTheUsageAndStartsNothing) {
  TempDir home("qs-program-help");
  for (const char* flag : {"--help", "-h"}) {
    ::setenv("QUORN_DOROD_HOME", home.path().c_str(), 1);
    RunOptions o;
    o.limit = std::chrono::seconds(30);
    auto r = run_collect(QS_PROGRAM, {flag}, o);
    ::unsetenv("QUORN_DOROD_HOME");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(r->timed_out) << flag << ": the program started instead";
    ASSERT_TRUE(r->status && r->status->success()) << flag;
    EXPECT_EQ(r->out.rfind("사용법: quillstone", 0), 0u) << r->out;
    EXPECT_NE(r->out.find("--help"), std::string::npos);
    // No window, no files: the data home was never touched.
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << flag;
  }
}

}  // namespace
}  // namespace qs::test
