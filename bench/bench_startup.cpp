// Start-up and memory of the desktop window against a bare WebKitGTK window
// on the same display, the two started in turn for several runs, each timed
// the same way: the time to the window on screen, the time to its first
// painted frame (the window's pixels, read back from the display, hold
// more than its background's one colour: for the program its header bar,
// for the bare window its bar and line), the time to usable content (the
// program's first-run cards, which its page says on its console, which the
// web engine writes to standard error; the bare window's content is all in
// its first frame, so its first painted frame), and the resident memory of
// the whole process tree (the program and every process below it: its web
// engine's network and web processes, and what runs them) once idle after
// its start (the real page's code, heap and fonts against a bare window's),
// printed by process as well. Both run with the web engine's defaults,
// painting pages on the processor as the program asks for itself. The
// program's idle memory is measured on four screens: the first-run cards,
// and the screens an owner leaves it on, the shop and orders screens in
// shop mode and the wallet screen in wallet mode (the mode stored in the
// profile, the screen opened as the owner would, with the keyboard: its
// button in the navigation, in the order the page lists its screens, then
// Return), each beside the bare window of the same run (which paints once
// more, unseen, a few seconds after its load, as a window in use does: its
// source says why). Aims: the first painted frame within 1.2x the bare
// window (on the desktop's shader cache and on an empty one), usable
// content within 1.5x, idle memory within 1.15x on every screen, and with
// room for the program to grow, within 1.12x.
//
// Every start is a new owner's first: each contender gets a user profile of
// its own made for the run (home, caches, settings, data), so no cache a
// former run left (the web engine's, the program's) is found. Only the GL
// driver's shader cache is the desktop's: it holds what a bare window's
// first start compiled (the compositor's shaders), as on a desktop that has
// shown a WebKit window before. Empty, it costs both windows a few hundred
// milliseconds of compiling that a bare window started on its desktop does
// not spend, and hides that much of the program's own time in the ratio.
// "GL shaders compiled" counts what a start compiled beyond it. Each start
// is also made three times more on an empty shader cache (an owner's
// desktop that never showed a WebKit window), for its first frame alone:
// that compile, on the web process's compositor thread, is the same work
// for both windows but takes from a third to over half a second from one
// start to the next, more than the aim's margin, so one cold start a run
// leaves the ratio to chance.
//
// Needs a window manager on a display: without one it runs itself under
// tests/desktop/session.sh. QS_STARTUP_RUNS sets the number of runs (10).
// Not part of `make test`.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "platform/process.h"

// Last: Xlib defines names (Status, None) the headers above use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kPaintAim = 1.2;
constexpr double kContentAim = 1.5;
constexpr double kMemoryAim = 1.15;
constexpr double kMemoryRoom = 1.12;
constexpr auto kBound = std::chrono::seconds(60);
constexpr int kWarmStarts = 3;
constexpr int kColdStarts = 3;

// The process of the start under way. It runs in a session of its own,
// which the bench's own end would not reach: whatever ends the bench ends
// it first.
std::atomic<int> g_started{0};

void end_started() {
  if (const int pid = g_started.load()) ::kill(-pid, SIGKILL);
}

extern "C" void on_end_signal(int sig) {
  end_started();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// An error of one request (a window gone between the window manager's list
// and the bench's look at it): the request answers its failure, which ends
// at most the run. Xlib's own handler would end the bench.
int on_x_error(Display*, XErrorEvent*) { return 0; }

// The display itself gone: nothing more can be measured.
int on_x_connection_lost(Display*) {
  end_started();
  std::fprintf(stderr, "the display went away\n");
  std::_Exit(1);
}

// The top-level windows the window manager lists: whether one titled
// `title` is mapped.
class Desktop {
 public:
  Desktop() : d_(XOpenDisplay(nullptr)) {
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_lost);
  }
  ~Desktop() {
    if (d_) XCloseDisplay(d_);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  bool ok() const { return d_ != nullptr; }

  bool window_manager_up() {
    return !cardinals(DefaultRootWindow(d_), atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).empty();
  }

  // The mapped top-level window of process `pid` titled `title`, 0 when
  // there is none (a window of a former run may still be listed).
  ::Window shown(const std::string& title, int pid) {
    for (unsigned long w : cardinals(DefaultRootWindow(d_), atom("_NET_CLIENT_LIST"), XA_WINDOW)) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) continue;
      const std::vector<unsigned long> owner = cardinals(w, atom("_NET_WM_PID"), XA_CARDINAL);
      if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid) && name_of(w) == title) return w;
    }
    return 0;
  }

  // Opens the `n`th button of the page's navigation as an owner would: a
  // click on the header's bare edge puts the keyboard in the page at its
  // top, where the navigation's buttons come first, then Tab `n` times and
  // Return. False when the server has no XTest.
  bool open_nth_button(::Window w, int n) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d_, &event, &error, &major, &minor)) return false;
    int rx = 0, ry = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &rx, &ry, &child)) return false;
    XTestFakeMotionEvent(d_, -1, rx + 6, ry + 6, 0);
    XTestFakeButtonEvent(d_, 1, True, 0);
    XTestFakeButtonEvent(d_, 1, False, 0);
    XSync(d_, False);
    std::this_thread::sleep_for(milliseconds(300));
    auto key = [&](KeySym sym) {
      const KeyCode code = XKeysymToKeycode(d_, sym);
      XTestFakeKeyEvent(d_, code, True, 0);
      XTestFakeKeyEvent(d_, code, False, 0);
      XSync(d_, False);
      std::this_thread::sleep_for(milliseconds(50));
    };
    for (int i = 0; i < n; ++i) key(XK_Tab);
    key(XK_Return);
    return true;
  }

  enum class Frame { blank, painted, gone };
  // Whether the window shows content: besides its most common colour (the
  // background, or the blank before the first frame) at least 1 in 500 of
  // its pixels hold others (text, a bar, a card's edge). `gone` when the
  // window no longer exists.
  Frame painted(::Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, w, &a)) return Frame::gone;
    if (a.map_state != IsViewable || a.width <= 0 || a.height <= 0) return Frame::blank;
    // Only the part on the screen can be read back.
    int rx = 0, ry = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &rx, &ry, &child)) return Frame::gone;
    const int x0 = std::max(0, -rx), y0 = std::max(0, -ry);
    const int x1 = std::min(a.width, DisplayWidth(d_, DefaultScreen(d_)) - rx);
    const int y1 = std::min(a.height, DisplayHeight(d_, DefaultScreen(d_)) - ry);
    if (x1 - x0 < 16 || y1 - y0 < 16) return Frame::blank;
    XImage* image = XGetImage(d_, w, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
    if (!image) {
      if (std::getenv("QS_STARTUP_DEBUG"))
        std::fprintf(stderr, "no image of %lx at %d,%d %dx%d\n", w, rx, ry, a.width, a.height);
      return Frame::blank;
    }
    std::map<unsigned long, long> counts;
    for (int y = 0; y < image->height; y += 2)
      for (int x = 0; x < image->width; x += 2) ++counts[XGetPixel(image, x, y)];
    XDestroyImage(image);
    long total = 0, most = 0;
    for (const auto& [pixel, n] : counts) {
      total += n;
      most = std::max(most, n);
    }
    return (total - most) * 500 >= total ? Frame::painted : Frame::blank;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  std::vector<unsigned long> cardinals(::Window w, Atom prop, Atom type) {
    std::vector<unsigned long> out;
    Atom got = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, prop, 0, 4096, False, type, &got, &format, &n, &after, &data) == Success && data &&
        format == 32)
      out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    if (data) XFree(data);
    return out;
  }

  std::string name_of(::Window w) {
    std::string out;
    Atom got = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &got, &format, &n, &after,
                           &data) == Success &&
        data)
      out.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return out;
  }

  Display* d_;
};

// Resident memory of `root` and every process below it (its web engine's
// network and web processes, and whatever runs them), in KiB, by the
// processes' names.
std::map<std::string, long> tree_rss_by_name(int root) {
  std::map<int, int> parent;
  std::map<int, std::pair<std::string, long>> rss;
  for (const auto& e : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(e.path() / "status");
    std::string line;
    const int pid = std::stoi(name);
    while (std::getline(in, line)) {
      if (line.starts_with("Name:")) rss[pid].first = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) parent[pid] = std::atoi(line.c_str() + 5);
      if (line.starts_with("VmRSS:")) rss[pid].second = std::atol(line.c_str() + 6);
    }
  }
  std::map<std::string, long> out;
  for (const auto& [pid, named] : rss) {
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == root) {
        out[pid == root ? std::string("(own)") : named.first] += named.second;
        break;
      }
  }
  return out;
}

long tree_rss_kib(int root) {
  long total = 0;
  for (const auto& [name, kib] : tree_rss_by_name(root)) total += kib;
  return total;
}

// Idle: the start is over (ten seconds have passed since it, or since the
// screen measured was opened: the program gives back what only its start
// used three seconds after its set-up, its page process once its windows
// have been left alone three seconds, and the page's polls have had their
// first answers) and the tree's memory moves by under 1% over two seconds
// in a row. Answers the tree by the processes' names.
std::map<std::string, long> idle_rss_kib(int root, Clock::time_point started) {
  std::this_thread::sleep_until(started + std::chrono::seconds(10));
  std::map<std::string, long> at = tree_rss_by_name(root);
  long last = tree_rss_kib(root);
  int still = 0;
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until && still < 2) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    at = tree_rss_by_name(root);
    long now = 0;
    for (const auto& [name, kib] : at) now += kib;
    still = std::labs(now - last) * 100 < last ? still + 1 : 0;
    last = now;
  }
  return at;
}

struct Sample {
  double window_ms = 0, paint_ms = 0, content_ms = 0;
  long rss_kib = 0, own_rss_kib = 0;
  // The tree's memory by process name, "(own)" the process started.
  std::map<std::string, long> rss_by_name;
  // Programs the GL driver compiled into the profile's shader cache beyond
  // the desktop's.
  long shaders = 0;
};

long files_below(const fs::path& dir) {
  long n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().filename() != "index") ++n;
  return n;
}

struct Subject {
  std::string name;
  fs::path program;
  std::string title;
  std::string ready_word;
  // The program's data home, named inside the profile.
  bool data_home = false;
  // Its content is its first painted frame (after its load's word).
  bool content_is_first_frame = false;
  // The program's mode stored before its start ("" for a first run), and
  // the navigation's button opened once its content is there (0: none).
  std::string mode;
  int screen_button = 0;
};

// Where the screen `id` stands in the main window's navigation (1 for the
// first), from the page's list of its screens; 0 when it is not listed.
int navigation_place(const std::string& id) {
  std::ifstream in(QS_SOURCE_DIR "/ui/src/screens.js");
  std::string line;
  int place = 0;
  while (std::getline(in, line)) {
    const auto at = line.find("{ id: '");
    if (at == std::string::npos) continue;
    ++place;
    if (line.compare(at + 7, id.size() + 1, id + "'") == 0) return place;
  }
  return 0;
}

// A folder of its own under the temporary folder for the life of the
// value; empty when none could be made.
class TempFolder {
 public:
  explicit TempFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A fresh user profile in a folder of its own for the life of the value:
// the variables naming home, caches, settings and data point into it, as
// they stand on a new owner's first start. Both are put back and the folder
// removed at the end.
class FreshProfile {
 public:
  FreshProfile() {
    if (dir_.path().empty()) return;
    for (const auto& [name, sub] : kPlaces) {
      const char* was = std::getenv(name);
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      std::error_code ec;
      fs::create_directories(dir_.path() / sub, ec);
      ::setenv(name, (dir_.path() / sub).c_str(), 1);
    }
  }
  ~FreshProfile() {
    for (const auto& [name, was] : saved_)
      if (was)
        ::setenv(name, was->c_str(), 1);
      else
        ::unsetenv(name);
  }
  FreshProfile(const FreshProfile&) = delete;
  FreshProfile& operator=(const FreshProfile&) = delete;
  bool ok() const { return !dir_.path().empty(); }
  const fs::path& dir() const { return dir_.path(); }

 private:
  static constexpr std::pair<const char*, const char*> kPlaces[] = {
      {"HOME", ""},
      {"XDG_CACHE_HOME", ".cache"},
      {"XDG_CONFIG_HOME", ".config"},
      {"XDG_DATA_HOME", ".local/share"},
      {"XDG_STATE_HOME", ".local/state"},
  };
  TempFolder dir_{"qs-startup"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

template <class F>
bool wait_until(F done) {
  const auto until = Clock::now() + kBound;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

// One start of `s` on a fresh profile whose GL shader cache is a copy of
// `gl_cache` (the desktop's); `keep_gl_cache`, when named, gets a copy of
// the cache the start left. Without `memory` the start ends at its first
// frame and usable content, its idle memory not waited for.
std::optional<Sample> run_once(const Subject& s, Desktop& screen, const fs::path& gl_cache,
                               const fs::path& keep_gl_cache = {}, bool memory = true) {
  FreshProfile profile;
  if (!profile.ok()) return std::nullopt;
  const fs::path shaders = profile.dir() / ".cache" / "mesa_shader_cache";
  std::error_code ec;
  if (!gl_cache.empty() && fs::exists(gl_cache)) fs::copy(gl_cache, shaders, fs::copy_options::recursive, ec);
  if (s.data_home) ::setenv("QUORN_DOROD_HOME", (profile.dir() / "quillstone").c_str(), 1);
  if (!s.mode.empty()) {
    fs::create_directories(profile.dir() / "quillstone", ec);
    std::ofstream(profile.dir() / "quillstone" / "mode.json") << "{\"mode\": \"" << s.mode << "\"}\n";
  }
  qs::SpawnOptions opts;
  opts.out = qs::ChildOutput::Discard;
  opts.err = qs::ChildOutput::Capture;
  opts.err_watch_word = s.ready_word;
  const auto start = Clock::now();
  auto child = qs::spawn_process(s.program, {}, opts);
  ::unsetenv("QUORN_DOROD_HOME");
  if (!child) {
    std::fprintf(stderr, "%s: %s\n", s.name.c_str(), child.message().c_str());
    return std::nullopt;
  }
  g_started = child->pid();
  auto ms_since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  Sample out;
  ::Window window = 0;
  bool painted = false, ready = false, gone = false;
  const bool all = wait_until([&] {
    if (!window && (window = screen.shown(s.title, child->pid()))) out.window_ms = ms_since();
    if (window && !painted) {
      const Desktop::Frame frame = screen.painted(window);
      painted = frame == Desktop::Frame::painted;
      gone = frame == Desktop::Frame::gone;
      if (painted) out.paint_ms = ms_since();
    }
    if (!ready && child->err_mentions_watch_word()) {
      ready = true;
      out.content_ms = ms_since();
    }
    return (painted && ready) || gone || !child->running();
  });
  const bool shown = window != 0;
  const bool ok = all && painted && ready;
  if (s.content_is_first_frame) out.content_ms = std::max(out.content_ms, out.paint_ms);
  bool opened = s.screen_button == 0;
  auto idle_from = start;
  if (ok && memory && !opened) {
    opened = screen.open_nth_button(window, s.screen_button);
    idle_from = Clock::now();
    if (!opened) std::fprintf(stderr, "%s: the display takes no keyboard input (XTest)\n", s.name.c_str());
  }
  if (ok && memory && opened) {
    out.rss_by_name = idle_rss_kib(child->pid(), idle_from);
    for (const auto& [name, kib] : out.rss_by_name) out.rss_kib += kib;
    // The process itself, the rest being its web engine's.
    out.own_rss_kib = out.rss_by_name["(own)"];
  }
  child->terminate();
  if (!child->wait_for(kBound)) child->kill();
  child->wait();
  g_started = 0;
  if (!ok)
    std::fprintf(stderr, "%s: this run ends: %s%s%s%s; it said: %s\n", s.name.c_str(),
                 gone ? "its window went away before its first frame " : "", shown ? "" : "no window on screen ",
                 painted || gone ? "" : "no painted content ", ready ? "" : "no usable content",
                 child->captured_err(milliseconds(2000)).c_str());
  if (!ok || !opened) return std::nullopt;
  out.shaders = files_below(shaders) - files_below(gl_cache);
  if (!keep_gl_cache.empty())
    fs::copy(shaders, keep_gl_cache, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return out;
}

using qs_bench::load_average;
using qs_bench::median;

void print_ratio(const char* what, double program, double bare, const char* unit, std::optional<double> aim,
                 std::optional<double> room = std::nullopt) {
  const double ratio = bare > 0 ? program / bare : 0;
  // Three places: the aims are close enough to what is measured that two
  // could print a miss as the aim itself.
  std::printf("%-22s %9.0f %s  %9.0f %s  %6.3fx", what, program, unit, bare, unit, ratio);
  if (aim) std::printf("  (aim %.2fx: %s", *aim, ratio <= *aim ? "met" : "NOT met");
  if (aim && room) std::printf("; with room, %.2fx: %s", *room, ratio <= *room ? "met" : "NOT met");
  if (aim) std::printf(")");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  qs_bench::run_on_a_display(argc, argv);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, on_end_signal);
  Desktop screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  if (!wait_until([&] { return screen.window_manager_up(); })) {
    std::fprintf(stderr, "no window manager on the display\n");
    return 1;
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // The program's own painting setting, for both engines.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
  // The main page's console reaches standard error, where its word of
  // usable content is looked for.
  ::setenv("QS_WEBVIEW_CONSOLE", "1", 1);
  std::printf("load average at the start: %s\n", load_average().c_str());
  const int runs = std::max(1, std::atoi(std::getenv("QS_STARTUP_RUNS") ? std::getenv("QS_STARTUP_RUNS") : "10"));
  const Subject program{"program", QS_PROGRAM, "Quillstone Desktop", "quillstone: content ready", true};
  const Subject bare{"bare window", QS_BARE_WINDOW, "Bare WebKit window", "bare: content ready", false, true};
  Subject shop{"shop screen", QS_PROGRAM, "Quillstone Desktop", "quillstone: content ready", true};
  shop.mode = "shop";
  shop.screen_button = navigation_place("shop");
  Subject wallet{"wallet screen", QS_PROGRAM, "Quillstone Desktop", "quillstone: content ready", true};
  wallet.mode = "wallet";
  wallet.screen_button = navigation_place("wallet");
  Subject orders{"orders screen", QS_PROGRAM, "Quillstone Desktop", "quillstone: content ready", true};
  orders.mode = "shop";
  orders.screen_button = navigation_place("orders");
  if (!shop.screen_button || !wallet.screen_button || !orders.screen_button) {
    std::fprintf(stderr, "ui/src/screens.js lists no shop, wallet or orders screen\n");
    return 1;
  }
  // The first-run cards and the bare window: every figure; the screens an
  // owner leaves open: their idle memory alone.
  const Subject* subjects[] = {&program, &bare, &shop, &wallet, &orders};
  constexpr int kSubjects = 5;

  // The desktop's GL shader cache: what a bare window's first starts
  // compiled, those starts not counted. One start may not need every
  // shader the next one does.
  TempFolder desktop("qs-startup-gl");
  const fs::path gl_cache = desktop.path() / "mesa_shader_cache";
  for (int i = 0; i < kWarmStarts; ++i) {
    if (desktop.path().empty() || !run_once(bare, screen, gl_cache, gl_cache)) {
      std::fprintf(stderr, "the bare window's start for the desktop's GL shader cache came to no end\n");
      return 1;
    }
  }
  std::printf("the desktop's GL shader cache: %ld shaders from %d starts of a bare window\n", files_below(gl_cache),
              kWarmStarts);
  std::vector<double> window[kSubjects], paint[kSubjects], cold_paint[kSubjects], content[kSubjects], rss[kSubjects],
      own[kSubjects], engine[kSubjects], shaders[kSubjects];
  // Each process name's idle memory, by run.
  std::map<std::string, std::vector<double>> by_name[kSubjects];
  int ended[kSubjects] = {};
  for (int i = 0; i < runs; ++i) {
    // In turn, each one a place earlier on every run: none always gets the
    // warmer caches.
    for (int j = 0; j < kSubjects; ++j) {
      const int k = (i + j) % kSubjects;
      const Subject* s = subjects[k];
      const bool timed = k < 2;
      auto got = run_once(*s, screen, gl_cache);
      if (!got) {
        ++ended[k];
        continue;
      }
      window[k].push_back(got->window_ms);
      paint[k].push_back(got->paint_ms);
      content[k].push_back(got->content_ms);
      rss[k].push_back(got->rss_kib / 1024.0);
      own[k].push_back(got->own_rss_kib / 1024.0);
      engine[k].push_back((got->rss_kib - got->own_rss_kib) / 1024.0);
      shaders[k].push_back(static_cast<double>(got->shaders));
      for (const auto& [name, kib] : got->rss_by_name) by_name[k][name].push_back(kib / 1024.0);
      // The same start on a desktop whose shader cache is empty: what an
      // owner meets on the desktop's first WebKit window.
      std::string colds;
      for (int c = 0; timed && c < kColdStarts; ++c) {
        const auto cold = run_once(*s, screen, {}, {}, false);
        if (!cold) continue;
        cold_paint[k].push_back(cold->paint_ms);
        colds += (colds.empty() ? "" : " ") + std::to_string(std::lround(cold->paint_ms));
      }
      if (timed)
        std::printf(
            "run %2d %-13s window %6.0f ms  first frame %6.0f ms (cold cache %s)  content %6.0f ms  "
            "idle RSS %6.0f MiB  GL shaders %3ld  load %s\n",
            i + 1, s->name.c_str(), got->window_ms, got->paint_ms, colds.empty() ? "none" : colds.c_str(),
            got->content_ms, got->rss_kib / 1024.0, got->shaders, load_average().c_str());
      else
        std::printf("run %2d %-13s idle RSS %6.0f MiB (own %5.0f)  load %s\n", i + 1, s->name.c_str(),
                    got->rss_kib / 1024.0, got->own_rss_kib / 1024.0, load_average().c_str());
      std::fflush(stdout);
    }
  }
  for (int k = 0; k < kSubjects; ++k)
    if (rss[k].empty()) {
      std::fprintf(stderr, "no run of the %s came to its end\n", subjects[k]->name.c_str());
      return 1;
    }
  std::printf("\neach start on a fresh user profile\n");
  for (int k = 0; k < kSubjects; ++k)
    if (ended[k])
      std::printf("runs of the %s that ended before their figures: %d\n", subjects[k]->name.c_str(), ended[k]);
  std::printf("median of %d, %d runs      program       bare window  ratio\n", static_cast<int>(paint[0].size()),
              static_cast<int>(paint[1].size()));
  print_ratio("window on screen", median(window[0]), median(window[1]), "ms ", std::nullopt);
  print_ratio("first frame, warm GL", median(paint[0]), median(paint[1]), "ms ", kPaintAim);
  if (!cold_paint[0].empty() && !cold_paint[1].empty()) {
    print_ratio("first frame, cold GL", median(cold_paint[0]), median(cold_paint[1]), "ms ", kPaintAim);
    std::printf("  (median of %d, %d cold starts)\n", static_cast<int>(cold_paint[0].size()),
                static_cast<int>(cold_paint[1].size()));
  }
  print_ratio("first-run cards", median(content[0]), median(content[1]), "ms ", kContentAim);
  std::printf("%-22s %9.0f      %9.0f\n", "GL shaders compiled", median(shaders[0]), median(shaders[1]));
  // Each screen's idle memory beside the bare window's, and where it goes:
  // each process of the two trees (the median of its runs; absent from a
  // run counts as none).
  const char* titles[kSubjects] = {"idle RSS, first run", "", "idle RSS, shop screen", "idle RSS, wallet screen",
                                   "idle RSS, orders screen"};
  for (int k : {0, 2, 3, 4}) {
    std::printf("\nmedian of %d, %d runs      %-13s bare window  ratio\n", static_cast<int>(rss[k].size()),
                static_cast<int>(rss[1].size()), subjects[k]->name.c_str());
    print_ratio(titles[k], median(rss[k]), median(rss[1]), "MiB", kMemoryAim, kMemoryRoom);
    print_ratio("  its own process", median(own[k]), median(own[1]), "MiB", std::nullopt);
    print_ratio("  its web engine", median(engine[k]), median(engine[1]), "MiB", std::nullopt);
    std::map<std::string, bool> names;
    for (int m : {k, 1})
      for (const auto& [name, v] : by_name[m]) names[name] = true;
    for (const auto& [name, _] : names) {
      auto of = [&](int m) {
        std::vector<double> v = by_name[m].count(name) ? by_name[m][name] : std::vector<double>{};
        v.resize(rss[m].size(), 0.0);
        return median(v);
      };
      print_ratio(("    " + name).c_str(), of(k), of(1), "MiB", std::nullopt);
    }
  }
  std::printf("\nload average at the end: %s\n", load_average().c_str());
  return 0;
}
