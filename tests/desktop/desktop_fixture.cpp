/*
 * Runs a shell for a test on two threads: its loop holds the thread that calls drive, while the
 * test's body runs on a second one and questions the windows from there. Before that, SetUp builds
 * the shell and serves a small page compressed in memory, which a test can swap for the program's
 * pages and handlers. The asset provider keeps a bare pointer to the table it serves, so the table
 * has to live as long as requests can come.
 */
#include "desktop_fixture.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "app_config/description.h"
#include "base/json.h"
#include "commands/gate.h"
#include "program/startup.h"
#include "program/subsystems.h"
#include "runtime/runtime.h"

// The sanitizer build: what tests/desktop/lsan.supp names, for this
// program (its children get the file through LSAN_OPTIONS).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}

namespace qs::test {

namespace fs = std::filesystem;

namespace {

std::string brotli_stream(const std::string& data) {
  size_t cap = BrotliEncoderMaxCompressedSize(data.size());
  // A bound of 0 means the library could not give one; data that then outgrows this guess makes
  // the encoder fail and the function throw.
  if (cap == 0) cap = data.size() + 1024;
  std::string out(cap, '\0');
  size_t n = cap;
  if (!BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                             &n, reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(n);
  return out;
}

// Gives a script's Content-Security-Policy source. A CR right before an LF is dropped, so "a\r\nb"
// and "a\nb" hash alike, while a lone CR stays in. The 32-byte digest becomes 44 Base64 characters
// and a NUL, within the 64-byte buffer.
std::string script_hash(const std::string& text) {
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(lf.data()), lf.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string read_source(const std::string& rel) {
  std::ifstream in(fs::path(QS_SOURCE_DIR) / rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

FixtureAssets::FixtureAssets(Files files) {
  for (auto& [key, content] : files) {
    keys_.push_back(key);
    streams_.push_back(brotli_stream(content));
    if (key.ends_with(".js") || key.ends_with(".mjs")) hashes_.push_back(script_hash(content));
    if (key.ends_with(".html")) pages_.push_back(key);
  }
  // The spans are taken only once every stream is stored: a growing vector moves its strings, and
  // a short string can keep its bytes inside itself, so an earlier span could point at the old
  // place. The views of hashes and pages wait for the same reason.
  for (size_t i = 0; i < keys_.size(); ++i)
    entries_.push_back(app_config::EmbeddedAsset{
        keys_[i], std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(streams_[i].data()),
                                                 streams_[i].size())});
  for (const auto& h : hashes_) hash_views_.push_back(h);
  for (const auto& p : pages_) page_views_.push_back(p);
  table_.entries = entries_;
  table_.script_hashes = hash_views_;
  table_.pages = page_views_;
}

Files fixture_files() {
  Files f;
  f["/index.html"] =
      "<!doctype html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n<title>Fixture</title>\n"
      "<style nonce=\"{{QS_STYLE_NONCE}}\">\n  html, body { margin: 0; height: 100%; background: #1f8a4c; }\n</style>\n"
      "<script type=\"module\" src=\"/assets/fixture.js\"></script>\n</head>\n<body><div id=\"box\"></div></body>\n"
      "</html>\n";
  f["/assets/bridge.js"] = read_source("ui/assets/bridge.js");
  // ready is set last, and a module's body runs only after its imports have loaded, so once
  // wait_ready sees it, window.t holds the bridge and listenTo can be called.
  f["/assets/fixture.js"] =
      "import * as bridge from './bridge.js';\n"
      "window.t = bridge;\n"
      "window.got = [];\n"
      "window.listenTo = (name) => bridge.listen(name, (e) => window.got.push({ event: e.event, payload: e.payload }));\n"
      "window.ready = true;\n";
  return f;
}

app_config::CspDirectives fixture_policy(int local_port) {
  app_config::AssetTable none;
  app_config::CspDirectives csp = app_config::create_app_description(none).csp;
  if (local_port > 0) {
    // The leading space parts the new source from those already in the directive. A port of 0 or
    // less never gets here and leaves the program's directives unchanged.
    const std::string origin = " http://127.0.0.1:" + std::to_string(local_port);
    csp["frame-src"] += origin;
    csp["img-src"] += origin;
  }
  return csp;
}

// Reads /proc once into a child-to-parent map and a list of page processes, then climbs from each
// page towards the root. For pid 300, page 310 counts even if its parent is 305, itself a child of
// 300.
std::vector<int> web_processes_below(int pid) {
  std::map<int, int> parent;
  std::vector<int> pages;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      // The kernel cuts the name in status to 15 characters, so the 16-letter WebKitWebProcess
      // appears without its last letter; searching for the full name would find none.
      if (line.starts_with("Name:") && line.find("WebKitWebProces") != std::string::npos)
        pages.push_back(std::stoi(name));
      if (line.starts_with("PPid:")) parent[std::stoi(name)] = std::stoi(line.substr(5));
    }
  }
  std::vector<int> out;
  // The climb ends at process 1, or at 0 when a parent is not in the map, as when a process ended
  // before its status was read.
  for (int p : pages)
    for (int up = p; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == pid) {
        out.push_back(p);
        break;
      }
  return out;
}

std::string artifact_path(const std::string& name) {
  fs::create_directories(QS_ARTIFACT_DIR);
  return (fs::path(QS_ARTIFACT_DIR) / name).string();
}

// ---------------------------------------------------------------------------

void DesktopTest::SetUp() {
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("LSAN_OPTIONS", "suppressions=" QS_SOURCE_DIR "/tests/desktop/lsan.supp", 0);
  // A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test's body but still runs
  // TearDown, which therefore has to cope with a null shell_.
  ASSERT_TRUE(open_desktop_display()) << "no display: the desktop tests run under tests/desktop/session.sh "
                                         "(make test does that)";
  ASSERT_TRUE(wait_for_window_manager()) << "no window manager on the display";
  DesktopOptions options;
  options.storage_dir = storage_ / "store";
  options.app_id = "se.tolm.ex.quorn.dorod";
  options.app_name = "Quillstone Desktop";
  options.web_process_folder = web_process_folder_;
  shell_ = std::make_unique<DesktopShell>(std::move(options));
  // Needs shell_ in place, since it sets the provider on it, and fills assets_, whose table the
  // description below reads.
  serve(fixture_files(), fixture_policy());
  // The description's built-in grants, as the program has them.
  auto desc = std::make_shared<app_config::AppDescription>(app_config::create_app_description(assets_->table()));
  shell_->state().manage(desc);
  shell_->set_builtin_policy(program::builtin_policy(*desc));
}

// A command the page sent may still be running on the runtime, on the
// shell: let it end before the shell goes, and whatever closing the
// windows started before the test's folders go and, after the last test,
// before the process's static objects are destroyed under it.
// A task still running past the wait (a call held to the bus's 25 s limit
// under load) is let end: the shell is never destroyed under it, and a
// task that never ends fails the test instead of using the freed shell.
void DesktopTest::TearDown() {
  if (!rt_wait_idle_for_tests(std::chrono::seconds(120))) {
    ADD_FAILURE() << "a task was still running on the shell two minutes after the test";
    (void)shell_.release();
    return;
  }
  shell_.reset();
  (void)rt_wait_idle_for_tests(std::chrono::seconds(20));
}

void DesktopTest::serve(Files files, app_config::CspDirectives policy) {
  assets_ = std::make_unique<FixtureAssets>(std::move(files));
  const app_config::AssetTable* table = &assets_->table();
  shell_->set_asset_provider(
      [table, policy](std::string_view path) { return app_config::serve_asset(*table, policy, path); });
}

void DesktopTest::use_program_handler() {
  ::setenv("QUORN_DOROD_HOME", (storage_ / "home").c_str(), 1);
  shell_->set_command_handler(make_invoke_handler(program::build_command_registry()));
  shell_->set_window_event_listener(program::on_main_window_event);
  shell_->set_run_event_listener(program::on_run_event);
}

void DesktopTest::serve_program_pages() {
  const app_config::AssetTable* table = &app_config::embedded_assets();
  const app_config::CspDirectives policy = app_config::create_app_description(*table).csp;
  shell_->set_asset_provider(
      [table, policy](std::string_view path) { return app_config::serve_asset(*table, policy, path); });
}

int DesktopTest::drive(const std::function<void()>& body) {
  // The body starts once the loop runs: the shell's start (its web context)
  // takes seconds under load, and a step posted before would spend its
  // limit on that.
  auto up = std::make_shared<std::promise<void>>();
  std::future<void> loop_up = up->get_future();
  shell_->post([up] { up->set_value(); });
  std::thread driver([&] {
    (void)loop_up.wait_for(std::chrono::seconds(60));
    // A fatal ASSERT in the body returns only from the body, so the exit below is still reached
    // and the loop is still told to end.
    body();
    shell_->exit(0);
  });
  const int code = shell_->run();
  driver.join();
  return code;
}

// Belongs on the driver thread: it blocks until the page answers, and the page needs the loop
// running meanwhile. A failed ASSERT leaves only this function, not its caller.
void DesktopTest::open(const std::string& label, WindowSpec spec) {
  spec.label = label;
  if (spec.url.empty()) spec.url = "index.html";
  if (spec.title.empty()) spec.title = "Fixture " + label;
  Status made = shell_->create_window(spec);
  ASSERT_TRUE(made.ok()) << made.message();
  ASSERT_TRUE(wait_ready(label)) << "the fixture page of " << label << " did not come up";
}

bool DesktopTest::wait_ready(const std::string& label) { return eventually_true(label, "return window.ready === true;"); }

// Asks the shell instead of the page, so it does not depend on a script there setting
// window.ready.
bool DesktopTest::wait_loaded(std::string_view label) {
  return eventually([&] { return shell_->page_loaded_for_tests(label); }, std::chrono::seconds(20));
}

Json DesktopTest::eval(const std::string& label, const std::string& body) {
  auto r = shell_->eval_for_tests(label, body);
  if (!r) {
    ADD_FAILURE() << "script in " << label << " failed: " << r.message();
    return Json();
  }
  return *r;
}

void DesktopTest::eval_ending_page(const std::string& label, const std::string& body) {
  (void)shell_->eval_for_tests(label, body, std::chrono::seconds(5));
}

// The listener is added before the event is sent, so an answer given during the dispatch is
// caught. Answers with another id are passed over, and the listener removes itself after its own.
Json DesktopTest::invoke_from_page(std::string_view label, const std::string& command, const Json& args) {
  // The shell's bridge answers on the page's document, as it answers the
  // program's own bridge there.
  static constexpr std::string_view kSend =
      "return await new Promise((resolve) => {"
      "  const done = (e) => {"
      "    const d = e.detail;"
      "    if (!Array.isArray(d) || d[0] !== id) return;"
      "    document.removeEventListener('qs:answer', done);"
      "    resolve(JSON.parse(d[1]));"
      "  };"
      "  document.addEventListener('qs:answer', done);"
      "  document.dispatchEvent(new CustomEvent('qs:invoke', { detail: [id, command, body] }));"
      "});";
  static std::atomic<int> next{0};
  // json_write makes each value a script literal with its quotes escaped. The arguments go through
  // it twice, because body has to be a string holding JSON: {"kind":"joy"} becomes
  // "{\"kind\":\"joy\"}".
  const std::string names = "const id = " + json_write(Json("test-invoke-" + std::to_string(++next))) +
                            ", command = " + json_write(Json(command)) +
                            ", body = " + json_write(Json(json_write(args))) + ";";
  return eval(std::string(label), names + std::string(kSend));
}

bool DesktopTest::eventually_true(const std::string& label, const std::string& body,
                                  std::chrono::milliseconds bound) {
  return eventually(
      [&] {
        auto r = shell_->eval_for_tests(label, body, std::chrono::seconds(5));
        // Only JSON true ends the wait; 1 or a non-empty string does not. A script that fails
        // counts as not yet, where eval would record a test failure.
        return r && *r == Json(true);
      },
      bound);
}

}  // namespace qs::test
