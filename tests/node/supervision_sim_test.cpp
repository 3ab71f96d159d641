// The node supervision against the simulated node and IPFS stand-in: the
// programs are found through PATH in a folder of the test's own, the data
// home and the node's data folder are temporary, and every wait of the
// supervision is shortened (the stop poll runs on a clock of the test's).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/app_mode.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node/boot.h"
#include "node/chain_repair.h"
#include "node/node_commands.h"
#include "node/node_conf.h"
#include "node/node_process.h"
#include "node/node_start.h"
#include "node/node_stop.h"
#include "node/node_version.h"
#include "node/reindex.h"
#include "node/service_health.h"
#include "node_rpc/node_rpc.h"
#include "platform/headless_shell.h"
#include "platform/process.h"
#include "shop_owner/owner_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_server_commands.h"
#include "support/answer_json.h"
#include "support/caught_shape_faults.h"
#include "support/node_home_fixture.h"
#include "support/sim_node.h"
#include "support/waiting.h"

namespace qs::node {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until `done` holds or a generous bound has passed; the caller
// asserts on `done` itself, never on the time taken.
using test::eventually;

std::string read_all(const fs::path& p) { return test::read_text(p); }

int count_of(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every start names its configuration file: the node reads "raven.conf"
// otherwise.
std::string conf_arg(const fs::path& datadir) { return "-conf=" + (datadir / "dorod.conf").string(); }

void touch(const fs::path& p, std::string_view content = "1") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

Json names_json() {
  Json a = Json::array();
  for (auto& n : started_child_names()) a.push_back(n);
  return a;
}

Json skip_entry(std::string_view what, std::string_view why) {
  Json e = Json::object();
  e["what"] = std::string(what);
  e["why"] = std::string(why);
  return e;
}

// The supervision's clock for one test: each sleep takes 50 ms of real time
// and counts its full length.
class StepClock {
 public:
  StepClock() {
    set_supervision_clock({[this] { return origin_ + std::chrono::milliseconds(ms_.load()); },
                           [this](std::chrono::milliseconds d) {
                             std::this_thread::sleep_for(50ms);
                             ms_ += d.count();
                           }});
  }
  ~StepClock() { set_supervision_clock({}); }
  StepClock(const StepClock&) = delete;
  StepClock& operator=(const StepClock&) = delete;
  long long elapsed_ms() const { return ms_.load(); }

 private:
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
  std::atomic<long long> ms_{0};
};

class SupervisionSim : public test::NodeHomeTest {
 protected:
  void SetUp() override {
    NodeHomeTest::SetUp();
    for (const char* k : {"PATH", "HOME", "IPFS_PATH", "XDG_CONFIG_HOME", "IPFS_SIM_API_PORT"}) {
      const char* v = ::getenv(k);
      saved_env_.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
    }
    fs::create_directories(user_home());
    ::setenv("HOME", user_home().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("IPFS_PATH", (dir_ / "ipfs-repo").c_str(), 1);
    ipfs_port_ = test::free_loopback_port();
    ::setenv("IPFS_SIM_API_PORT", std::to_string(ipfs_port_).c_str(), 1);
    set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(ipfs_port_));

    fs::create_directories(bin());
    fs::create_symlink(test::sim_support_dir() / "ravend-sim", bin() / "ravend");
    fs::create_symlink(test::sim_support_dir() / "ipfs-sim", bin() / "ipfs");
    ::setenv("PATH", (bin().string() + ":" + original_path()).c_str(), 1);

    port_ = test::free_loopback_port();
    write_conf(node());

    SupervisionTimings t;
    t.early_exit_check = 1500ms;
    t.lock_check = 200ms;
    t.stop_poll_step = 50ms;
    t.shutdown_pause = 100ms;
    t.ipfs_grace = 3000ms;
    t.open_shop_pause = 0ms;
    t.heal_pause = 100ms;
    t.reindex_stop_step = 100ms;
    t.reindex_answer_step = 200ms;
    t.mode_poll = 50ms;
    set_supervision_timings(t);
    set_node_call_limits_for_tests(5s, 5s);
    boot_reset_for_tests();
  }

  void TearDown() override {
    set_wallet_rescan_active(false);
    reindex_running().store(false);
    set_supervision_clock({});
    set_supervision_timings(SupervisionTimings{});
    (void)test::answer_json(services_stop());
    set_node_call_limits_for_tests(0ms, 0ms);
    set_ipfs_api_root_for_tests("");
    boot_reset_for_tests();
    for (auto& [k, v] : saved_env_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
    NodeHomeTest::TearDown();
  }

  std::string original_path() const {
    for (auto& [k, v] : saved_env_)
      if (k == "PATH" && v) return *v;
    return "/usr/bin:/bin";
  }
  fs::path user_home() const { return dir_ / "user"; }
  fs::path bin() const { return dir_ / "bin"; }

  void write_conf(const fs::path& datadir, const std::vector<std::string>& more = {}) {
    fs::create_directories(datadir);
    // The node takes the first line of a key: the test's own lines come first.
    std::ofstream f(datadir / "dorod.conf", std::ios::trunc);
    for (auto& l : more) f << l << "\n";
    f << "rpcport=" << port_ << "\nrpcuser=sup\nrpcpassword=simpass\nsimwarmup=0.1\nsimshutdowndelay=0.05\n";
  }

  // Points the program at another node data folder with its own settings.
  fs::path use_node(const std::string& name, const std::vector<std::string>& more = {}) {
    fs::path d = dir_ / name;
    write_conf(d, more);
    std::ofstream(home() / "dorod-datadir.txt", std::ios::trunc) << d.string();
    return d;
  }

  // The arguments of the latest start of the node in `datadir`, as it logged them.
  static std::vector<std::string> last_command_line(const fs::path& datadir) {
    std::string log = read_all(datadir / "debug.log");
    auto at = log.rfind("Raven Core version");
    std::vector<std::string> args;
    if (at == std::string::npos) return args;
    constexpr std::string_view kTag = "Command-line arg: ";
    for (auto p = log.find(kTag, at); p != std::string::npos; p = log.find(kTag, p + 1)) {
      auto end = log.find('\n', p);
      args.push_back(log.substr(p + kTag.size(), end - p - kTag.size()));
    }
    return args;
  }

  static bool node_answers() { return node_rpc("getblockcount", Json::array()).ok(); }
  bool ipfs_answers() const { return ipfs_api_answers(2s); }

  static std::optional<int> node_pid(const fs::path& datadir) {
    std::string t = read_all(datadir / "ravend.pid");
    if (t.empty()) return std::nullopt;
    return std::stoi(t);
  }
  static bool pid_alive(int pid) { return ::kill(pid, 0) == 0; }

  int port_ = 0;
  int ipfs_port_ = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Each group is a test suite of its own, so that CTest runs each as one test
// that finishes well within its time limit on a busy machine.
using SupervisionStart = SupervisionSim;
using SupervisionEarlyExit = SupervisionSim;
using SupervisionPrograms = SupervisionSim;
using SupervisionStop = SupervisionSim;
using SupervisionExit = SupervisionSim;
using SupervisionRepair = SupervisionSim;

// ------------------------------------------------------------------ start

TEST_F(SupervisionStart, NodeCommandLineFollowsMarkersAndIndexes) {
  struct Case {
    std::string name;
    std::vector<std::string> conf;
    std::vector<std::string> marker_files;
    std::vector<std::string> marker_folders;
    bool small_first_block_file;
    std::vector<std::string> switches;  // between -server=1 and -daemon=0
    bool reindexing;
    std::vector<std::string> markers_after;  // present after the start
    std::vector<std::string> gone_after;     // absent after the start
    std::string small_file_under = "";       // subfolder of the small "blocks/blk00000.dat"
  };
  const std::vector<Case> cases = {
      {"plain", {}, {}, {}, false, {}, false, {}, {"reindexed-assetindex", "reindexed-addressindex"}},
      {"chainstate folder wins over words", {}, {"words-reindex"}, {"chainstate-heal"}, false,
       {"-reindex-chainstate"}, false, {"chainstate-heal"}, {"words-reindex"}},
      {"words marker", {}, {"words-reindex"}, {}, false, {"-reindex"}, false, {}, {"words-reindex"}},
      {"both heal and words", {}, {"words-reindex", "chainstate-heal"}, {}, false, {"-reindex-chainstate"}, false,
       {}, {"words-reindex", "chainstate-heal"}},
      {"armed rebuild of the asset index", {"assetindex=1"}, {"reindex-armed"}, {}, false, {"-reindex"}, true,
       {"reindexed-assetindex", "reindex-armed"}, {"reindexed-addressindex"}},
      {"armed, both indexes already rebuilt", {"assetindex=1", "addressindex=1"},
       {"reindex-armed", "reindexed-assetindex", "reindexed-addressindex"}, {}, false, {}, false,
       {"reindex-armed"}, {}},
      {"index on over a small first block file", {"addressindex=1"}, {}, {}, true, {"-reindex"}, false, {},
       {"reindexed-addressindex"}},
      // The test networks keep their blocks in a subfolder of their own.
      {"regtest with a small first block file", {"regtest=1", "addressindex=1"}, {}, {}, true, {"-reindex"}, false,
       {}, {}, "regtest"},
      {"testnet with a small first block file", {"testnet=1", "addressindex=1"}, {}, {}, true, {"-reindex"}, false,
       {}, {}, "testnet7"},
      {"regtest, a small file outside its folder", {"regtest=1", "addressindex=1"}, {}, {}, true, {}, false, {}, {}},
  };
  // Every node here starts: the wait for an early exit only adds time.
  SupervisionTimings t = supervision_timings();
  t.early_exit_check = 200ms;
  set_supervision_timings(t);
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    fs::create_directories(home());
    fs::path d = use_node("node-" + std::to_string(i++), c.conf);
    for (auto& m : c.marker_files) touch(home() / m);
    for (auto& m : c.marker_folders) fs::create_directories(home() / m);
    if (c.small_first_block_file) touch(d / c.small_file_under / "blocks" / "blk00000.dat", std::string(1000, '\0'));
    const fs::path net = node_network_dir(d);

    Json report = test::answer_json(start_services(false));
    ASSERT_EQ(report["skipped"], Json::array()) << json_write(report);
    ASSERT_EQ(report["started"].size(), 1u);
    const Json& e = report["started"][0];
    EXPECT_EQ(e["what"], "노드");
    EXPECT_EQ(e["reindexing"], c.reindexing);
    EXPECT_EQ(e["note"].get<std::string>().rfind(c.reindexing ? "자산 색인을" : "따라잡는 중입니다", 0), 0u);
    ASSERT_TRUE(eventually(node_answers));

    std::vector<std::string> want = {"-datadir=" + d.string(), conf_arg(d), "-server=1"};
    want.insert(want.end(), c.switches.begin(), c.switches.end());
    want.push_back("-daemon=0");
    EXPECT_EQ(last_command_line(net), want);
    for (auto& m : c.markers_after) EXPECT_TRUE(fs::exists(home() / m)) << m;
    for (auto& m : c.gone_after) EXPECT_FALSE(fs::exists(home() / m)) << m;
    if (c.reindexing) {
      EXPECT_EQ(read_all(home() / "reindexed-assetindex"), "1");
    }

    EXPECT_EQ(names_json(), Json::array({"node"}));
    Json stopped = test::answer_json(services_stop());
    EXPECT_EQ(stopped["stopped"], Json::array({"node"}));
    EXPECT_TRUE(started_child_names().empty());
    // It ended by its own orderly shutdown.
    EXPECT_NE(read_all(net / "debug.log").find("Shutdown: done"), std::string::npos);
  }
}

TEST_F(SupervisionEarlyExit, EarlyExitReasons) {
  // A node of the owner's on the same data folder, answering on another port.
  fs::path held = use_node("node-held");
  auto outside = spawn_process(bin() / "ravend",
                               {"-datadir=" + held.string(), conf_arg(held), "-rpcport=" + std::to_string(test::free_loopback_port()),
                                "-daemon=0"});
  ASSERT_TRUE(outside.ok());
  ASSERT_TRUE(eventually([&] { return read_all(held / "debug.log").find("Done loading") != std::string::npos; }));

  // Room for a slow machine: each of these nodes must have ended by the
  // check (the start goes on as soon as it has).
  SupervisionTimings t = supervision_timings();
  t.early_exit_check = 8000ms;
  set_supervision_timings(t);

  fs::create_directories(dir_ / "bin-true");
  fs::create_symlink("/usr/bin/true", dir_ / "bin-true" / "ravend");
  // Nodes that say more than the 64 KiB kept of their error output.
  const auto noisy_node = [&](const std::string& folder, const std::string& python_write) {
    touch(dir_ / folder / "ravend", "#!/usr/bin/python3\nimport sys\nsys.stderr.write(" + python_write +
                                        ")\nsys.stderr.flush()\nsys.exit(1)\n");
    fs::permissions(dir_ / folder / "ravend", fs::perms::owner_all);
  };
  // "Error:" is 6 bytes and each syllable 3: the 65,536th byte falls inside one.
  noisy_node("bin-cut", "'Error:' + '가' * 30000");
  noisy_node("bin-late-words", "'x' * 70000 + ' mnemonic=abandon abandon about'");

  struct Case {
    std::string name;
    std::string node_dir;
    std::vector<std::string> conf;
    std::string program_folder;  // empty: the simulated node
    std::string why;
  };
  const std::vector<Case> cases = {
      {"another node holds the folder", "node-held", {}, "", std::string(kNodeLockText)},
      {"recovery words problem", "node-words", {"mnemonic=these are not recovery words"}, "",
       "노드가 켜지지 않았습니다. 복구 단어 설정 문제로 보입니다 — 내용은 보안을 위해 옮기지 않습니다."},
      {"its own reason", "node-nets", {"regtest=1", "testnet=1"}, "",
       "노드가 켜지지 않았습니다: Error: Invalid combination of -regtest and -testnet."},
      {"silent exit", "node-silent", {}, "bin-true",
       "노드가 켜지자마자 멈췄습니다. 레이븐 코어가 켜져 있는지 확인해 주세요."},
      {"long output cut inside a character", "node-cut", {}, "bin-cut", "노드가 켜지지 않았습니다: Error:" + [] {
         std::string s;
         for (int i = 0; i < 194; ++i) s += "가";
         return s;
       }()},
      {"recovery words past what is kept", "node-late-words", {}, "bin-late-words",
       "노드가 켜지지 않았습니다. 복구 단어 설정 문제로 보입니다 — 내용은 보안을 위해 옮기지 않습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.node_dir == "node-held")
      std::ofstream(home() / "dorod-datadir.txt", std::ios::trunc) << held.string();
    else
      use_node(c.node_dir, c.conf);
    ::setenv("PATH", ((c.program_folder.empty() ? bin() : dir_ / c.program_folder).string() + ":" + original_path()).c_str(),
             1);
    Json report = test::answer_json(start_services(false));
    EXPECT_EQ(report["started"], Json::array());
    EXPECT_EQ(report["skipped"], Json::array({skip_entry("노드", c.why)})) << json_write(report);
    EXPECT_TRUE(started_child_names().empty());
  }
  // The owner's node was left alone.
  EXPECT_TRUE(outside->running());
  outside->terminate();
  outside->wait();
}

// A chain made without the address index, which the settings now turn on:
// the node refuses, and the owner is told the rebuild that lets it start.
TEST_F(SupervisionEarlyExit, AnIndexTheChainWasNotBuiltWithOffersTheRebuild) {
  const fs::path d = use_node("node-small-chain", {"simblocks=3"});
  ASSERT_EQ(test::answer_json(start_services(false))["started"].size(), 1u);
  ASSERT_TRUE(eventually(node_answers));
  (void)test::answer_json(services_stop());
  ASSERT_TRUE(eventually([&] { return !node_pid(d) || !pid_alive(*node_pid(d)); }));
  write_conf(d, {"addressindex=1"});
  Json report = test::answer_json(start_services(false));
  EXPECT_EQ(report["started"], Json::array());
  EXPECT_EQ(report["skipped"], Json::array({skip_entry("노드", std::string(kNodeNeedsReindexText))}))
      << json_write(report);
}

TEST_F(SupervisionStart, NodeThatAlreadyAnswersIsLeftAlone) {
  auto outside = spawn_process(bin() / "ravend", {"-datadir=" + node().string(), conf_arg(node()), "-daemon=0"});
  ASSERT_TRUE(outside.ok());
  ASSERT_TRUE(eventually(node_answers));
  touch(home() / "words-reindex");
  touch(home() / "chainstate-heal");

  Json report = test::answer_json(start_services(false));
  EXPECT_EQ(report["skipped"], Json::array({skip_entry("노드", kAlreadyOnText)}));
  EXPECT_TRUE(fs::exists(home() / "words-reindex"));
  EXPECT_TRUE(fs::exists(home() / "chainstate-heal"));

  Json probe = test::answer_json(probe_services());
  EXPECT_EQ(probe["node"]["running"], true);
  EXPECT_EQ(probe["node"]["ours"], false);

  // Neither the stop command nor the exit asks a node we did not start to stop.
  EXPECT_EQ(test::answer_json(services_stop())["stopped"], Json::array());
  services_shutdown();
  EXPECT_TRUE(node_answers());
  EXPECT_EQ(read_all(node() / "debug.log").find("Shutdown: In progress"), std::string::npos);
  outside->terminate();
  outside->wait();
}

// Another process that holds a data folder's ".lock" as ravend does (a
// POSIX record lock, kept while the process lives) until it is let go.
class FolderHolder {
 public:
  explicit FolderHolder(const fs::path& lock_file) {
    const std::string path = lock_file.string();
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      ::close(go_[1]);
      char c;
      (void)!::read(go_[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go_[0]);
    char held = 0;
    holds_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  ~FolderHolder() { let_go(); }
  FolderHolder(const FolderHolder&) = delete;
  FolderHolder& operator=(const FolderHolder&) = delete;
  bool holds() const { return holds_; }
  // Ends the process, and with it the lock.
  void let_go() {
    if (pid_ <= 0) return;
    ::close(go_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holds_ = false;
};

// A node stopped a moment ago (the wallet's encryption stops it) holds its
// data folder's lock until its process ends: the start waits for it to let
// go, and the new node starts, never showing the lock's refusal.
TEST_F(SupervisionStart, AStartWaitsForTheOldNodeToLetGoOfItsDataFolder) {
  FolderHolder old_node(node_network_dir(node()) / ".lock");
  ASSERT_TRUE(old_node.holds());
  // The old process ends while the start waits.
  std::atomic<int> waits{0};
  set_supervision_clock({.sleep = [&](std::chrono::milliseconds d) {
    if (waits++ == 0) old_node.let_go();
    std::this_thread::sleep_for(d);
  }});
  Json report = test::answer_json(start_services(false));
  set_supervision_clock({});
  EXPECT_EQ(report["skipped"], Json::array()) << json_write(report);
  ASSERT_EQ(report["started"].size(), 1u);
  EXPECT_GE(waits.load(), 2) << "the wait for the lock, then the check of the log";
  EXPECT_TRUE(eventually(node_answers));
}

// The reason given for a node that could not be asked: an installed node
// that does not answer is never told to be installed. Installed is the
// program found, or a node's log in its data folder (one started from
// elsewhere); running is ours, or a process holding the data folder.
TEST_F(SupervisionPrograms, ANodeNotAnsweringIsToldByWhetherItIsInstalledAndRuns) {
  fs::create_directories(dir_ / "empty-bin");
  ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
  EXPECT_EQ(node_away_case(), kNodeInstallText);
  touch(node_network_dir(node()) / "debug.log", "Raven Core version\n");
  EXPECT_EQ(node_away_case(), kNodeNotStartedText);
  fs::remove(node_network_dir(node()) / "debug.log");
  ::setenv("PATH", (bin().string() + ":" + original_path()).c_str(), 1);
  EXPECT_EQ(node_away_case(), kNodeNotStartedText);

  // A node of its own holds the folder and does not answer yet.
  FolderHolder outside(node_network_dir(node()) / ".lock");
  ASSERT_TRUE(outside.holds());
  EXPECT_EQ(node_away_case(), kNodeStartingText);
  outside.let_go();
  EXPECT_EQ(node_away_case(), kNodeNotStartedText);
}

// A node this program started that refuses its port once the start's own
// wait has passed is told to run and not answer, never to be starting still.
TEST_F(SupervisionPrograms, ANodeOfOursRefusingItsPortAfterTheStartRunsAndDoesNotAnswer) {
  Json report = test::answer_json(start_services(false));
  ASSERT_EQ(report["started"].size(), 1u) << json_write(report);
  ASSERT_TRUE(eventually(node_answers));
  ASSERT_TRUE(node_rpc("sim_refuse", Json::array({Json{{"seconds", 8}}})).ok());
  ASSERT_FALSE(node_answers());
  EXPECT_EQ(node_away_case(), kNodeRunsSilentText);
  // Listening again, it is stopped as usual.
  EXPECT_TRUE(eventually(node_answers));
}

TEST_F(SupervisionPrograms, MissingProgramsAreReportedWithThePlacesLooked) {
  fs::create_directories(dir_ / "empty-bin");
  ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
  Json report = test::answer_json(start_services(true));
  EXPECT_EQ(report["started"], Json::array());
  EXPECT_EQ(report["skipped"],
            Json::array({skip_entry("노드", kNodeMissingText), skip_entry("IPFS", kIpfsMissingText)}));

  Json probe = test::answer_json(probe_services());
  EXPECT_EQ(probe["node"]["installed"], false);
  EXPECT_EQ(probe["node"]["path"], nullptr);
  EXPECT_EQ(probe["node"]["install"], std::string(kNodeInstallText));
  EXPECT_EQ(probe["ipfs"]["installed"], false);
  EXPECT_EQ(probe["ipfs"]["install"], std::string(kIpfsInstallText));
  EXPECT_FALSE(probe["ipfs"].contains("looked"));
  ASSERT_TRUE(probe["node"]["looked"].is_array());
  ASSERT_FALSE(probe["node"]["looked"].empty());
  EXPECT_EQ(probe["node"]["looked"][0], "/usr/local/Dorod/daemon/ravend");

  // Only the exact word "node", blanks aside, leaves the IPFS daemon out.
  const Json node_alone = Json::array({skip_entry("노드", kNodeMissingText)});
  EXPECT_EQ(test::answer_json(services_start(" node "))["skipped"], node_alone);
  EXPECT_EQ(test::answer_json(services_start("Node"))["skipped"], report["skipped"]);
  EXPECT_EQ(test::answer_json(services_start("ipfs"))["skipped"], report["skipped"]);
  EXPECT_EQ(test::answer_json(services_start(std::nullopt))["skipped"], report["skipped"]);
}

// The status's hints about getting the programs are there whether they are
// found or not, in their place: the interface decides when to show them.
TEST_F(SupervisionPrograms, TheStatusCarriesBothInstallTextsWhateverIsInstalled) {
  auto registry = std::make_shared<Registry>();
  node_subsystem().register_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  fs::create_directories(dir_ / "empty-bin");
  for (const bool installed : {true, false}) {
    if (!installed) ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
    const InvokeAnswer a = shell.invoke("main", "services_status", Json::object()).wait();
    ASSERT_TRUE(a.error.empty()) << a.error;
    for (const auto& [service, text] : {std::pair{"node", kNodeInstallText}, std::pair{"ipfs", kIpfsInstallText}}) {
      const Json& found = a.value[service];
      EXPECT_EQ(found["installed"], installed) << service;
      EXPECT_EQ(found["install"], std::string(text)) << service << " installed " << installed;
      std::vector<std::string> keys;
      for (auto it = found.begin(); it != found.end(); ++it) keys.push_back(it.key());
      std::vector<std::string> order{"running", "installed", "path", "ours", "install"};
      if (std::string_view(service) == "node") order.push_back("looked");
      EXPECT_EQ(keys, order) << service;
    }
  }
}

// ------------------------------------------------------------------ discovery

TEST_F(SupervisionPrograms, ProgramSearchOrderAndRunFolderCopy) {
  ProgramPlaces places;
  places.bases = {dir_ / "base1", dir_ / "base2"};
  places.use_path = true;
  places.exe_dir = dir_ / "app";
  places.run_dir = dir_ / "run";

  // Nothing anywhere (PATH holds only an empty folder): every install place is kept.
  fs::create_directories(dir_ / "empty-bin");
  ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
  EXPECT_EQ(find_node_program_in("ravend", places), std::nullopt);
  std::vector<std::string> looked = looked_places("ravend");
  ASSERT_EQ(looked.size(), 2u * 6u * 3u);
  EXPECT_EQ(looked.front(), (dir_ / "base1" / "Dorod" / "daemon" / "ravend").string());
  EXPECT_EQ(looked.back(), (dir_ / "base2" / "DorodCoin" / "bin" / "ravend").string());

  // Beside the executable only: copied into the run folder, refreshed when its size changes.
  touch(dir_ / "app" / "bin" / "ravend", "first");
  EXPECT_EQ(find_node_program_in("ravend", places), (dir_ / "run" / "ravend").string());
  EXPECT_EQ(read_all(dir_ / "run" / "ravend"), "first");
  touch(dir_ / "app" / "bin" / "ravend", "other");  // same size: not copied again
  EXPECT_EQ(find_node_program_in("ravend", places), (dir_ / "run" / "ravend").string());
  EXPECT_EQ(read_all(dir_ / "run" / "ravend"), "first");
  touch(dir_ / "app" / "bin" / "ravend", "longer one");
  EXPECT_EQ(find_node_program_in("ravend", places), (dir_ / "run" / "ravend").string());
  EXPECT_EQ(read_all(dir_ / "run" / "ravend"), "longer one");

  // PATH comes before the folders beside the executable.
  ::setenv("PATH", bin().c_str(), 1);
  EXPECT_EQ(find_node_program_in("ravend", places), (bin() / "ravend").string());

  // An install folder comes first; a folder of the program's name is passed over.
  fs::create_directories(dir_ / "base1" / "Dorod" / "daemon" / "ravend");
  touch(dir_ / "base2" / "Ravencoin" / "ravend");
  EXPECT_EQ(find_node_program_in("ravend", places), (dir_ / "base2" / "Ravencoin" / "ravend").string());
  // A successful search keeps the places of the failed one.
  EXPECT_EQ(looked_places("ravend"), looked);
}

TEST_F(SupervisionPrograms, DefaultPathsNameTheProgramFound) {
  Json p = test::answer_json(default_paths());
  EXPECT_EQ(p["home"], user_home().string());
  EXPECT_EQ(p["data_dir"], node().string());
  EXPECT_EQ(p["ravend"], (bin() / "ravend").string());
  fs::create_directories(dir_ / "empty-bin");
  ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
  EXPECT_EQ(test::answer_json(default_paths())["ravend"], nullptr);
}

TEST_F(SupervisionPrograms, NodeVersionRunsTheProgramFound) {
  Json v = test::answer_json(node_version());
  EXPECT_EQ(v["known"], true);
  EXPECT_EQ(v["path"], (bin() / "ravend").string());
  EXPECT_EQ(v["ok"], true);
  ::setenv("RAVEND_SIM_VERSION", "4.7.1.0", 1);
  Json old = test::answer_json(node_version());
  ::unsetenv("RAVEND_SIM_VERSION");
  EXPECT_EQ(old["ok"], false);
  fs::create_directories(dir_ / "empty-bin");
  ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
  EXPECT_EQ(test::answer_json(node_version())["known"], false);
}

// ------------------------------------------------------------------ stop

TEST_F(SupervisionStop, NodeAndIpfsStartedStoppedAndProbed) {
  ASSERT_TRUE(ipfs_init().ok());
  ASSERT_FALSE(has_wallet_dat(node()));
  Json report = test::answer_json(start_services(true));
  ASSERT_EQ(report["started"].size(), 2u) << json_write(report);
  EXPECT_EQ(report["started"][1], Json({{"what", "IPFS"}, {"note", ""}}));
  EXPECT_EQ(names_json(), Json::array({"node", "ipfs"}));
  ASSERT_TRUE(eventually(node_answers));
  // The node started on a folder with no wallet made the program's own.
  EXPECT_TRUE(wallet_made_in(node()));
  EXPECT_EQ(test::answer_json(node_datadir_status())["note"], kWalletMadeHereNote);
  ASSERT_TRUE(eventually([&] { return ipfs_answers(); }));

  Json probe = test::answer_json(probe_services());
  EXPECT_EQ(probe["node"]["running"], true);
  EXPECT_EQ(probe["node"]["installed"], true);
  EXPECT_EQ(probe["node"]["path"], (bin() / "ravend").string());
  EXPECT_EQ(probe["node"]["ours"], true);
  EXPECT_EQ(probe["ipfs"]["running"], true);
  EXPECT_EQ(probe["ipfs"]["ours"], true);
  // Found programs keep their hints about getting them.
  EXPECT_EQ(probe["node"]["install"], std::string(kNodeInstallText));
  EXPECT_EQ(probe["ipfs"]["install"], std::string(kIpfsInstallText));

  // A second start finds both answering.
  Json again = test::answer_json(start_services(true));
  EXPECT_EQ(again["skipped"],
            Json::array({skip_entry("노드", kAlreadyOnText), skip_entry("IPFS", kAlreadyOnText)}));

  stop_child("node");
  EXPECT_EQ(names_json(), Json::array({"node", "ipfs"}));
  EXPECT_TRUE(node_answers());
  stop_child("ipfs");
  EXPECT_EQ(names_json(), Json::array({"node"}));
  EXPECT_FALSE(ipfs_answers());

  EXPECT_EQ(test::answer_json(services_stop())["stopped"], Json::array({"node"}));
  EXPECT_FALSE(node_answers());
  EXPECT_NE(read_all(node() / "debug.log").find("Shutdown: done"), std::string::npos);
}

TEST_F(SupervisionStop, StopPollWaitsTwentySecondsOnTheSupervisionClock) {
  struct Case {
    std::string name;
    double shutdown_seconds;
    bool outlives_poll;
  };
  for (const Case& c : {Case{"quick shutdown", 0.05, false}, Case{"slow shutdown", 8.0, true}}) {
    SCOPED_TRACE(c.name);
    fs::path d = use_node("node-" + std::to_string(c.outlives_poll),
                          {"simshutdowndelay=" + std::to_string(c.shutdown_seconds)});
    Json report = test::answer_json(start_services(false));
    ASSERT_EQ(report["started"].size(), 1u) << json_write(report);
    ASSERT_TRUE(eventually(node_answers));
    auto pid = node_pid(d);
    ASSERT_TRUE(pid);

    std::optional<StepClock> clock(std::in_place);
    SupervisionTimings t = supervision_timings();
    t.stop_poll_step = 250ms;
    set_supervision_timings(t);

    Json stopped = test::answer_json(services_stop());
    const long long virtual_ms = clock->elapsed_ms();
    clock.reset();
    EXPECT_EQ(stopped["stopped"], Json::array({"node"}));
    if (c.outlives_poll) {
      EXPECT_EQ(virtual_ms, 20000);
      // Asked once more to end in order, never killed: it is still shutting down.
      EXPECT_TRUE(pid_alive(*pid));
      EXPECT_TRUE(eventually([&] { return !pid_alive(*pid); }));
    } else {
      EXPECT_LT(virtual_ms, 20000);
    }
    EXPECT_NE(read_all(d / "debug.log").find("Shutdown: done"), std::string::npos);
  }
}

TEST_F(SupervisionExit, ExitDuringRescanEndsOnlyTheIpfsDaemon) {
  ASSERT_TRUE(ipfs_init().ok());
  Json report = test::answer_json(start_services(true));
  ASSERT_EQ(report["started"].size(), 2u) << json_write(report);
  ASSERT_TRUE(eventually(node_answers));
  ASSERT_TRUE(eventually([&] { return ipfs_answers(); }));

  set_wallet_rescan_active(true);
  services_shutdown();
  set_wallet_rescan_active(false);
  EXPECT_EQ(names_json(), Json::array({"node"}));
  EXPECT_FALSE(ipfs_answers());
  // The node was not asked to stop: the rescan runs on.
  EXPECT_TRUE(node_answers());
  EXPECT_EQ(read_all(node() / "debug.log").find("Shutdown: done"), std::string::npos);
  EXPECT_EQ(test::answer_json(services_stop())["stopped"], Json::array({"node"}));
}

TEST_F(SupervisionExit, ExitStopsOurNodeAndDaemon) {
  ASSERT_TRUE(ipfs_init().ok());
  Json report = test::answer_json(start_services(true));
  ASSERT_EQ(report["started"].size(), 2u) << json_write(report);
  ASSERT_TRUE(eventually(node_answers));
  services_shutdown();
  EXPECT_TRUE(started_child_names().empty());
  EXPECT_FALSE(node_answers());
  EXPECT_FALSE(ipfs_answers());
  std::string log = read_all(node() / "debug.log");
  EXPECT_EQ(count_of(log, "Shutdown: done"), 1);
}

TEST_F(SupervisionExit, OpenShopInWalletModeStartsTheNodeAlone) {
  ASSERT_TRUE(set_app_mode("wallet").ok());
  Json out = test::answer_json(open_shop());
  ASSERT_EQ(out["services"]["started"].size(), 1u) << json_write(out);
  EXPECT_EQ(out["services"]["started"][0]["what"], "노드");
  EXPECT_EQ(out["services"]["skipped"], Json::array());
  EXPECT_EQ(names_json(), Json::array({"node"}));
  ASSERT_TRUE(eventually(node_answers));
  Json health = test::answer_json(service_health(false, false));
  EXPECT_EQ(health["state"], "no_orders");
  EXPECT_EQ(health["node"], true);
  EXPECT_EQ(health["phone"], false);
}

// The owner's page starts the shop's services through its route, which
// answers what it started and the health after, in the shape it declares.
TEST_F(SupervisionExit, TheOwnersMachineStartAnswersWhatItStarted) {
  ASSERT_TRUE(set_app_mode("wallet").ok());
  shop_server::shop_server_subsystem().install();
  shop_server::shop_server_subsystem().add_routes();
  shop_owner::register_owner_routes();
  const shop_server::RouteHandlers handlers = shop_server::registered_route_handlers();
  const shop_server::RouteHandler* start = handlers.find("POST", "/api/admin/machine/start");
  ASSERT_NE(start, nullptr);
  const std::string owner(64, '1');
  shop_server::ServerState state = shop_server::empty_server_state();
  state.owner_token->set(owner);
  state.expires_at->set(now_unix() + 1000);
  ServerRequest request;
  request.method = "POST";
  request.target = "/api/admin/machine/start";
  request.headers.add("host", "127.0.0.1:8790");
  request.headers.add("sec-fetch-site", "same-origin");
  request.headers.add("x-quorn-token", owner);
  request.peer = PeerAddress{"127.0.0.1", 40000};

  test::CaughtFaults caught;
  const ServerResponse out = (*start)(state, request);
  ASSERT_EQ(out.status, HttpStatus::ok) << out.body;
  EXPECT_EQ(caught.take(), std::vector<std::string>{}) << "the answer departs from its declaration";
  const Json body = json_parse(out.body).value_or(Json());
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"services", "health"})) << out.body;
  ASSERT_EQ(body["services"]["started"].size(), 1u) << out.body;
  EXPECT_EQ(body["services"]["started"][0]["what"], "노드");
  EXPECT_EQ(body["health"]["state"], "no_orders");
  EXPECT_EQ(names_json(), Json::array({"node"}));
  ASSERT_TRUE(eventually(node_answers));
}

TEST_F(SupervisionExit, ExitAsksAgainWhenTheFirstStopWasIgnored) {
  ASSERT_EQ(test::answer_json(start_services(false))["started"].size(), 1u);
  ASSERT_TRUE(eventually(node_answers));
  // The first "stop" is answered but changes nothing.
  Json rule = Json::object();
  rule["method"] = "stop";
  rule["kind"] = "result";
  rule["result"] = "Raven server stopping";
  ASSERT_TRUE(node_rpc("sim_fault", Json::array({rule})).ok());

  {
    StepClock clock;
    services_shutdown();
    // Ended by the second "stop", long before the poll's 20 s were up.
    EXPECT_LT(clock.elapsed_ms(), 20000);
  }
  EXPECT_TRUE(started_child_names().empty());
  EXPECT_NE(read_all(node() / "debug.log").find("Shutdown: done"), std::string::npos);
}

// ------------------------------------------------------------------ reindex and repair

TEST_F(SupervisionRepair, ReindexRunRestartsTheNodeAndEndsWhenIndexesAnswer) {
  write_conf(node(), {"# kept as it is", "dbcache=300"});
  ASSERT_EQ(test::answer_json(start_services(false))["started"].size(), 1u);
  ASSERT_TRUE(eventually(node_answers));

  auto r = test::answer_json(reindex_start());
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(*r, Json({{"started", true}}));
  EXPECT_TRUE(reindex_running().load());
  EXPECT_EQ(last_command_line(node()),
            (std::vector<std::string>{"-datadir=" + node().string(), conf_arg(node()), "-server=1", "-reindex", "-daemon"}));

  Json conf = test::answer_json(conf_read());
  EXPECT_EQ(conf["values"]["dbcache"], 300);
  EXPECT_EQ(conf["values"]["assetindex"], 1);
  EXPECT_EQ(conf["values"]["addressindex"], 1);
  EXPECT_NE(read_all(node() / "dorod.conf").find("# kept as it is\n"), std::string::npos);

  Json progress;
  ASSERT_TRUE(eventually([&] {
    progress = test::answer_json(reindex_progress());
    return progress["answers"] == true;
  }));
  EXPECT_EQ(progress["running"], false);
  EXPECT_EQ(progress["asset"], true);
  EXPECT_FALSE(reindex_running().load());
  EXPECT_EQ(read_all(home() / "reindexed-assetindex"), "1");
  EXPECT_EQ(read_all(home() / "reindexed-addressindex"), "1");

  // The run's node is not ours: stop it by its own call.
  (void)node_rpc("stop", Json::array());
  EXPECT_TRUE(eventually([] { return !node_answers(); }));
  EXPECT_TRUE(eventually([&] { return count_of(read_all(node() / "debug.log"), "Shutdown: done") == 2; }));
}

TEST_F(SupervisionRepair, ReindexRefusals) {
  // A run under way.
  reindex_running().store(true);
  auto busy = test::answer_json(reindex_start());
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.message(), kReindexBusyText);
  EXPECT_TRUE(reindex_running().load());
  reindex_running().store(false);

  // The old node refuses to stop and keeps answering: no second node.
  ASSERT_EQ(test::answer_json(start_services(false))["started"].size(), 1u);
  ASSERT_TRUE(eventually(node_answers));
  Json rule = Json::object();
  rule["method"] = "stop";
  rule["kind"] = "error";
  rule["code"] = -1;
  rule["message"] = "not now";
  rule["count"] = -1;
  ASSERT_TRUE(node_rpc("sim_fault", Json::array({rule})).ok());
  SupervisionTimings t = supervision_timings();
  t.reindex_stop_tries = 3;
  t.reindex_stop_step = 20ms;
  set_supervision_timings(t);
  auto still_on = test::answer_json(reindex_start());
  ASSERT_FALSE(still_on.ok());
  EXPECT_EQ(still_on.message(), kOldNodeStillOnText);
  EXPECT_FALSE(reindex_running().load());
  EXPECT_EQ(count_of(read_all(node() / "debug.log"), "Raven Core version"), 1);
  ASSERT_TRUE(node_rpc("sim_clear_faults", Json::array()).ok());
  EXPECT_EQ(test::answer_json(services_stop())["stopped"], Json::array({"node"}));

  // No node program: the run does not start and the flag is cleared.
  fs::create_directories(dir_ / "empty-bin");
  ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
  auto missing = test::answer_json(reindex_start());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "ravend 를 찾지 못했습니다.");
  EXPECT_FALSE(reindex_running().load());
}

TEST_F(SupervisionRepair, DamagedChainIsFoundInTheLogAndHealed) {
  ASSERT_EQ(test::answer_json(start_services(false))["started"].size(), 1u);
  ASSERT_TRUE(eventually(node_answers));
  EXPECT_EQ(test::answer_json(chain_broken())["broken"], false);
  ASSERT_TRUE(node_rpc("sim_corrupt", Json::array()).ok());
  EXPECT_EQ(test::answer_json(services_stop())["stopped"], Json::array({"node"}));

  // Room for a slow machine: the damaged node must have ended by the check
  // (the start goes on as soon as it has).
  const SupervisionTimings usual = supervision_timings();
  SupervisionTimings t = usual;
  t.early_exit_check = 8000ms;
  set_supervision_timings(t);
  Json failed = test::answer_json(start_services(false));
  set_supervision_timings(usual);
  ASSERT_EQ(failed["skipped"].size(), 1u) << json_write(failed);
  EXPECT_EQ(failed["skipped"][0]["why"].get<std::string>().rfind("노드가 켜지지 않았습니다: Error:", 0), 0u);
  Json broken = test::answer_json(chain_broken());
  EXPECT_EQ(broken["known"], true);
  EXPECT_EQ(broken["broken"], true);

  auto healed = test::answer_json(chain_heal());
  ASSERT_TRUE(healed.ok()) << healed.message();
  EXPECT_FALSE(fs::exists(home() / "chainstate-heal"));
  EXPECT_EQ(names_json(), Json::array({"node", "ipfs"}));
  // Once it answers, its log holds the command line of this start.
  ASSERT_TRUE(eventually(node_answers));
  EXPECT_EQ((std::vector<std::string>{"-datadir=" + node().string(), conf_arg(node()), "-server=1", "-reindex-chainstate",
                                      "-daemon=0"}),
            last_command_line(node()));
  EXPECT_EQ(test::answer_json(chain_broken())["broken"], false);
}

// ------------------------------------------------------------------ boot

class BootSim : public SupervisionSim {
 protected:
  // Runs the boot step on a thread of its own, as the setup step does,
  // with the tunnel facts wired in as the program wires them.
  void start_boot() {
    shop_server::shop_server_subsystem().install();
    shop_server::shop_server_subsystem().add_routes();
    boot_ = std::async(std::launch::async, [] { boot_step(); });
  }
  bool boot_done() { return boot_.wait_for(0s) == std::future_status::ready; }
  void TearDown() override {
    boot_cancel();
    if (boot_.valid()) boot_.wait();
    set_boot_hooks({});
    SupervisionSim::TearDown();
  }
  std::future<void> boot_;
};

const char* kServerNote = "노드에 말을 걸 수 있게 열었습니다";
const char* kIndexNote = "자산·주소 색인을 처음부터 켰습니다 — 지금은 공짜입니다. 나중에 켜면 몇 시간 걸립니다.";
const char* kUpnpNote =
    "바깥 접속 자동 열기(UPnP)를 켰습니다 — 노드 현황 사이트에 이 노드가 잡히게 합니다. 설정에서 끄실 수 있습니다";
const char* kAutostartNote = "컴퓨터를 켜면 이 프로그램도 같이 켜지게 했습니다 — 설정에서 끄실 수 있습니다";

TEST_F(BootSim, FreshComputerWaitsForAModeThenStartsTheNode) {
  start_boot();
  // Nothing happens while no mode is in effect.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(boot_done());
  EXPECT_EQ(test::answer_json(boot_report()), Json({{"pending", true}}));
  EXPECT_TRUE(started_child_names().empty());
  EXPECT_EQ(read_all(node() / "dorod.conf").find("server="), std::string::npos);

  ASSERT_TRUE(set_app_mode("wallet").ok());
  boot_.wait();
  Json report = test::answer_json(boot_report());
  // The wallet mode opens nothing to the outside: no UPnP, and its one-time
  // default waits for the shop mode.
  EXPECT_EQ(report["notes"], Json::array({kServerNote, kIndexNote, kAutostartNote}));
  EXPECT_FALSE(fs::exists(home() / "upnp-default-asked"));
  ASSERT_EQ(report["started"].size(), 1u) << json_write(report);
  EXPECT_EQ(report["started"][0]["what"], "노드");
  EXPECT_EQ(report["started"][0]["reindexing"], false);
  EXPECT_EQ(report["skipped"], Json::array());  // wallet mode: no IPFS at all
  EXPECT_EQ(report["mining"]["ready"], false);
  EXPECT_EQ(names_json(), Json::array({"node"}));
  ASSERT_TRUE(eventually(node_answers));
  EXPECT_FALSE(fs::exists(dir_ / "ipfs-repo" / "config"));
  EXPECT_EQ(last_command_line(node()),
            (std::vector<std::string>{"-datadir=" + node().string(), conf_arg(node()), "-server=1", "-daemon=0"}));
  Json conf = test::answer_json(conf_read())["values"];
  EXPECT_EQ(conf, Json({{"assetindex", 1}, {"addressindex", 1}, {"server", 1}}));
  EXPECT_EQ(test::answer_json(boot_report()), report);
}

// With no node program on this computer nothing is opened: the note says
// only that its settings are ready for it.
TEST_F(BootSim, WithoutANodeProgramTheServerNoteSaysItWaitsForOne) {
  fs::remove(bin() / "ravend");
  ::setenv("PATH", bin().c_str(), 1);
  ASSERT_TRUE(set_app_mode("wallet").ok());
  start_boot();
  boot_.wait();
  Json report = test::answer_json(boot_report());
  ASSERT_FALSE(report["notes"].empty()) << json_write(report);
  EXPECT_EQ(report["notes"][0], "노드를 설치하면 말을 걸 수 있도록 설정해 두었습니다");
  EXPECT_EQ(report["started"], Json::array());
  EXPECT_EQ(test::answer_json(conf_read())["values"]["server"], 1);
}

// A node folder with a chain far below a gigabyte (a test network's, or a
// main chain early in its sync): the indexes it was made without stay off,
// since turning them on would stop the node until a rebuild.
TEST_F(BootSim, ASmallChainKeepsItsIndexSettings) {
  ASSERT_EQ(test::answer_json(start_services(false))["started"].size(), 1u);
  ASSERT_TRUE(eventually(node_answers));
  (void)test::answer_json(services_stop());
  ASSERT_TRUE(eventually([&] { return !node_pid(node()) || !pid_alive(*node_pid(node())); }));
  ASSERT_TRUE(set_app_mode("wallet").ok());
  start_boot();
  boot_.wait();
  Json report = test::answer_json(boot_report());
  EXPECT_EQ(report["notes"], Json::array({kServerNote, kAutostartNote}));
  ASSERT_EQ(report["started"].size(), 1u) << json_write(report);
  EXPECT_EQ(report["skipped"], Json::array());
  EXPECT_EQ(test::answer_json(conf_read())["values"], Json({{"server", 1}}));
  EXPECT_FALSE(fs::exists(home() / "reindexed-addressindex"));
  EXPECT_TRUE(eventually(node_answers));
}

TEST_F(BootSim, CancelEndsTheWaitWithoutAReport) {
  start_boot();
  std::this_thread::sleep_for(200ms);
  boot_cancel();
  boot_.wait();
  EXPECT_EQ(test::answer_json(boot_report()), Json({{"pending", true}}));
  EXPECT_TRUE(started_child_names().empty());
}

TEST_F(BootSim, CancelledBeforeTheStartStartsNothing) {
  ASSERT_TRUE(set_app_mode("shop").ok());
  boot_cancel();
  boot_step();
  EXPECT_EQ(test::answer_json(boot_report()), Json({{"pending", true}}));
  EXPECT_TRUE(started_child_names().empty());
}

TEST_F(BootSim, PreparedShopComputerStartsNodeAndIpfs) {
  ASSERT_TRUE(set_app_mode("shop").ok());
  touch(home() / "autostart-asked");
  start_boot();
  boot_.wait();
  Json report = test::answer_json(boot_report());
  EXPECT_EQ(report["notes"],
            Json::array({kServerNote, kIndexNote, kUpnpNote, "IPFS 파일창고를 처음 준비했습니다",
                         "바깥 연결은 준비물이 아직 없습니다 — 「가게 → 휴대폰 주문 서버 → 바깥에서 접속」에서 받으실 수 있습니다"}));
  ASSERT_EQ(report["started"].size(), 2u) << json_write(report);
  EXPECT_EQ(report["started"][0]["what"], "노드");
  EXPECT_EQ(report["started"][1]["what"], "IPFS");
  EXPECT_EQ(report["skipped"], Json::array());
  EXPECT_TRUE(fs::exists(dir_ / "ipfs-repo" / "config"));
  EXPECT_NE(read_all(dir_ / "ipfs-repo" / "config").find("autoclient"), std::string::npos);  // low-power profile
  EXPECT_TRUE(eventually([&] { return ipfs_answers(); }));
  EXPECT_TRUE(eventually(node_answers));
}

TEST_F(BootSim, WithoutANodeProgramTheReportSaysSo) {
  // A node wallet in the folder: no wait although no mode was chosen.
  touch(node() / "wallet.dat", "{}");
  fs::create_directories(dir_ / "empty-bin");
  ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
  start_boot();
  boot_.wait();
  Json report = test::answer_json(boot_report());
  EXPECT_EQ(report["started"], Json::array());
  EXPECT_EQ(report["skipped"],
            Json::array({skip_entry("노드", kNodeMissingText), skip_entry("IPFS", kIpfsMissingText)}));
  EXPECT_FALSE(fs::exists(dir_ / "ipfs-repo"));
  Json mining = report["mining"];
  EXPECT_EQ(mining["ready"], false);
  EXPECT_FALSE(mining.contains("path"));
}

// ------------------------------------------------------------------ modes

// What each mode starts at launch: the setup step's two start-up runs, the
// shop server's (on a loopback port of the test's own) and the boot step,
// on a fresh computer whose mode is chosen after both began to wait.
class BootModes : public BootSim {
 protected:
  void SetUp() override {
    BootSim::SetUp();
    server_port_ = test::free_loopback_port();
    shop_server::phone_server_autostart_reset_for_tests();
    shop_server::set_server_start_options_for_tests({.address = "127.0.0.1", .port = uint16_t(server_port_)});
  }
  void TearDown() override {
    shop_server::phone_server_autostart_cancel();
    if (server_.valid()) server_.wait();
    shop_server::stop_server_for_tests();
    shop_server::set_server_start_options_for_tests({});
    BootSim::TearDown();
  }
  // Both runs started, the mode chosen, both ended.
  void launch_in(const char* mode) {
    start_boot();
    server_ = std::async(std::launch::async, [] { shop_server::phone_server_autostart(); });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(listening()) << "nothing is served before a mode is chosen";
    ASSERT_TRUE(set_app_mode(mode).ok());
    ASSERT_EQ(server_.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);
    // Past its warm-up, so that the node ends at once when the test does.
    ASSERT_TRUE(eventually(node_answers));
  }
  bool listening() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(server_port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
  int server_port_ = 0;
  std::future<void> server_;
};

TEST_F(BootModes, WalletModeServesNoShopAndOpensNoRouterPort) {
  ASSERT_NO_FATAL_FAILURE(launch_in("wallet"));
  EXPECT_FALSE(listening());
  EXPECT_FALSE(test::answer_json(conf_read())["values"].contains("upnp"))
      << json_write(test::answer_json(conf_read()));
  EXPECT_EQ(names_json(), Json::array({"node"}));
}

// The help mode is neither wallet nor shop: it runs as every such mode does.
TEST_F(BootModes, HelpModeRunsAsEveryModeButTheWalletMode) {
  ASSERT_NO_FATAL_FAILURE(launch_in("help"));
  EXPECT_TRUE(listening());
  EXPECT_EQ(test::answer_json(conf_read())["values"].value("upnp", 0), 1)
      << json_write(test::answer_json(conf_read()));
  EXPECT_EQ(names_json(), Json::array({"node", "ipfs"}));
}

TEST_F(BootModes, ShopModeServesTheShopAndTurnsUpnpOnOnce) {
  ASSERT_NO_FATAL_FAILURE(launch_in("shop"));
  EXPECT_TRUE(listening());
  EXPECT_EQ(test::answer_json(conf_read())["values"].value("upnp", 0), 1)
      << json_write(test::answer_json(conf_read()));
  EXPECT_TRUE(fs::exists(home() / "upnp-default-asked"));
  EXPECT_EQ(names_json(), Json::array({"node", "ipfs"}));
}

}  // namespace
}  // namespace qs::node
