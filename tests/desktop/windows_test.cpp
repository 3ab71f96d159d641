// Windows as the window system sees them: per label the X properties the
// attributes make, input shapes, positions, sizes, monitors and work areas
// (also at scale 2), the pointer, the main window's fit, files dropped.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

#include "desktop_fixture.h"
#include "platform/process.h"
#include "program/startup.h"
#include "support/app_test_env.h"
#include "support/dbus_doubles.h"
#include "support/sim_node.h"
#include "x11_probe.h"

namespace qs::test {
namespace {

using Windows = DesktopTest;

// One row of the table: the attributes asked for and what the X server should then report. The
// listed states must be present, but others may be there as well.
struct LabelCase {
  WindowSpec spec;
  std::vector<std::string> states;  // _NET_WM_STATE atoms that must be there
  bool decorated;
  int depth;
  bool fixed_size;  // minimum and maximum size hints equal
};

// Builds a fresh list on each call. The companion must stay at index 1, since the input region
// test picks it by that position.
std::vector<LabelCase> label_cases() {
  // The attributes the later windows ask for: the companion's see-through
  // frameless square, the mini window, the standby screen.
  WindowSpec main;
  main.label = "main";
  main.title = "Quillstone Desktop";
  main.width = 1120;
  main.height = 780;
  main.min_width = 720;
  main.min_height = 480;
  WindowSpec companion;
  companion.label = "tavik-companion";
  companion.title = "퀼스톤 · 타빅";
  // The 160 by 160 size is also the one the input region test passes to ellipse_rows and takes its
  // corner points from.
  companion.width = companion.height = 160;
  companion.resizable = false;
  companion.decorations = false;
  companion.transparent = true;
  companion.shadow = false;
  companion.always_on_top = true;
  companion.skip_taskbar = true;
  companion.focus = false;
  WindowSpec mini;
  mini.label = "mini";
  mini.title = "퀼스톤 미니";
  mini.width = 240;
  mini.height = 120;
  mini.resizable = false;
  mini.decorations = false;
  mini.always_on_top = true;
  mini.skip_taskbar = true;
  mini.focus = false;
  WindowSpec standby;
  standby.label = "standby";
  standby.title = "퀼스톤 대기화면";
  standby.resizable = false;
  standby.skip_taskbar = true;
  standby.fullscreen = true;
  // Depth 32 goes with the transparent companion, because its visual needs an alpha channel; the
  // opaque windows have 24. The standby screen leaves decorations at their default and so counts
  // as decorated.
  return {
      {main, {}, true, 24, false},
      {companion, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}, false, 32, true},
      {mini, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}, false, 24, true},
      {standby, {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR"}, true, 24, true},
  };
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(Windows, EachLabelsAttributesShowInItsXProperties) {
  // 16 * 16 pixels of four bytes each. The icon is set before the windows open, and each one is
  // expected to carry it.
  RgbaImage icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0x80)};
  shell().set_window_icon(icon);
  drive([&] {
    XProbe x;
    ASSERT_TRUE(x.ok());
    // The windows are all opened before the first is examined, so the focus checks at the end see
    // the outcome of the whole sequence.
    for (auto& c : label_cases()) open(c.spec.label, c.spec);
    for (const auto& c : label_cases()) {
      const unsigned long xid = shell().xid_for_tests(c.spec.label);
      ASSERT_NE(xid, 0u) << c.spec.label;
      // Declared outside the poll so that the last reading stays available to the checks after it.
      XWindowFacts f;
      EXPECT_TRUE(eventually([&] {
        f = x.facts(xid);
        // For the main window the list of states is empty, so all_of is true at once and the first
        // reading is used.
        return std::all_of(c.states.begin(), c.states.end(), [&](const std::string& s) { return contains(f.net_wm_state, s); });
      })) << c.spec.label;
      EXPECT_EQ(f.net_wm_name, c.spec.title) << c.spec.label;
      EXPECT_EQ(f.icon_size, std::make_optional(std::make_pair(16, 16))) << c.spec.label;
      // A window that carries no decoration hint counts as decorated, hence the default of true.
      EXPECT_EQ(f.decorated.value_or(true), c.decorated) << c.spec.label;
      EXPECT_EQ(f.depth, c.depth) << c.spec.label;
      // Minimum hints are compared where the row asks for a minimum, which of the four is the main
      // window.
      if (c.spec.min_width) {
        EXPECT_EQ(f.min_width, c.spec.min_width) << c.spec.label;
        EXPECT_EQ(f.min_height, c.spec.min_height) << c.spec.label;
      }
      auto st = shell().window_state(c.spec.label);
      ASSERT_TRUE(st.ok());
      EXPECT_EQ(st->resizable, !c.fixed_size) << c.spec.label;
      EXPECT_EQ(st->transparent, c.spec.transparent) << c.spec.label;
    }
    // The main window has the focus; the small ones did not take it.
    EXPECT_FALSE(shell().window_state("mini")->focused);
    EXPECT_FALSE(shell().window_state("tavik-companion")->focused);
  });
}

// The companion's shape: one rectangle per pixel row of the ellipse at 50 %
// across and 53 % down, half-axes 46 % and 49 %.
std::vector<Rect> ellipse_rows(int w, int h) {
  std::vector<Rect> rows;
  for (int y = 0; y < h; ++y) {
    // Measures from the middle of the pixel row, in units of the half-axis. For h = 160 the centre
    // is 84.8 and the half-axis 78.4: row 5 gives -1.011 and is skipped, row 6 gives -0.999 and is
    // the first one kept. The ellipse would reach 163.2, so its lower end is cut off at row 159.
    const double dy = (y + 0.5 - 0.53 * h) / (0.49 * h);
    // Rows outside the ellipse are left out, which also keeps the square root below from getting a
    // negative argument.
    if (dy * dy > 1) continue;
    // Half the width of the row. For w = h = 160 and y = 84 it is about 73.6, so the edges 6.4 and
    // 153.6 round to 6 and 154, giving a rectangle 148 wide.
    const double half = 0.46 * w * std::sqrt(1 - dy * dy);
    const int x0 = static_cast<int>(std::lround(0.5 * w - half)), x1 = static_cast<int>(std::lround(0.5 * w + half));
    // Near the tip both edges can round to the same pixel; such a row would be an empty rectangle
    // and is dropped.
    if (x1 > x0) rows.push_back(Rect{x0, y, x1 - x0, 1});
  }
  return rows;
}

// Right and bottom edges are exclusive: a rectangle at x = 6 with width 148 holds 153 but not 154.
// An empty list holds no point.
bool shape_holds(const std::vector<ShapeRect>& shape, int x, int y) {
  for (const auto& r : shape)
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
  return false;
}

TEST_F(Windows, AnInputRegionTakesClicksInsideTheEllipseAndTheWholeWindowWhenCleared) {
  drive([&] {
    XProbe x;
    WindowSpec spec = label_cases()[1].spec;
    open(spec.label, spec);
    const unsigned long xid = shell().xid_for_tests(spec.label);
    ASSERT_TRUE(shell().set_input_region(spec.label, ellipse_rows(160, 160)).ok());
    std::optional<std::vector<ShapeRect>> shape;
    // A window with no region set reports its whole area as one rectangle, so more than one means
    // that the ellipse has arrived. The exact number is not compared, as the server may merge
    // neighbouring rows of equal width.
    ASSERT_TRUE(eventually([&] {
      shape = x.input_shape(xid);
      return shape && shape->size() > 1;
    }));
    EXPECT_TRUE(shape_holds(*shape, 80, 85));    // the centre
    // Row 2 lies above the first row of the ellipse, which is 6. At row 157 the ellipse ends near
    // x = 108, so 157 is outside there too.
    EXPECT_FALSE(shape_holds(*shape, 2, 2));     // the corners
    EXPECT_FALSE(shape_holds(*shape, 157, 157));
    EXPECT_FALSE(shape_holds(*shape, 157, 2));
    // Nothing takes clicks, then the whole window again (the bubble, the
    // simple window).
    ASSERT_TRUE(shell().set_input_region(spec.label, std::vector<Rect>{}).ok());
    EXPECT_TRUE(eventually([&] {
      shape = x.input_shape(xid);
      return shape && !shape_holds(*shape, 80, 85);
    }));
    // No region and an empty region are opposites: nullopt gives the whole window back to the
    // pointer, while the empty list above took it all away.
    ASSERT_TRUE(shell().set_input_region(spec.label, std::nullopt).ok());
    EXPECT_TRUE(eventually([&] {
      shape = x.input_shape(xid);
      // 0 and 159 are the first and last pixels of the 160 wide window, so these points show that
      // the full area is back.
      return shape && shape_holds(*shape, 0, 0) && shape_holds(*shape, 159, 159) && shape_holds(*shape, 80, 85);
    }));
  });
}

TEST_F(Windows, PositionsSizesMonitorsWorkAreasAndThePointerAreThoseOfTheScreen) {
  drive([&] {
    auto monitors = shell().monitors();
    // Asserted, not just expected, because monitors[0] is read right after. The numbers are the
    // screen of the desktop test session.
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(monitors[0].scale, 1.0);
    // Openbox without panels leaves the whole screen to windows.
    EXPECT_EQ(shell().work_areas(), std::vector<Rect>{(Rect{0, 0, 1920, 1080})});
    auto primary = shell().primary_monitor();
    ASSERT_TRUE(primary.ok());

    WindowSpec spec;
    spec.width = 300;
    spec.height = 200;
    spec.decorations = false;
    // At scale 1 logical and physical numbers coincide, so the last field makes no difference to
    // the values here. The test at scale 2 tells the two apart.
    spec.position = WindowPosition{640, 360, false};
    open("mini", spec);
    EXPECT_TRUE(eventually([&] { return shell().window_state("mini")->outer_position == (PhysicalPoint{640, 360}); }))
        << shell().window_state("mini")->outer_position.x;
    EXPECT_EQ(shell().window_state("mini")->inner_size, (PhysicalSize{300, 200}));
    ASSERT_TRUE(shell().set_position("mini", WindowPosition{100, 50, false}).ok());
    ASSERT_TRUE(shell().set_size("mini", WindowSize{320, 180, true}).ok());
    // The window manager applies the move and the resize in its own time, so one poll waits until
    // a single state shows both.
    EXPECT_TRUE(eventually([&] {
      auto st = shell().window_state("mini");
      return st->outer_position == (PhysicalPoint{100, 50}) && st->inner_size == (PhysicalSize{320, 180});
    }));
    auto current = shell().current_monitor("mini");
    // The result can fail, and a successful one can still hold no monitor. Both layers are checked
    // before the value is read; the pointer's position below is unwrapped the same way.
    ASSERT_TRUE(current.ok() && current->has_value());
    EXPECT_EQ((*current)->bounds, monitors[0].bounds);

    // The pointer where the test put it.
    XProbe x;
    x.warp_pointer(777, 444);
    EXPECT_TRUE(eventually([&] {
      auto p = shell().cursor_position();
      return p.ok() && *p && **p == (PhysicalPoint{777, 444});
    }));
    auto caps = shell().capabilities();
    EXPECT_EQ(caps.backend, "x11");
    EXPECT_TRUE(caps.place_windows && caps.read_positions && caps.pointer_position && caps.input_region);
    EXPECT_FALSE(caps.content_protection);
    EXPECT_FALSE(caps.global_shortcut);
    // Xvfb with openbox composites nothing: see-through shows black.
    EXPECT_FALSE(caps.transparency);
  });
}

TEST_F(Windows, FilesDroppedOnMainArriveAsLocalPathsAndThePageStays) {
  std::vector<std::pair<WindowEvent::Kind, std::vector<std::string>>> seen;
  shell().set_window_handler("main", [&](Shell&, const std::string&, WindowEvent& ev) {
    // Relies on the order of the enum: the drag kinds and drop come from drag_enter onward, and
    // kinds declared before it are ignored. A new kind placed after drag_enter would be recorded
    // here as well.
    if (ev.kind >= WindowEvent::Kind::drag_enter) seen.emplace_back(ev.kind, ev.paths);
  });
  drive([&] {
    open("main");
    // A mark on the page's window object, which would be lost if the drop made the page navigate
    // to a file.
    EXPECT_EQ(eval("main", "window.mark = 1; return true;"), Json(true));
    ASSERT_TRUE(shell()
                    .drop_files_for_tests("main", {"file:///tmp/a%20b.txt", "https://example.org/not-a-file",
                                                   "file:///tmp/%ED%95%9C.png"})
                    .ok());
    EXPECT_EQ(eval("main", "return [window.mark, location.protocol];"), (Json::array({1, "quill:"})));
  });
  // Guards the indexes below. An assertion inside the drive body leaves just that lambda, so this
  // point is reached even when the body stopped early.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, WindowEvent::Kind::drag_enter);
  EXPECT_EQ(seen[1].first, WindowEvent::Kind::drag_over);
  EXPECT_EQ(seen[2].first, WindowEvent::Kind::drag_leave);
  EXPECT_EQ(seen[3].first, WindowEvent::Kind::drop);
  // The https address is left out because it names no local file. The others are percent-decoded:
  // %20 becomes a space, and %ED%95%9C is the UTF-8 form of 한.
  EXPECT_EQ(seen[3].second, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/한.png"}));
}

// A focus event comes once the window's state tells the focus it brought:
// a listener that decides by whether a window is in front sees it so.
TEST_F(Windows, AFocusEventsListenerSeesTheFocusItBrought) {
  std::mutex mu;
  std::vector<std::string> wrong, seen;
  // Handler shared by both windows. It compares the direction of a focus event with the state read
  // at that same moment, and notes a mismatch, or a window with no state, in wrong. The state is
  // read before the lock is taken, so the mutex is not held during a call into the shell.
  auto record = [&](Shell& app, const std::string& label, WindowEvent& ev) {
    const bool in = ev.kind == WindowEvent::Kind::focused;
    if (!in && ev.kind != WindowEvent::Kind::unfocused) return;
    auto st = app.window_state(label);
    const std::string what = label + (in ? " in" : " out");
    std::lock_guard lock(mu);
    seen.push_back(what);
    if (!st || st->focused != in) wrong.push_back(what);
  };
  shell().set_window_handler("main", record);
  shell().set_window_handler("other", record);
  drive([&] {
    open("main");
    open("other");
    auto focused = [&](const std::string& label) {
      auto st = shell().window_state(label);
      return st && st->focused;
    };
    auto saw = [&](const std::string& what) {
      std::lock_guard lock(mu);
      return std::find(seen.begin(), seen.end(), what) != seen.end();
    };
    // Going main, other, main makes both windows gain and lose the focus at least once. Each step
    // is awaited, since requests sent back to back could merge and skip the events in between.
    for (const char* label : {"main", "other", "main"}) {
      ASSERT_TRUE(shell().focus_window(label).ok());
      ASSERT_TRUE(eventually([&] { return focused(label); })) << label;
    }
    // The state can show the new focus before the handler has noted the event, so the four entries
    // are polled for as well.
    EXPECT_TRUE(eventually([&] { return saw("main in") && saw("main out") && saw("other in") && saw("other out"); }));
  });
  std::lock_guard lock(mu);
  EXPECT_TRUE(wrong.empty()) << "events whose window state did not tell their focus: " << testing::PrintToString(wrong);
}

// A window asked for while the loop is held past the call's limit: the ask
// fails and the window never comes later behind the caller's back.
TEST_F(Windows, AWindowWhoseAskFailedForALoopHeldPastTheLimitIsNeverMade) {
  drive([&] {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    // Occupies the loop until the test releases it. The shared future is captured by value, so the
    // task has its own handle on the shared state.
    shell().post([released, &holding] {
      holding.set_value();
      released.wait();
    });
    // The loop must already be held when the window is asked for; otherwise the creation could run
    // first and succeed.
    held.wait();
    WindowSpec late;
    late.label = "late";
    late.url = "index.html";
    late.title = "Fixture late";
    // Returns with a failure once the call's time limit has passed, as the loop cannot serve it.
    // The loop is released before the result is checked.
    const Result<void> made = shell().create_window(late);
    release.set_value();
    EXPECT_FALSE(made.ok());
    std::promise<void> drained;
    std::future<void> after = drained.get_future();
    // A second task is posted and awaited, so work the failed ask may have left in front of it has
    // had its turn before the window is looked for.
    shell().post([&drained] { drained.set_value(); });
    after.wait();
    EXPECT_FALSE(shell().window("late").has_value());
    // The loop still makes windows after having been held.
    open("main");
  });
}

// A session bus of the test's own whose accessibility launcher holds its
// answer: the web engine asks it, on the windows' thread, before the first
// page process.
class HeldAccessibilityBus : public DesktopTest {
 protected:
  // The order matters: the bus runs and its address is in the environment before the launcher
  // double starts, and the base SetUp comes last so that the shell starts with this bus.
  void SetUp() override {
    ASSERT_TRUE(bus_.spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, files_.path()));
    // The daemon prints its address as a line. Waiting for the newline avoids reading half of it.
    ASSERT_TRUE(eventually([&] { return bus_.stdout_text().find('\n') != std::string::npos; }));
    const std::string address = bus_.stdout_text().substr(0, bus_.stdout_text().find('\n'));
    session_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    launcher_ = std::make_unique<AccessibilityBusDouble>();
    ASSERT_TRUE(launcher_->started());
    DesktopTest::SetUp();
  }
  // The base is torn down first, so the launcher is still on the bus while the shell goes away.
  void TearDown() override {
    DesktopTest::TearDown();
    launcher_.reset();
  }

  // Members are destroyed in reverse order: the launcher, then the environment setting, then the
  // bus, and last the directory whose path the bus was given.
  TempDir files_{"qs-a11y-bus"};
  SimProcess bus_;
  std::unique_ptr<ScopedEnv> session_;
  std::unique_ptr<AccessibilityBusDouble> launcher_;
};

TEST_F(HeldAccessibilityBus, WindowsAreMadeWhileItsAnswerIsHeldAndTheirPagesLoadOnceItComes) {
  drive([&] {
    WindowSpec main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Fixture main";
    Result<void> main_made;
    // Runs on its own thread so that the test can watch for the question to the launcher while the
    // creation is under way. main_made is read after the join.
    std::thread first([&] { main_made = shell().create_window(main); });
    // The answer is kept and asserted after the join. An assertion that failed here would return
    // past a joinable thread, whose destructor ends the process.
    const bool asked = launcher_->wait_asked();
    // While the answer is held the loop still takes work.
    WindowSpec mini = main;
    mini.label = "mini";
    mini.title = "Fixture mini";
    const Result<void> mini_made = shell().create_window(mini);
    first.join();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(main_made.ok()) << main_made.message();
    ASSERT_TRUE(mini_made.ok()) << mini_made.message();
    // Both windows exist by now, yet the page has not loaded, because the launcher has not been
    // released.
    EXPECT_FALSE(shell().page_loaded_for_tests("main"));
    launcher_->release();
    EXPECT_TRUE(wait_ready("main"));
    EXPECT_TRUE(wait_ready("mini"));
  });
}

// ---------------------------------------------------------------------------
// In a process of its own: another screen, another scale.

Json probe_json(const std::vector<std::string>& args) {
  // Runs the probe to its end, within 60 seconds, and parses the first line of its output. When it
  // fails, a failure is recorded and a null value returned, which callers stop at with their
  // is_object assertion.
  auto run = run_collect(QS_DESKTOP_PROBE, args, RunOptions{.limit = std::chrono::seconds(60), .capture_err = true});
  if (!run || !run->status || !run->status->success()) {
    ADD_FAILURE() << "the probe failed: " << (run ? run->err : run.message());
    return Json();
  }
  auto j = json_parse(run->out.substr(0, run->out.find('\n')));
  if (!j) ADD_FAILURE() << "the probe said: " << run->out;
  return j ? *j : Json();
}

// An X server of its own for one test: Xvfb with the given screen.
class OwnDisplay {
 public:
  // With -displayfd Xvfb picks a free display number itself and writes it to the given descriptor
  // once it is ready. Reading that line therefore also waits for the server. On failure the name
  // stays empty, which the test checks.
  explicit OwnDisplay(const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    SpawnOptions opts;
    // The child gets the write end as descriptor 3. The parent closes its own copy after the
    // spawn; if it stayed open, the read loop would wait forever should Xvfb exit without writing
    // a number.
    opts.inherit.push_back({fds[1], 3});
    auto child = spawn_process("Xvfb", {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, opts);
    ::close(fds[1]);
    if (!child) {
      ::close(fds[0]);
      return;
    }
    xvfb_ = *child;
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // The number alone is no display name: "42" becomes ":42".
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnDisplay() {
    if (xvfb_.valid()) {
      xvfb_.terminate();
      (void)xvfb_.wait_for(std::chrono::seconds(5));
    }
  }
  const std::string& name() const { return name_; }

 private:
  Child xvfb_;
  std::string name_;
};

TEST(DesktopOwnScreen, TheMainWindowOpensWithinAndIsFittedToA1280x720Screen) {
  OwnDisplay screen("1280x720x24");
  ASSERT_FALSE(screen.name().empty()) << "no Xvfb of our own";
  TempDir storage("qs-fit");
  // Copied before the variable is changed. The probe inherits the changed environment, and the old
  // value is put back before the first assertion, so a failure does not send later tests to this
  // screen.
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", screen.name().c_str(), 1);
  Json out = probe_json({"main", storage.path().string()});
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(out.is_object());
  // Opened: 1120 wide, as high as the screen, centred.
  EXPECT_EQ(out["opened"]["inner_size"], Json::array({1120, 720})) << out;
  // Centred across: (1280 - 1120) / 2 = 80. The height fills the screen, so the top is at 0.
  EXPECT_EQ(out["opened"]["outer"], Json::array({80, 0})) << out;
  // Made too large, the fit brings it to the screen less 40 by 90, centred.
  EXPECT_EQ(out["fitted"]["inner_size"], Json::array({1240, 630})) << out;
  // 1280 - 40 = 1240 and 720 - 90 = 630; centring gives (1280 - 1240) / 2 = 20 and (720 - 630) / 2
  // = 45.
  EXPECT_EQ(out["fitted"]["outer"], Json::array({20, 45})) << out;
}

TEST(DesktopOwnScreen, AtScale2PhysicalPixelsAreTwiceTheLogicalOnes) {
  TempDir storage("qs-scale");
  ::setenv("GDK_SCALE", "2", 1);
  Json out = probe_json({"geometry", storage.path().string()});
  ::unsetenv("GDK_SCALE");
  ASSERT_TRUE(out.is_object());
  // The bounds stay in physical pixels: the scale is reported as 2, but the screen does not shrink
  // to 960 by 540.
  EXPECT_EQ(out["monitors"], Json::array({Json{{"bounds", Json::array({0, 0, 1920, 1080})},
                                               {"work", Json::array({0, 0, 1920, 1080})},
                                               {"scale", 2.0}}}))
      << out;
  // 200 x 100 logical, placed at (400, 300) physical.
  EXPECT_EQ(out["created"]["inner_size"], Json::array({400, 200})) << out;
  EXPECT_EQ(out["created"]["outer"], Json::array({400, 300})) << out;
  EXPECT_EQ(out["created"]["scale"], 2.0);
  // (100, 60) logical is (200, 120) physical; 300 x 150 logical is 600 x 300.
  EXPECT_EQ(out["logical_move"]["outer"], Json::array({200, 120})) << out;
  EXPECT_EQ(out["logical_size"]["inner_size"], Json::array({600, 300})) << out;
}

// The fit's rule as a table: monitor (physical), scale, window (physical).
TEST(MainWindowFit, KeepsTheWindowWithinTheMonitorLessItsMarginsAndNeverBelowTheFloor) {
  struct Case {
    double mw, mh, scale, w, h;
    // The expected size in logical pixels; nullopt means that the window already fits and is left
    // alone, or that the scale is unusable.
    std::optional<std::pair<double, double>> fit;
  };
  // The margins are 40 by 90 logical pixels and the floor is 720 by 480. In the second row 1280 /
  // 1.5 - 40 is about 813.3, while 720 / 1.5 - 90 = 390 is raised to 480. A window of exactly 1880
  // by 990 needs no fit; one pixel more in width changes the width and keeps the height of 500. A
  // scale of 0 gives no fit.
  const Case cases[] = {
      {1920, 1080, 1.0, 1900, 1200, std::make_pair(1880.0, 990.0)},
      {1280, 720, 1.5, 1900 * 1.5, 1200 * 1.5, std::make_pair(1280 / 1.5 - 40, 480.0)},
      {1920, 1080, 1.0, 1120, 780, std::nullopt},
      {1920, 1080, 1.0, 1880, 990, std::nullopt},
      {1920, 1080, 1.0, 1881, 500, std::make_pair(1880.0, 500.0)},
      {800, 600, 1.0, 1000, 1000, std::make_pair(760.0, 510.0)},
      {640, 480, 1.0, 1000, 1000, std::make_pair(720.0, 480.0)},
      {1920, 1080, 0.0, 5000, 5000, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = program::main_window_fit(c.mw, c.mh, c.scale, c.w, c.h);
    // Asserted so that c.fit holds a value whenever got does, as both are dereferenced below.
    ASSERT_EQ(got.has_value(), c.fit.has_value()) << c.mw << "x" << c.mh << " @" << c.scale;
    if (got) {
      // Compared with a tolerance because dividing by a scale of 1.5 is not exact in floating
      // point.
      EXPECT_NEAR(got->first, c.fit->first, 1e-9);
      EXPECT_NEAR(got->second, c.fit->second, 1e-9);
    }
  }
}

}  // namespace
}  // namespace qs::test
