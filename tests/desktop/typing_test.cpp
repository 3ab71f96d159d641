// Typing into a field of a desktop window in the Korean locale keeps the
// window painting, under each input method an owner's desktop may give it:
// the X input method with no server behind it (what GTK picks for Korean
// when nothing is set), GTK's simple one, and ibus. Each runs in a probe
// process of its own (tests/desktop/probe/typing_probe.cpp); the test
// clicks into the field and types with XTest and reads the window's pixels
// back after each key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/process.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"
#include "support/waiting.h"
#include "x11_probe.h"

// Last: Xlib defines names (Status, None) the headers above use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qs::test {
namespace {

using std::chrono::seconds;

// The pointer, the keyboard and the pixels of one window, as the X server
// has them.
class Keyboard {
 public:
  Keyboard() : d_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool ok() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return d_ && XTestQueryExtension(d_, &event, &error, &major, &minor);
  }

  void click_middle(unsigned long w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), a.width / 2, a.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
  }

  // Whether the keyboard goes to the window or one of its own windows
  // (GTK gives the focus to a child of the toplevel).
  bool focused(unsigned long w) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(d_)) {
      if (focus == w) return true;
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(d_, focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }

  void type(KeySym key) {
    const KeyCode code = XKeysymToKeycode(d_, key);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    XSync(d_, False);
  }

  // A digest of the window's pixels, with how many of them are dark (the
  // field's text); none while the window cannot be read.
  struct Pixels {
    std::uint64_t digest = 0;
    long dark = 0;
  };
  std::optional<Pixels> pixels(unsigned long w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
      return std::nullopt;
    XImage* image = XGetImage(d_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Pixels p{1469598103934665603ull, 0};
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const unsigned long px = XGetPixel(image, x, y);
        p.digest = (p.digest ^ px) * 1099511628211ull;
        if (((px >> 16) & 0xff) + ((px >> 8) & 0xff) + (px & 0xff) < 192) ++p.dark;
      }
    XDestroyImage(image);
    return p;
  }

 private:
  Display* d_;
};

struct InputMethod {
  const char* name;
  const char* gtk_im_module;  // nullptr: unset, GTK chooses by the locale
  bool ibus = false;
  friend void PrintTo(const InputMethod& m, std::ostream* os) { *os << m.name; }
};

class DesktopTyping : public ::testing::TestWithParam<InputMethod> {};

// Makes the Korean locale in `dir` from the system's locale sources; the
// probe finds it through LOCPATH, so nothing of the machine's is changed.
void make_korean_locale(const std::filesystem::path& dir) {
  RunOptions o;
  o.limit = seconds(60);
  o.capture_err = true;
  auto made = run_collect(find_in_path("localedef").value_or("localedef"),
                          {"-i", "ko_KR", "-f", "UTF-8", (dir / "ko_KR.UTF-8").string()}, o);
  ASSERT_TRUE(made.ok()) << made.message();
  ASSERT_TRUE(made->status && made->status->success()) << "localedef: " << made->err;
}

// The address of the ibus daemon started with this configuration home,
// once it listens.
std::string ibus_address() {
  RunOptions o;
  o.limit = seconds(10);
  auto r = run_collect(find_in_path("ibus").value_or("ibus"), {"address"}, o);
  if (!r.ok() || !r->status || !r->status->success()) return {};
  std::string out = r->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.find(':') != std::string::npos ? out : std::string();
}

TEST_P(DesktopTyping, EveryKeyTypedIntoAFieldInTheKoreanLocaleIsPainted) {
  const InputMethod& im = GetParam();
  ASSERT_TRUE(wait_for_window_manager()) << "needs the desktop test session";
  if (im.ibus && !find_in_path("ibus-daemon")) GTEST_SKIP() << "no ibus-daemon here";
  TempDir home("qs-typing");
  make_korean_locale(home.path());
  if (HasFatalFailure()) return;

  ScopedEnv locpath("LOCPATH", home.path().string()), lang("LANG", "ko_KR.UTF-8"), h("HOME", home.path().string()),
      config("XDG_CONFIG_HOME", (home / ".config").string()), cache("XDG_CACHE_HOME", (home / ".cache").string());
  ScopedUnset all("LC_ALL"), ctype("LC_CTYPE"), module("GTK_IM_MODULE"), modifiers("XMODIFIERS"),
      address("IBUS_ADDRESS");
  std::optional<Child> daemon;
  std::optional<ScopedEnv> chosen, xim;
  if (im.gtk_im_module) chosen.emplace("GTK_IM_MODULE", im.gtk_im_module);
  if (im.ibus) {
    SpawnOptions opts;
    opts.err = ChildOutput::Capture;
    auto started = spawn_process(*find_in_path("ibus-daemon"), {"--replace", "--xim", "--panel=disable"}, opts);
    ASSERT_TRUE(started.ok()) << started.message();
    daemon = *started;
    xim.emplace("XMODIFIERS", "@im=ibus");
  }
  struct Ender {
    std::optional<Child>& c;
    ~Ender() {
      if (c) {
        c->terminate();
        (void)c->wait_for(seconds(10));
      }
    }
  } end_daemon{daemon};
  if (daemon)
    ASSERT_TRUE(eventually([] { return !ibus_address().empty(); }, seconds(20)))
        << "ibus-daemon never listened: " << daemon->captured_err();

  SpawnOptions opts;
  opts.err = ChildOutput::Capture;
  auto started = spawn_process(QS_TYPING_PROBE, {(home / "storage").string()}, opts);
  ASSERT_TRUE(started.ok()) << started.message();
  std::optional<Child> probe = *started;
  Ender end_probe{probe};

  XProbe x;
  Keyboard keys;
  ASSERT_TRUE(x.ok() && keys.ok()) << "needs XTest on the display";
  unsigned long window = 0;
  // Shown, and its page painted: the field holds a word in dark letters.
  ASSERT_TRUE(eventually(
      [&] {
        for (unsigned long w : x.client_windows())
          if (x.facts(w).net_wm_name == "typing probe") window = w;
        auto p = window ? keys.pixels(window) : std::nullopt;
        return p && p->dark > 0;
      },
      seconds(30)))
      << "the probe's page never painted; it said: " << probe->captured_err();

  keys.click_middle(window);
  ASSERT_TRUE(eventually([&] { return keys.focused(window); }, seconds(10))) << "the click did not focus the window";
  for (KeySym key : {XK_a, XK_b, XK_c, XK_d, XK_e, XK_space, XK_f}) {
    const auto before = keys.pixels(window);
    ASSERT_TRUE(before);
    keys.type(key);
    EXPECT_TRUE(eventually(
        [&] {
          auto now = keys.pixels(window);
          return now && now->digest != before->digest;
        },
        seconds(10)))
        << im.name << ": nothing was painted after the key " << XKeysymToString(key);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(InputMethods, DesktopTyping,
                         ::testing::Values(InputMethod{"xim_without_server", nullptr},
                                           InputMethod{"simple", "gtk-im-context-simple"},
                                           InputMethod{"ibus", "ibus", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qs::test
