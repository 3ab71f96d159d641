// Files dragged onto the main window: every window's page is told, and the
// dropped paths become the only ones the IPFS commands will read.
#include <gtest/gtest.h>

#include "ipfs/dropped_paths.h"
#include "platform/headless_shell.h"
#include "program/startup.h"

namespace qs::program {
namespace {

WindowSpec window_named(const char* label) {
  WindowSpec window;
  window.label = label;
  window.url = std::string(label) + ".html";
  return window;
}

WindowEvent drag(WindowEvent::Kind kind, std::vector<std::string> paths = {}) {
  WindowEvent e;
  e.kind = kind;
  e.paths = std::move(paths);
  return e;
}

TEST(DropEvents, TheMainWindowsDragsReachEveryWindow) {
  HeadlessShell shell;
  shell.set_window_event_listener(on_main_window_event);
  ASSERT_TRUE(shell.create_window(window_named("main")).ok());
  ASSERT_TRUE(shell.create_window(window_named("mini")).ok());

  using K = WindowEvent::Kind;
  const std::vector<std::string> paths{"/home/owner/사진 1.png", "/home/owner/b.txt"};
  for (auto kind : {K::drag_enter, K::drag_over, K::drag_leave}) shell.send_window_event("main", drag(kind));
  shell.send_window_event("main", drag(K::drop, paths));
  (void)shell.pump();

  for (const char* label : {"main", "mini"}) {
    std::vector<std::string> names;
    for (const auto& e : shell.events(label)) names.push_back(e.event);
    EXPECT_EQ(names, (std::vector<std::string>{"drop-enter", "drop-leave", "drop-leave", "drop-files"})) << label;
    EXPECT_EQ(shell.events(label).back().payload, Json({{"paths", paths}})) << label;
  }
  for (const auto& p : paths) EXPECT_TRUE(ipfs::is_dropped_path(p)) << p;

  // A drop on another window is remembered but told to no page.
  shell.send_window_event("mini", drag(K::drop, {"/home/owner/c.pdf"}));
  (void)shell.pump();
  EXPECT_TRUE(ipfs::is_dropped_path("/home/owner/c.pdf"));
  EXPECT_EQ(shell.events("main").size(), 4u);
}

}  // namespace
}  // namespace qs::program
