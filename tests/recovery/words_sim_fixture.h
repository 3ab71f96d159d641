#pragma once
// A computer for the words-restore tests: a data home and a node data
// folder of the test's own (main network, so the node keeps its files in
// the data folder itself), the simulated node found as "ravend" on PATH,
// the words restore's waits on a clock that runs fast, the supervision's
// waits shortened, and a log of the program's lines. At the end every node
// on the folder is stopped.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "node/node_process.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/words_restore.h"
#include "platform/headless_shell.h"
#include "recovery/words_clock.h"
#include "recovery/words_restore_commands.h"
#include "recovery/words_restore_flow.h"
#include "support/fixture_node_call.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::recovery::words_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A published Ravencoin vector: m/44'/175'/0'/0/0 of these words is
// RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS.
inline constexpr const char* kWords = "shoot island position soft burden budget tooth cruel issue economy destroy above";
inline constexpr const char* kFirstAddress = "RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS";
// The same key on the test networks: m/44'/1'/0'/0/0, version 111.
inline constexpr const char* kFirstRegtestAddress = "mh79mUuU2BUiYrAaFYtP9vmhCot27ycC7X";

inline std::string file_text(const fs::path& p) { return test::read_text(p); }

inline int count_in(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The command lines of the running processes that mention `needle` (and
// `also`, when given).
inline std::vector<std::string> command_lines_with(std::string_view needle, std::string_view also = {}) {
  std::vector<std::string> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = file_text(fs::path("/proc") / name / "cmdline");
    if (cmdline.find(needle) != std::string::npos && cmdline.find(also) != std::string::npos)
      out.push_back(cmdline);
  }
  ::closedir(proc);
  return out;
}

class WordsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* k : {"PATH", "HOME", "QUORN_DOROD_HOME", "RAVEND_SIM_ARGS"}) {
      const char* v = ::getenv(k);
      saved_env_.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
    }
    fs::create_directories(home());
    fs::create_directories(node());
    fs::create_directories(bin());
    fs::create_directories(dir_ / "user");
    fs::create_symlink(test::sim_support_dir() / "ravend-sim", bin() / "ravend");
    const char* path = ::getenv("PATH");
    ::setenv("PATH", (bin().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("HOME", (dir_ / "user").c_str(), 1);
    ::setenv("QUORN_DOROD_HOME", home().c_str(), 1);
    ::unsetenv("RAVEND_SIM_ARGS");
    std::ofstream(home() / "dorod-datadir.txt") << node().string() << "\n";
    port_ = test::free_loopback_port();
    write_conf({});

    node::SupervisionTimings t;
    t.early_exit_check = 300ms;
    t.lock_check = 100ms;
    t.stop_poll_step = 50ms;
    t.shutdown_pause = 100ms;
    node::set_supervision_timings(t);

    set_words_clock_for_tests({[this] { return origin_ + std::chrono::milliseconds(virtual_ms()); },
                               [this](std::chrono::milliseconds d) {
                                 if (pure_virtual_)
                                   extra_ms_ += d.count();
                                 else
                                   std::this_thread::sleep_for(d / kSpeed);
                               }});
    set_log_capture(&WordsSim::capture, this);
  }

  void TearDown() override {
    ::unsetenv("RAVEND_SIM_ARGS");
    stop_every_node();
    set_log_capture(nullptr, nullptr);
    set_words_clock_for_tests({});
    node::set_supervision_timings(node::SupervisionTimings{});
    set_wallet_rescan_active(false);
    clear_words_restore_running();
    clear_words_restore_last_error();
    clear_rescan_progress_samples();
    for (auto& [k, v] : saved_env_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }

  fs::path home() const { return dir_ / "home"; }
  fs::path node() const { return dir_ / "node"; }
  fs::path bin() const { return dir_ / "bin"; }
  fs::path record_path() const { return home() / "words-restore.json"; }
  std::optional<WordsRestoreState> record() const { return load_words_restore_state(home()); }
  std::string debug_log() const { return file_text(node() / "debug.log"); }

  // "dorod.conf": the port and the RPC credentials, then more lines.
  void write_conf(const std::vector<std::string>& more) {
    std::ofstream f(node() / "dorod.conf", std::ios::trunc);
    f << "rpcport=" << port_ << "\nrpcuser=sim\nrpcpassword=" << password_ << "\n";
    for (const auto& l : more) f << l << "\n";
  }

  // A node the owner started before (not a child the program keeps).
  // Waits until it answers, or only until it holds its folder when it
  // answers on a port of its own.
  bool start_outside_node(const std::vector<std::string>& more_args = {}, bool answers = true) {
    std::vector<std::string> argv = {(test::sim_support_dir() / "ravend-sim").string(), "-datadir=" + node().string(),
                                     "-conf=" + (node() / "dorod.conf").string(), "-server=1"};
    for (const auto& a : more_args) argv.push_back(a);
    argv.push_back("-daemon=0");
    outside_ = std::make_unique<test::SimProcess>();
    fs::create_directories(dir_ / "out");
    if (!outside_->spawn(argv, {}, dir_ / "out")) return false;
    if (!answers) return test::eventually([&] { return FileLock::is_locked(node() / ".lock"); });
    return test::eventually([] { return node_rpc("getblockcount", Json::array()).ok(); });
  }

  bool node_answers() { return node_rpc("getblockcount", Json::array()).ok(); }

  // The program's call path; a fixture's send or mint past it.
  Json rpc(const std::string& method, Json params = Json::array()) {
    auto r = (node_method_kinds(method) & kJournalMethod) ? test::fixture_node_call(method, params)
                                                          : node_rpc(method, params);
    EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.message());
    return r.ok() ? *r : Json();
  }

  // A call straight to the node, past the program's call path (its rescan
  // refusal included): the test's own controls.
  Json sim_call(const std::string& method, const std::string& params_json = "[]") {
    const std::string body =
        R"({"jsonrpc":"1.0","id":"t","method":")" + method + R"(","params":)" + params_json + "}";
    auto reply = test::http_request(port_, "POST", "/", body, "sim:" + password_);
    auto parsed = json_parse(reply.body);
    if (!parsed || !parsed->is_object()) return Json();
    return (*parsed)["result"];
  }

  // The program's commands, as the interface calls them.
  InvokeAnswer command(std::string_view name, Json payload = Json::object()) {
    if (!shell_) {
      auto registry = std::make_shared<Registry>();
      register_words_restore_commands(*registry);
      EXPECT_TRUE(registry->problems().empty());
      shell_ = std::make_unique<HeadlessShell>();
      shell_->set_command_handler(make_invoke_handler(registry));
    }
    return shell_->invoke("main", name, payload).wait();
  }

  // Polls the status command until no words-restore task is at work and
  // the node is not rescanning for it (on a slow machine the task can end
  // while the node's rescan still runs).
  Json status_when_idle() {
    Json last;
    test::eventually(
        [&] {
          last = command("words_restore_status").value;
          if (!last.is_object() || last["busy"] != false || last["rescanning"] == true) return false;
          // A rescan asked for a moment ago may not have begun yet: its
          // stage is already set while nothing runs.
          const bool rescan_due = last["state"].is_object() && last["state"]["stage"] == "rescanning";
          return !rescan_due || !last["error"].is_null();
        },
        120s);
    return last;
  }

  // The nodes started with the words on this test's folder.
  std::vector<std::string> words_node_command_lines() {
    return command_lines_with("-conf=/dev/fd/3", "-datadir=" + fs::absolute(node()).string());
  }

  // The secrets left no trace: in no file of the data home or the node
  // folder, in no line of the program's log, on no node command line, and
  // the node never got them as arguments.
  void expect_no_trace(const std::vector<std::string>& secrets) {
    for (const auto& root : {home(), node()}) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file()) continue;
        const std::string text = file_text(it->path());
        for (const auto& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << it->path();
      }
    }
    {
      std::lock_guard lock(log_mu_);
      for (const auto& line : log_lines_)
        for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << line;
    }
    for (const auto& cmdline : command_lines_with(node().string()))
      for (const auto& s : secrets) EXPECT_EQ(cmdline.find(s), std::string::npos);
    EXPECT_EQ(debug_log().find("Command-line arg: -mnemonic"), std::string::npos);
  }

  void stop_every_node() {
    for (auto& c : node::take_started_children()) {
      c.process.terminate();
      if (!c.process.wait_for(20s)) {
        c.process.kill();
        c.process.wait();
      }
    }
    if (node_answers())
      (void)node_rpc("stop", Json::array());
    else if (outside_)
      outside_->terminate(10);  // one that answers elsewhere, or not at all
    test::eventually([&] { return !FileLock::is_locked(node() / ".lock"); }, 30s);
    if (outside_) outside_->terminate(10);
    outside_.reset();
  }

  // The restore's clock runs kSpeed times as fast as the real one, so its
  // limits pass in a tenth of their time while the node keeps pace; with
  // pure_virtual_ only its own sleeps move it, at no cost (for the tests
  // that wait out a limit against a node that is not there).
  static constexpr int kSpeed = 10;
  long long virtual_ms() const {
    if (pure_virtual_) return extra_ms_.load();
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin_);
    return real.count() * kSpeed;
  }

  test::TempDir dir_{"qs-words"};
  int port_ = 0;
  std::string password_ = "pw-" + std::to_string(::getpid());
  bool pure_virtual_ = false;
  std::unique_ptr<test::SimProcess> outside_;
  std::unique_ptr<HeadlessShell> shell_;

 private:
  static void capture(const std::string& line, void* ctx) {
    auto* self = static_cast<WordsSim*>(ctx);
    std::lock_guard lock(self->log_mu_);
    self->log_lines_.push_back(line);
  }

  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
  std::atomic<long long> extra_ms_{0};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  std::mutex log_mu_;
  std::vector<std::string> log_lines_;
};

}  // namespace qs::recovery::words_test
