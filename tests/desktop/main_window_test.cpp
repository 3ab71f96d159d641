// The main window on a real display: the program's own commands, events,
// the close-to-quit handshake through the window manager, and what the
// screen shows.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop_fixture.h"
#include "home/quit_gate.h"
#include "program/startup.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

using MainWindow = DesktopTest;

// The colour the screen shows at a point of a saved screenshot.
std::optional<std::array<unsigned, 3>> pixel_at(const std::string& png, int x, int y) {
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!pb) return std::nullopt;
  std::optional<std::array<unsigned, 3>> out;
  if (x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(pb) && y < gdk_pixbuf_get_height(pb)) {
    const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
    out = std::array<unsigned, 3>{p[0], p[1], p[2]};
  }
  g_object_unref(pb);
  return out;
}

TEST_F(MainWindow, AnswersCommandsReceivesEventsAndHoldsBackTheWindowManagersClose) {
  use_program_handler();
  (void)take_close_request();
  const int code = drive([&] {
    ASSERT_TRUE(program::open_main_window(shell()).ok());
    ASSERT_TRUE(wait_ready("main"));
    EXPECT_EQ(shell().window("main")->title, "Quillstone Desktop");

    // An at-once command and a task command, through the program's gate.
    Json mode = eval("main", "return await t.invoke('mode_get');");
    EXPECT_EQ(mode["chosen"], false) << mode;
    Json boot = eval("main", "try { return {ok: await t.invoke('boot_report')}; } catch (e) { return {err: e}; }");
    EXPECT_TRUE(boot.contains("ok")) << boot;

    EXPECT_EQ(eval("main", "await listenTo('ping'); await listenTo('tavik-close-requested'); return true;"), Json(true));
    ASSERT_TRUE(shell().emit_to("main", "ping", Json{{"n", 1}}).ok());
    EXPECT_TRUE(eventually_true("main", "return got.some((g) => g.event === 'ping' && g.payload.n === 1);"));

    // The window manager closes "main": the window stays and its page asks.
    XProbe x;
    ASSERT_TRUE(x.ok());
    x.close(shell().xid_for_tests("main"));
    EXPECT_TRUE(eventually_true("main", "return got.some((g) => g.event === 'tavik-close-requested' && g.payload === null);"))
        << eval("main", "return got;");
    EXPECT_EQ(eval("main", "return await t.invoke('tavik_take_close_request');"), Json(true));
    EXPECT_EQ(eval("main", "return await t.invoke('tavik_take_close_request');"), Json(false));
    ASSERT_TRUE(shell().window("main").has_value());
    EXPECT_TRUE(shell().window("main")->visible);

    // The screen shows the page's colour inside the window.
    auto st = shell().window_state("main");
    ASSERT_TRUE(st.ok()) << st.message();
    const std::string png = artifact_path("desktop-main-window.png");
    const int x0 = st->inner_position.x + st->inner_size.width / 2, y0 = st->inner_position.y + st->inner_size.height / 2;
    std::optional<std::array<unsigned, 3>> seen;
    EXPECT_TRUE(eventually(
        [&] {
          if (!shell().screenshot_for_tests(png)) return false;
          seen = pixel_at(png, x0, y0);
          return seen && (*seen)[0] == kFixtureRed && (*seen)[1] == kFixtureGreen && (*seen)[2] == kFixtureBlue;
        },
        std::chrono::seconds(15)))
        << "at " << x0 << "," << y0 << " the screen shows "
        << (seen ? std::to_string((*seen)[0]) + "," + std::to_string((*seen)[1]) + "," + std::to_string((*seen)[2])
                 : "nothing");
  });
  EXPECT_EQ(code, 0);
  (void)take_close_request();
}

}  // namespace
}  // namespace qs::test
