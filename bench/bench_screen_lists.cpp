// The main window's order board and its list of all transactions, timed
// in the browser the tests use beside the whole redraws the window did
// before (bench/screen_lists.mjs says what and how), then the list as the
// owner feels it in the program's own window: the desktop shell's main
// window on the program's own pages, its core a stand-in that answers the
// wallet's commands with texts made once (10,000 transactions) and no
// other command, so the window opens on the wallet screen.
//
// There, beside the list as the window drew it before (every row in one
// table, 200 more at each frame while the last one was less than a screen
// below the window; put in the screen's place by the bench, its rows made
// with the document's own calls and the engine's date and number formats,
// so each costs no more than the page's own would):
// - a scroll step as felt: from a notch of the mouse wheel (through XTest,
//   the pointer over the list) to the next frame on the display whose
//   pixels moved, for the steps that drew rows (the list placed before
//   each so that the notch's first frame draws), and the same notch where
//   no row is drawn, a plain scroll frame;
// - a new block's refresh: every transaction's confirmations one more,
//   from the screen's refresh (its button in the navigation) to its load
//   in and laid out, beside the former list drawn anew from the same
//   answer;
// - the list from its top to its end, the owner holding the window at the
//   page's end until the oldest row is drawn, beside the list the window
//   had before the page's own (bench/previous_long_table.js: parts of 100
//   rows, 100 a frame), in the same place with the same columns, the two
//   run in turn, each new at its top;
// - at the end of each list, the page's own and the one before it, each made
//   anew in the same place with the same rows and drawn to its end in turn:
//   its refresh with nothing new: the list's own part, from the answer
//   read again (its reading, the same for both lists, before the clock
//   starts) to the page laid out; and the whole refresh with that reading,
//   whose time is mostly the reading's.
// Aims: a step as felt under 50 ms (median of the steps); the end reached
// no later than the previous list reaches it (medians of the runs); the
// list's own part of a refresh at the end no slower than the previous
// list's (median of the rounds).
//
// Needs a window manager on a display: without one it runs itself under
// tests/desktop/session.sh. QS_SCREEN_LISTS_STEPS sets the number of steps
// of each list (30), QS_SCREEN_LISTS_END_RUNS the runs to the end of each
// (3, after one pair not counted; as many rounds of the refreshes at the
// end); QS_SCREEN_LISTS_WINDOW_ONLY=1 leaves the browser half out. Not part
// of `make test`.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_config/assets.h"
#include "app_config/description.h"
#include "base/files.h"
#include "base/json.h"
#include "desktop_session.h"
#include "platform_gtk/desktop_shell.h"
#include "program/startup.h"

// Last: Xlib defines names (Status, None) the headers above use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kStepAim = 50;
// The refreshes at each list's end a run, timed in rounds of a few in a
// row, the first round not counted.
constexpr int kRefreshRounds = 7;
constexpr int kRefreshesARound = 5;
// The list's own part of those refreshes a round: each some tenths of a
// millisecond, on a clock that counts whole ones: enough of them that a
// round's clock is read to better than one part in a hundred.
constexpr int kShowsARound = 500;
constexpr int kTransactions = 10000;

using qs_bench::load_average;
using qs_bench::median;

double p90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

// The browser half: the Node script, its output passed on.
int run_browser_half() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(QS_NODE_PROGRAM, QS_NODE_PROGRAM, QS_SOURCE_DIR "/bench/screen_lists.mjs", QS_SOURCE_DIR "/ui", QS_UI_TOOLS,
            static_cast<char*>(nullptr));
    std::perror(QS_NODE_PROGRAM);
    std::_Exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The stand-in core: the wallet's commands, each answered with a text made
// once; a new block makes the list's text again.
class StandInCore {
 public:
  StandInCore() {
    const std::int64_t now = std::time(nullptr);
    for (int i = 0; i < kTransactions; ++i) {
      char txid[65];
      std::snprintf(txid, sizeof txid, "%064x", i);
      const bool sent = i % 3 == 0;
      txs_.push_back(qs::Json{{"txid", txid},
                              {"vout", 0},
                              {"time", now - i * 600},
                              {"category", sent ? "send" : "receive"},
                              {"amount", sent ? -(2 + i / 1000.0) : 1.5 + i / 1000.0},
                              {"confirmations", 1 + i * 10},
                              {"abandoned", false}});
    }
    answers_["mode_get"] = R"({"mode":"wallet","chosen":true,"inferred":false})";
    answers_["boot_report"] = R"({"notes":[],"started":[],"skipped":[]})";
    answers_["wallet_balance"] = R"({"confirmed":1234.5,"unconfirmed":0})";
    answers_["wallet_lock_state"] = R"({"encrypted":true,"unlocked":false})";
    answers_["list_assets"] = "[]";
    qs::Json recent = qs::Json::array();
    for (int i = 19; i >= 0; --i) recent.push_back(txs_[static_cast<std::size_t>(i)]);
    answers_["recent_transactions"] = qs::json_write(recent);
    write_list();
  }

  // The node lists them oldest first.
  void write_list() {
    qs::Json list = qs::Json::array();
    for (auto it = txs_.rbegin(); it != txs_.rend(); ++it) list.push_back(*it);
    const std::string text = qs::json_write(qs::Json{{"transactions", list}, {"lastblock", std::string(64, '0')}});
    std::lock_guard lock(mu_);
    answers_["wallet_since"] = text;
  }
  void new_block() {
    for (auto& x : txs_) x["confirmations"] = x["confirmations"].get<std::int64_t>() + 1;
    write_list();
  }

  qs::CommandHandler handler() {
    return [this](qs::Invoke&& invoke) {
      std::string text;
      {
        std::lock_guard lock(mu_);
        auto it = answers_.find(invoke.command);
        if (it == answers_.end()) return false;
        text = it->second;
      }
      invoke.reply.written(std::move(text));
      return true;
    };
  }

 private:
  std::vector<qs::Json> txs_;
  std::mutex mu_;
  std::map<std::string, std::string> answers_;
};

// The display as the owner's hand and eye: wheel notches over a window,
// and a band of its pixels read back.
class Screen {
 public:
  Screen() : d_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool ok() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return d_ && XTestQueryExtension(d_, &event, &error, &major, &minor);
  }

  void point_at(unsigned long w, int x, int y) {
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d_, -1, rx, ry, 0);
    XSync(d_, False);
  }
  // One notch down; answers when it was sent.
  Clock::time_point notch() {
    XTestFakeButtonEvent(d_, 5, True, 0);
    XTestFakeButtonEvent(d_, 5, False, 0);
    XFlush(d_);
    return Clock::now();
  }
  // The band's pixels as the server holds them, or empty when they cannot
  // be read.
  std::string band(unsigned long w, int x, int y, int width, int height) {
    XImage* image = XGetImage(d_, w, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::string out(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return out;
  }

 private:
  Display* d_;
};

// What the contenders share, put in the page once: the wallet's answer
// through the shell's bridge, as the page's own calls go, and a row as the
// page draws it, made with the document's own calls and the engine's date
// and number formats, so each costs no more than the page's own would.
constexpr const char* kBenchRows = R"JS(
  const since = () => new Promise((resolve) => {
    const id = 'bench-' + Math.random();
    const done = (e) => {
      const d = e.detail;
      if (!Array.isArray(d) || d[0] !== id) return;
      document.removeEventListener('qs:answer', done);
      resolve(JSON.parse(d[1]).v);
    };
    document.addEventListener('qs:answer', done);
    document.dispatchEvent(new CustomEvent('qs:invoke', { detail: [id, 'wallet_since', '{}'] }));
  });
  const day = new Intl.DateTimeFormat('ko-KR', { dateStyle: 'medium', timeStyle: 'short' });
  const number = new Intl.NumberFormat('ko-KR', { maximumFractionDigits: 8 });
  const cell = (tr, text, cls) => {
    const td = tr.insertCell();
    if (cls) td.className = cls;
    td.textContent = text;
    return td;
  };
  const row = (x) => {
    const tr = document.createElement('tr');
    tr.dataset.txid = x.txid;
    cell(tr, day.format(new Date(x.time * 1000)));
    cell(tr, x.category === 'send' ? '보냄' : '받음');
    cell(tr, number.format(x.amount) + ' RVN', 'num');
    cell(tr, number.format(x.confirmations), 'num');
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'small';
    b.dataset.command = 'tx_detail';
    b.textContent = '자세히';
    b.addEventListener('click', () => {});
    tr.insertCell().append(b);
    return tr;
  };
  const unchanged = (x, was) => x.confirmations === was.confirmations;
  const confirmations = (tr, x, was) => {
    if (unchanged(x, was)) return false;
    tr.cells[3].textContent = number.format(x.confirmations);
    return true;
  };
  window.__benchRows = { since, row, confirmations, unchanged };
  return true;
)JS";

// The former list, in the wallet screen's place: rows as the window drew
// them, in one table, 100 at first and 200 more at each frame while the
// last one was less than a screen below the window.
constexpr const char* kFormerList = R"JS(
  const { since, row } = window.__benchRows;
  const card = document.querySelector('table[data-list="all"]').closest('.long-table').parentNode;
  for (const el of card.children) el.hidden = true;
  const table = document.createElement('table');
  table.className = 'txs';
  table.dataset.list = 'former';
  const head = table.createTHead().insertRow();
  for (const t of ['때', '종류', '금액', '확인', '']) head.append(Object.assign(document.createElement('th'), { textContent: t }));
  const body = table.createTBody();
  card.append(table);
  let items = (await since()).transactions.slice().reverse();
  let drawn = 0;
  const more = (n) => {
    const rows = [];
    for (const end = Math.min(items.length, drawn + n); drawn < end; drawn++) rows.push(row(items[drawn]));
    body.append(...rows);
  };
  const near = () => {
    if (drawn >= items.length || body.lastElementChild.getBoundingClientRect().top > 2 * window.innerHeight) return;
    more(200);
    if (drawn < items.length) requestAnimationFrame(near);
  };
  more(100);
  document.addEventListener('scroll', () => requestAnimationFrame(near), { capture: true, passive: true });
  // Its refresh: the answer read, every row drawn anew.
  window.__benchRedraw = async () => {
    const t0 = performance.now();
    items = (await since()).transactions.slice().reverse();
    body.replaceChildren(...items.map(row));
    drawn = items.length;
    table.getBoundingClientRect();
    return performance.now() - t0;
  };
  return true;
)JS";

// The owner at the list's end until its last row shows: at each frame the
// window is scrolled to the page's end, as a scroll thumb held at the
// bottom keeps it; answers {ms, frames}: the milliseconds from the first
// scroll to the frame whose window shows the oldest transaction's row or
// has gone past it, and the frames till then; ms -1 when that takes more
// than a minute. `last()`, in page script, is the list's last row drawn.
std::string to_the_end(const std::string& last) {
  return "const last = () => " + last + "; const oldest = (" + std::to_string(kTransactions - 1) +
         ").toString(16).padStart(64, '0'); "
         "return await new Promise((resolve) => { const t0 = performance.now(); let frames = 0; "
         "const down = () => window.scrollTo(0, document.documentElement.scrollHeight); "
         "const frame = () => { try { const tr = last(); "
         "if (tr && tr.dataset.txid === oldest && tr.getBoundingClientRect().bottom <= window.innerHeight) "
         "return resolve({ ms: performance.now() - t0, frames }); "
         "if (performance.now() - t0 > 60000) return resolve({ ms: -1, frames }); "
         "frames++; down(); requestAnimationFrame(frame); } catch (e) { resolve({ ms: -1, frames, error: String(e) }); "
         "} }; "
         "down(); requestAnimationFrame(frame); });";
}

// The list before the page's own (bench/previous_long_table.js), in the
// wallet screen's place with the same columns: a new one at each call of
// `window.__benchPrevious()`, which hides the page's own list; its rows
// the bench's own. `window.__benchList('ours')` puts the page's own list
// (ui/src/dom.js's longTable, read from its source: the window's is inside
// the page's bundle) there the same way, with the same rows.
// `window.__benchRefresh(n, m)` refreshes the list put there with the answer
// read again, as the screen's refresh does, `n` times in a row, and then
// `m` times with answers read before (two, in turn, so that each refresh
// meets items it has not seen), and answers the milliseconds of each, to
// the page laid out after it, as {whole, own} (the engine's clock counts
// whole milliseconds). `window.__benchOurs()` shows the page's
// list again. Empty when a file cannot be read.
std::string previous_list_script() {
  std::string code = qs::read_file(QS_SOURCE_DIR "/bench/previous_long_table.js", qs::kBookMost)
                         .match([](std::string text) { return text; }, [] { return std::string(); },
                                [](const std::string&) { return std::string(); });
  std::string page = qs::read_file(QS_SOURCE_DIR "/ui/src/dom.js", qs::kBookMost)
                         .match([](std::string text) { return text; }, [] { return std::string(); },
                                [](const std::string&) { return std::string(); });
  if (code.empty() || page.empty()) return {};
  // Its exports as the functions of one script.
  for (std::size_t at = 0; (at = page.find("\nexport ", at)) != std::string::npos;) page.erase(at + 1, 7);
  if (page.rfind("export ", 0) == 0) page.erase(0, 7);
  code += ";\nwindow.__oursLongTable = (() => {\n" + page + "\nreturn longTable;\n})();\n";
  return code + R"JS(;
  const { since, row, confirmations, unchanged } = window.__benchRows;
  // The page's own list is hidden while another shows beside it, out of
  // the place the screen's refresh fills.
  let shown = null;
  window.__benchOurs = () => {
    if (shown) {
      shown.stop();
      shown.el.remove();
      shown.ours.hidden = false;
      shown = null;
    }
    window.scrollTo(0, 0);
    return true;
  };
  window.__benchList = async (which) => {
    window.__benchOurs();
    const make = which === 'ours' ? window.__oursLongTable : window.__previousLongTable;
    const ours = document.querySelector('table[data-list="all"]').closest('.long-table');
    shown = make({
      columns: [{ head: '때', col: 'tx-when' }, { head: '종류', col: 'tx-kind' }, { head: '금액', col: 'tx-amount' }, { head: '확인', col: 'tx-confirmations' }, { head: '', col: 'tx-open' }],
      key: (x) => x.txid,
      draw: row,
      change: confirmations,
      alike: unchanged,
      props: { 'data-list': which },
    });
    shown.ours = ours;
    ours.hidden = true;
    ours.parentNode.after(shown.el);
    shown.show((await since()).transactions.slice().reverse());
    return true;
  };
  window.__benchPrevious = () => window.__benchList('previous');
  window.__benchRefresh = async (times, shows) => {
    const t0 = performance.now();
    for (let i = 0; i < times; i++) {
      shown.show((await since()).transactions.slice().reverse());
      document.documentElement.getBoundingClientRect();
    }
    const whole = (performance.now() - t0) / times;
    const answers = [];
    for (let i = 0; i < 2; i++) answers.push((await since()).transactions.slice().reverse());
    const t1 = performance.now();
    for (let i = 0; i < shows; i++) {
      shown.show(answers[i % 2]);
      document.documentElement.getBoundingClientRect();
    }
    return { whole, own: (performance.now() - t1) / shows };
  };
  return true;
)JS";
}

// The band of the window read for a moved frame: x, y, width, height, over
// the list's rows below the header.
constexpr int kBand[4] = {300, 380, 400, 160};

struct Steps {
  std::vector<double> drawing, plain;
};

// One list's steps: before each, the list is put where the next notch's
// first frame draws rows (`beyond`, in page script, says how far below its
// reach the list's last row or part is: it draws once that is 0 or less),
// a pixel short of it, and the notch's time to the next frame that moved
// the band is taken; a notch far from there gives the plain frame.
Steps felt_steps(qs::DesktopShell& shell, Screen& screen, unsigned long w, const std::string& rows_selector,
                 const std::string& beyond, int steps) {
  Steps out;
  const std::string count = "return document.querySelectorAll('" + rows_selector + "').length;";
  auto eval = [&](const std::string& body) { return shell.eval_for_tests("main", body); };
  auto settled = [&] {
    (void)eval(
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))); "
        "return true;");
  };
  auto felt = [&]() -> std::optional<double> {
    const std::string before = screen.band(w, kBand[0], kBand[1], kBand[2], kBand[3]);
    if (before.empty()) return std::nullopt;
    const auto sent = screen.notch();
    const auto until = sent + std::chrono::seconds(3);
    while (Clock::now() < until) {
      const std::string now = screen.band(w, kBand[0], kBand[1], kBand[2], kBand[3]);
      if (!now.empty() && now != before) return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      // The server's time is the page's frames' too.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return std::nullopt;
  };
  for (int i = 0; i < steps; ++i) {
    auto n = eval(count);
    if (!n || n->get<int>() >= kTransactions) break;
    // At the edge: the notch's first frame draws.
    (void)eval("window.scrollBy(0, (" + beyond + ") - 1); return true;");
    settled();
    const int had = eval(count).value_or(qs::Json(0)).get<int>();
    const auto ms = felt();
    settled();
    const int has = eval(count).value_or(qs::Json(0)).get<int>();
    if (ms && has > had) out.drawing.push_back(*ms);
    // Far from it: a plain frame.
    if (i % 3 == 0) {
      (void)eval("window.scrollTo(0, Math.max(0, window.scrollY - 2 * window.innerHeight)); return true;");
      settled();
      const int before = eval(count).value_or(qs::Json(0)).get<int>();
      const auto plain = felt();
      settled();
      if (plain && eval(count).value_or(qs::Json(0)).get<int>() == before) out.plain.push_back(*plain);
    }
  }
  return out;
}

void line(const char* what, double ours, double former, const char* former_name, const char* aim) {
  std::printf("%-44s %8.2f ms  %s %8.2f ms  %6.3fx%s\n", what, ours, former_name, former,
              former > 0 ? ours / former : 0, aim);
}

int window_half() {
  if (!qs::open_desktop_display()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  Screen screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "the display takes no input from XTest\n");
    return 1;
  }
  char folder[] = "/tmp/qs-screen-lists-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const int steps =
      std::max(3, std::atoi(std::getenv("QS_SCREEN_LISTS_STEPS") ? std::getenv("QS_SCREEN_LISTS_STEPS") : "30"));
  StandInCore core;
  int code = 0;
  {
    qs::DesktopOptions options;
    options.storage_dir = fs::path(folder) / "store";
    options.app_id = "se.tolm.ex.quorn.dorod";
    options.app_name = "Quillstone Desktop";
    qs::DesktopShell shell(std::move(options));
    const qs::app_config::AssetTable* table = &qs::app_config::embedded_assets();
    auto desc = std::make_shared<qs::app_config::AppDescription>(qs::app_config::create_app_description(*table));
    const qs::app_config::CspDirectives policy = desc->csp;
    shell.set_asset_provider(
        [table, policy](std::string_view path) { return qs::app_config::serve_asset(*table, policy, path); });
    shell.state().manage(desc);
    shell.set_builtin_policy(qs::program::builtin_policy(*desc));
    shell.set_command_handler(core.handler());
    auto up = std::make_shared<std::promise<void>>();
    std::future<void> loop_up = up->get_future();
    shell.post([up] { up->set_value(); });
    std::thread driver([&] {
      (void)loop_up.wait_for(std::chrono::seconds(60));
      code = [&]() -> int {
        auto eval = [&](const std::string& body) {
          return shell.eval_for_tests("main", body, std::chrono::seconds(60));
        };
        auto until_true = [&](const std::string& body) {
          const auto until = Clock::now() + std::chrono::seconds(60);
          while (Clock::now() < until) {
            auto r = eval(body);
            if (r && *r == qs::Json(true)) return true;
            std::this_thread::sleep_for(milliseconds(100));
          }
          return false;
        };
        if (!qs::program::open_main_window(shell).ok()) return 1;
        if (!until_true("return document.querySelector('[data-screen=\"wallet\"] [data-ready=\"true\"], "
                        "#screens [data-ready=\"true\"]') !== null && "
                        "document.querySelector('button[data-command=\"wallet_since\"]') !== null;")) {
          std::fprintf(stderr, "the wallet screen did not open\n");
          return 1;
        }
        (void)eval(
            "document.querySelector('#boot-report button')?.click(); "
            "document.querySelector('button[data-command=\"wallet_since\"]').click(); return true;");
        const std::string ours_rows = "table[data-list=\"all\"] tbody tr";
        if (!until_true("return document.querySelectorAll('" + ours_rows + "').length >= 100;")) {
          std::fprintf(stderr, "the list of all transactions did not come\n");
          return 1;
        }
        const unsigned long w = shell.xid_for_tests("main");
        screen.point_at(w, 500, 460);
        std::printf("\nin the program's own window, %d transactions (load at the start %s)\n", kTransactions,
                    load_average().c_str());
        std::fflush(stdout);
        // The list draws while its last part ends less than two screens
        // below the window.
        const Steps ours = felt_steps(shell, screen, w, ours_rows,
                                      "document.querySelector('.long-table').lastElementChild.getBoundingClientRect()."
                                      "bottom - 3 * window.innerHeight",
                                      steps);
        // A new block at the end of the rows ours drew, refreshed from the
        // screen's button in the navigation; then the same for the former
        // list, drawn anew.
        const std::string refresh_ours =
            "const s = document.querySelector('#screens > *'); const t0 = performance.now(); "
            "document.querySelector('nav button[data-screen=\"wallet\"]').click(); "
            "await new Promise((r) => { const look = () => (s.dataset.ready === 'true' ? r() : setTimeout(look, 0)); "
            "look(); }); "
            "document.documentElement.getBoundingClientRect(); return performance.now() - t0;";
        auto blocks = [&](const std::string& body) {
          std::vector<double> out;
          for (int i = 0; i < 7; ++i) {
            core.new_block();
            auto ms = eval(body);
            if (ms && ms->is_number() && i >= 2) out.push_back(ms->get<double>());
          }
          return out;
        };
        const std::vector<double> block_ours = blocks(refresh_ours);
        // From the list's top to its end, the page's own list and the one
        // before it in turn, each new at its top: ours made anew by showing
        // the recent transactions and then all of them again.
        const std::string previous = previous_list_script();
        if (previous.empty()) {
          std::fprintf(stderr, "bench/previous_long_table.js cannot be read\n");
          return 1;
        }
        for (const std::string& put : {std::string(kBenchRows), previous}) {
          if (auto r = eval(put); !r || *r != qs::Json(true)) {
            std::fprintf(stderr, "the previous list could not be put in: %s\n", r ? "" : r.message().c_str());
            return 1;
          }
        }
        auto settled_frames = [&] {
          (void)eval(
              "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 200)))); "
              "return true;");
        };
        const std::string all_button = "document.querySelector('button[data-command=\"wallet_since\"]').click(); ";
        auto fresh_ours = [&] {
          (void)eval("window.__benchOurs(); " + all_button + "return true;");
          if (!until_true("return document.querySelector('table[data-list=\"recent\"]') !== null;")) return false;
          (void)eval(all_button + "return true;");
          return until_true("return document.querySelectorAll('" + ours_rows + "').length >= 100;");
        };
        auto last_of = [](const std::string& list) {
          return "document.querySelector('table[data-list=\"" + list +
                 "\"]')?.closest('.long-table').lastElementChild.querySelector('tbody')?.lastElementChild";
        };
        const int end_runs = std::max(
            1, std::atoi(std::getenv("QS_SCREEN_LISTS_END_RUNS") ? std::getenv("QS_SCREEN_LISTS_END_RUNS") : "3"));
        std::vector<double> end_ours, end_previous, frames_ours, frames_previous;
        // The first pair warms the engine and is not counted.
        for (int i = 0; i <= end_runs; ++i) {
          for (const bool ours_now : {i % 2 == 0, i % 2 != 0}) {
            if (ours_now ? !fresh_ours() : !eval("return await window.__benchPrevious();")) {
              std::fprintf(stderr, "the %s list did not open anew\n", ours_now ? "page's" : "previous");
              return 1;
            }
            settled_frames();
            auto run = shell.eval_for_tests("main", to_the_end(last_of(ours_now ? "all" : "previous")),
                                            std::chrono::seconds(90));
            if (!run || !run->is_object() || (*run)["ms"].get<double>() < 0) {
              std::fprintf(stderr, "the %s list did not reach its end: %s\n", ours_now ? "page's" : "previous",
                           run ? qs::json_write(*run).c_str() : run.message().c_str());
              return 1;
            }
            if (i == 0) continue;
            (ours_now ? end_ours : end_previous).push_back((*run)["ms"].get<double>());
            (ours_now ? frames_ours : frames_previous).push_back((*run)["frames"].get<double>());
          }
        }
        // At the end of each list, the page's own and the one before it, each
        // made anew in the same place with the same rows and drawn to its end
        // in turn: its refresh with nothing new, the answer read again (the
        // first of each list's rounds warms it and is not counted).
        std::vector<double> same_ours, same_previous, whole_ours, whole_previous;
        for (int i = 0; i < end_runs; ++i) {
          for (const bool ours_now : {i % 2 == 0, i % 2 != 0}) {
            const std::string list = ours_now ? "ours" : "previous";
            if (auto opened = eval("return await window.__benchList('" + list + "');"); !opened) {
              std::fprintf(stderr, "the %s list did not open anew: %s\n", list.c_str(), opened.message().c_str());
              return 1;
            }
            settled_frames();
            auto run = shell.eval_for_tests("main", to_the_end(last_of(list)), std::chrono::seconds(90));
            if (!run || !run->is_object() || (*run)["ms"].get<double>() < 0) {
              std::fprintf(stderr, "the %s list did not reach its end for its refresh\n", list.c_str());
              return 1;
            }
            settled_frames();
            for (int r = 0; r < kRefreshRounds; ++r) {
              auto ms = eval("return await window.__benchRefresh(" + std::to_string(kRefreshesARound) + ", " +
                             std::to_string(kShowsARound) + ");");
              if (!ms || !ms->is_object() || !(*ms)["own"].is_number() || !(*ms)["whole"].is_number() || r == 0)
                continue;
              (ours_now ? same_ours : same_previous).push_back((*ms)["own"].get<double>());
              (ours_now ? whole_ours : whole_previous).push_back((*ms)["whole"].get<double>());
            }
          }
        }
        (void)eval("return window.__benchOurs();");
        if (auto put = eval(kFormerList); !put || *put != qs::Json(true)) {
          std::fprintf(stderr, "the former list could not be put in: %s\n", put ? "" : put.message().c_str());
          return 1;
        }
        (void)eval("window.scrollTo(0, 0); return true;");
        const Steps former = felt_steps(
            shell, screen, w, "table[data-list=\"former\"] tbody tr",
            "document.querySelector('table[data-list=\"former\"] tbody').lastElementChild.getBoundingClientRect().top "
            "- 2 * window.innerHeight",
            steps);
        const std::vector<double> block_former = blocks("return await window.__benchRedraw();");
        if (ours.drawing.empty() || former.drawing.empty() || block_ours.empty() || block_former.empty() ||
            same_ours.empty() || same_previous.empty()) {
          std::fprintf(stderr, "a measure came to no end (steps %zu, %zu; refreshes %zu, %zu)\n", ours.drawing.size(),
                       former.drawing.size(), block_ours.size(), block_former.size());
          return 1;
        }
        std::printf("                                                 ours             contender\n");
        const double step = median(ours.drawing);
        char aim[96];
        std::snprintf(aim, sizeof aim, "  (aim under %.0f ms: %s)", kStepAim, step < kStepAim ? "met" : "NOT met");
        line("a step as felt, drawing rows (median)", step, median(former.drawing), "former step", aim);
        line("  its p90", p90(ours.drawing), p90(former.drawing), "former step", "");
        line("  a plain scroll frame (median)", median(ours.plain), median(former.plain), "former     ", "");
        std::printf("%-44s %8zu     former      %8zu\n", "  steps timed", ours.drawing.size(), former.drawing.size());
        line("a new block's refresh, 10,000 rows", median(block_ours), median(block_former), "full redraw", "");
        const double end = median(end_ours), end_before = median(end_previous);
        std::snprintf(aim, sizeof aim, "  (aim at most the previous list's: %s)",
                      end <= end_before ? "met" : "NOT met");
        line("the list to its end, 10,000 rows (median)", end, end_before, "previous   ", aim);
        std::printf("%-44s %8.0f     previous    %8.0f\n", "  its frames (median)", median(frames_ours),
                    median(frames_previous));
        std::printf("%-44s %8zu     previous    %8zu\n", "  runs, in turn", end_ours.size(), end_previous.size());
        const double same = median(same_ours), same_before = median(same_previous);
        std::snprintf(aim, sizeof aim, "  (aim at most the previous list's: %s)",
                      same <= same_before ? "met" : "NOT met");
        line("at its end, a refresh with nothing new", same, same_before, "previous   ", aim);
        line("  with the answer's reading", median(whole_ours), median(whole_previous), "previous   ", "");
        std::printf("%-44s %8zu     previous    %8zu\n", "  rounds of refreshes timed", same_ours.size(),
                    same_previous.size());
        std::printf("load average at the end: %s\n", load_average().c_str());
        return 0;
      }();
      shell.exit(0);
    });
    (void)shell.run();
    driver.join();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  qs_bench::run_on_a_display(argc, argv);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  if (!std::getenv("QS_SCREEN_LISTS_WINDOW_ONLY")) {
    const int browser = run_browser_half();
    if (browser != 0) return browser;
  }
  return window_half();
}
