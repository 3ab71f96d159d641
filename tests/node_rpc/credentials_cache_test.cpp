#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"
#include "node_rpc/node_conf_read.h"
#include "node_rpc/node_rpc.h"
#include "support/app_test_env.h"
#include "support/loopback_server.h"
#include "support/node_endpoint.h"
#include "support/node_sim_env.h"
#include "support/temp_dir.h"

namespace qs {
namespace {
using test::node_rpc_auth;
using test::node_rpc_url;

namespace fs = std::filesystem;

timespec mtime_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mtim;
}

void set_mtime(const fs::path& p, timespec t) {
  const timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Puts the file's modification time an hour back, so a reading of it is
// trusted from then on.
void settle(const fs::path& p) {
  timespec t = mtime_of(p);
  t.tv_sec -= 3600;
  set_mtime(p, t);
}

class NodeCallFiles : public ::testing::Test {
 protected:
  test::TempDir dir{"qs-node-cache"};
  test::NodeHome home{dir.path()};
  fs::path cookie() const { return dir / ".cookie"; }
  fs::path conf() const { return dir / "dorod.conf"; }
  // Rewrites the file in place: same inode, truncated and written.
  void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; }
  std::uint64_t reads() const { return cached_file_reads_for_tests(); }
  std::string auth() {
    auto a = node_rpc_auth();
    return a ? *a : "error: " + a.message();
  }
};

TEST_F(NodeCallFiles, UnchangedFilesAreReadOnceAcrossCalls) {
  put(cookie(), "__cookie__:aaaa\n");
  put(conf(), "rpcuser=alice\nrpcpassword=pw\nrpcport=18766\n");
  for (const fs::path& p : {saved_datadir_file(), cookie(), conf()}) settle(p);

  EXPECT_EQ(auth(), "__cookie__:aaaa");
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18766");
  const std::uint64_t after_first = reads();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(auth(), "__cookie__:aaaa");
    EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18766");
  }
  EXPECT_EQ(reads(), after_first);

  // Missing files stay missing without being opened.
  fs::remove(cookie());
  fs::remove(conf());
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:8766");
  EXPECT_EQ(auth().rfind("error: Could not read ", 0), 0u);
  const std::uint64_t gone = reads();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:8766");
  EXPECT_EQ(reads(), gone);
}

TEST_F(NodeCallFiles, RecentlyWrittenFileIsReadAgainUntilItSettles) {
  settle(saved_datadir_file());
  put(cookie(), "u:p");
  EXPECT_EQ(auth(), "u:p");
  // Its time is too close to the reading to tell a same-size rewrite apart.
  std::uint64_t before = reads();
  EXPECT_EQ(auth(), "u:p");
  EXPECT_EQ(reads(), before + 1);

  settle(cookie());
  before = reads();
  EXPECT_EQ(auth(), "u:p");  // the time changed: read once more, now trusted
  EXPECT_EQ(auth(), "u:p");
  EXPECT_EQ(auth(), "u:p");
  EXPECT_EQ(reads(), before + 1);
}

// The path whose next reading fails as a full descriptor table makes it
// fail; every other reading, and that one's after it, goes to the file.
std::mutex g_failing_mu;
fs::path g_failing;
FileRead read_failing_once(const fs::path& p) {
  {
    std::lock_guard lock(g_failing_mu);
    if (p == g_failing) {
      g_failing.clear();
      return FileRead::unreadable_because("Too many open files");
    }
  }
  return read_file(p, kSettingsMost);
}

// A reading that failed is no content: the call it was made for goes
// without the file, and the next call reads it again, however settled the
// file is.
TEST_F(NodeCallFiles, AFailedReadingIsReadAgainByTheNextCall) {
  test::TempDir other{"qs-node-cache-failing"};
  const fs::path other_conf = other / "dorod.conf", other_cookie = other / ".cookie";
  put(other_conf, "rpcport=18799\n");
  put(other_cookie, "__cookie__:bbbb");
  settle(other_conf);
  settle(other_cookie);
  for (const fs::path& failing : {saved_datadir_file(), other_conf, other_cookie}) {
    SCOPED_TRACE(failing);
    // The cached readings are of the fixture's folder; the next call reads
    // the other one's files, and one of its readings fails.
    home.point_at(dir.path());
    settle(saved_datadir_file());
    ASSERT_NE(node_rpc_url(), "http://127.0.0.1:18799");
    home.point_at(other.path());
    settle(saved_datadir_file());
    {
      std::lock_guard lock(g_failing_mu);
      g_failing = failing;
    }
    set_cached_file_reader_for_tests(read_failing_once);
    const bool chosen = failing != saved_datadir_file();
    const auto during = node_call_endpoint();
    EXPECT_EQ(during->url == "http://127.0.0.1:18799", chosen && failing != other_conf);
    EXPECT_EQ(during->auth.has_value(), chosen && failing != other_cookie);
    set_cached_file_reader_for_tests(nullptr);
    // No file changed since.
    EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18799");
    EXPECT_EQ(auth(), "__cookie__:bbbb");
    EXPECT_EQ(node_call_dir_for_tests(), other.path());
  }
}

TEST_F(NodeCallFiles, ChangedCookieIsUsedByTheNextCall) {
  put(conf(), "rpcuser=alice\nrpcpassword=pw\n");
  put(cookie(), "__cookie__:aaaa");
  settle(cookie());
  EXPECT_EQ(auth(), "__cookie__:aaaa");
  EXPECT_EQ(auth(), "__cookie__:aaaa");

  // A node restart writes a new cookie of the same size.
  put(cookie(), "__cookie__:bbbb");
  EXPECT_EQ(auth(), "__cookie__:bbbb");

  // Rewritten in place again within the same timestamp: same inode, size
  // and modification time as the reading before.
  const timespec same = mtime_of(cookie());
  put(cookie(), "__cookie__:cccc");
  set_mtime(cookie(), same);
  EXPECT_EQ(auth(), "__cookie__:cccc");

  // Replaced by rename, carrying an old time.
  ASSERT_TRUE(write_file_atomic(cookie(), "__cookie__:dddd"));
  settle(cookie());
  EXPECT_EQ(auth(), "__cookie__:dddd");

  // Gone: the configuration's user and password, exactly as without a cache.
  fs::remove(cookie());
  EXPECT_EQ(auth(), "alice:pw");
  put(cookie(), " \n");  // blank counts as missing
  EXPECT_EQ(auth(), "alice:pw");
  fs::remove(conf());
  fs::remove(cookie());
  EXPECT_EQ(auth(), "error: Could not read " + cookie().string() +
                        ", and dorod.conf has no rpcuser/rpcpassword. The node is probably not running, or was "
                        "started without server=1.");
  put(cookie(), "__cookie__:eeee");
  EXPECT_EQ(auth(), "__cookie__:eeee");
}

TEST_F(NodeCallFiles, CookieOfATestNetworkLivesInItsFolder) {
  struct Case {
    const char* conf;
    const char* sub;
  };
  const Case cases[] = {{"rpcport=18443\nregtest=1\n", "regtest"}, {"testnet=1\n", "testnet7"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    for (const char* sub : {"", "regtest", "testnet7"}) fs::remove(dir / sub / ".cookie");
    put(conf(), c.conf);
    fs::create_directories(dir / c.sub);
    // A cookie left in the data folder itself belongs to no running node.
    if (std::string(c.sub) != "") put(cookie(), "__cookie__:stale");
    EXPECT_EQ(auth().rfind("error: Could not read " + (dir / c.sub / ".cookie").string(), 0), 0u) << auth();
    put(dir / c.sub / ".cookie", std::string("__cookie__:") + c.sub);
    EXPECT_EQ(auth(), std::string("__cookie__:") + c.sub);
  }
}

TEST_F(NodeCallFiles, ChangedConfigurationIsUsedByTheNextCall) {
  put(conf(), "rpcport=18766\nrpcuser=alice\nrpcpassword=pw\n");
  settle(conf());
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18766");
  EXPECT_EQ(auth(), "alice:pw");

  put(conf(), "rpcport=18767\nrpcuser=alice\nrpcpassword=qq\n");
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18767");
  EXPECT_EQ(auth(), "alice:qq");

  const timespec same = mtime_of(conf());
  put(conf(), "rpcport=18768\nrpcuser=alice\nrpcpassword=rr\n");
  set_mtime(conf(), same);
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18768");
  EXPECT_EQ(auth(), "alice:rr");
}

// The request head is kept with the credentials: what goes out on the wire,
// not only what node_rpc_auth tells, follows every change of the files.
TEST_F(NodeCallFiles, RequestsCarryTheCredentialsAndPortOfTheFilesAsTheyAreNow) {
  struct Seen {
    int server;
    std::string authorization, host;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  auto node = [&](int index) {
    return [&, index](testing::Connection& c) {
      while (auto r = c.read_request()) {
        {
          std::lock_guard lock(mu);
          seen.push_back({index, r->header("authorization").value_or(""), r->header("host").value_or("")});
        }
        c.write(testing::http_answer(200, R"({"result":7,"error":null,"id":"tessel-works"})"));
      }
    };
  };
  testing::LoopbackServer first(node(0)), second(node(1));
  const std::string port0 = std::to_string(first.port()), port1 = std::to_string(second.port());
  settle(saved_datadir_file());

  struct Step {
    const char* what;
    std::function<void()> change;
    int server;
    std::string credentials;
  };
  const Step steps[] = {
      {"cookie", [&] { put(conf(), "rpcport=" + port0 + "\nrpcuser=alice\nrpcpassword=pw\n"); put(cookie(), "__cookie__:aaaa"); },
       0, "__cookie__:aaaa"},
      {"cookie rewritten, same size and time",
       [&] {
         const timespec same = mtime_of(cookie());
         put(cookie(), "__cookie__:bbbb");
         set_mtime(cookie(), same);
       },
       0, "__cookie__:bbbb"},
      {"cookie gone", [&] { fs::remove(cookie()); }, 0, "alice:pw"},
      {"password changed", [&] { put(conf(), "rpcport=" + port0 + "\nrpcuser=alice\nrpcpassword=qq\n"); }, 0,
       "alice:qq"},
      {"port changed", [&] { put(conf(), "rpcport=" + port1 + "\nrpcuser=alice\nrpcpassword=qq\n"); }, 1,
       "alice:qq"},
      {"new cookie", [&] { ASSERT_TRUE(write_file_atomic(cookie(), "__cookie__:cccc")); }, 1, "__cookie__:cccc"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // The first call after the change; then, the files settled, calls on
    // the head kept with their readings.
    for (int i = 0; i < 3; ++i) {
      if (i == 1)
        for (const fs::path& p : {cookie(), conf()})
          if (fs::exists(p)) settle(p);
      auto r = node_rpc("getblockcount", Json::array());
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(*r, 7);
    }
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
      EXPECT_EQ(s.server, step.server);
      EXPECT_EQ(s.authorization, "Basic " + base64_encode(step.credentials));
      EXPECT_EQ(s.host, "127.0.0.1:" + (step.server == 0 ? port0 : port1));
    }
    seen.clear();
  }
}

TEST_F(NodeCallFiles, ChangedNodeFolderChoiceIsUsedByTheNextCall) {
  test::TempDir other{"qs-node-cache-other"};
  put(conf(), "rpcport=18766\n");
  put(other / "dorod.conf", "rpcport=18799\n");
  settle(saved_datadir_file());
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18766");

  home.point_at(other.path());
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18799");
  EXPECT_EQ(node_call_dir_for_tests(), other.path());

  // The chosen folder vanishing leaves the choice as node_data_dir() has it.
  const fs::path gone = other.path();
  fs::remove_all(gone);
  EXPECT_EQ(node_call_dir_for_tests(), node_data_dir());
  EXPECT_NE(node_call_dir_for_tests(), gone);
}

// The data home's variable and the home folder's are looked at again only
// when the environment changed: a value set, replaced, moved by a name
// taken out before it, or set back to an earlier text is seen by the next
// call, and a name added or taken out elsewhere changes nothing.
TEST_F(NodeCallFiles, ChangedEnvironmentIsSeenByTheNextCall) {
  test::TempDir root{"qs-node-cache-env"};
  const test::ScopedEnv home_env{"HOME", (root / "home-c").string()};
  const auto node_folder = [&](const std::string& name, int port) {
    fs::create_directories(root / name);
    put(root / name / "dorod.conf", "rpcport=" + std::to_string(port) + "\n");
    settle(root / name / "dorod.conf");
  };
  // Two data homes naming a folder each, one naming none (the folder is
  // searched for in the home folder), and two home folders.
  node_folder("node-a", 18821);
  node_folder("node-b", 18822);
  node_folder("home-c/.dorod", 18823);
  node_folder("home-d/.dorod", 18824);
  for (const char* name : {"data-a", "data-b"}) {
    fs::create_directories(root / name);
    const std::string node = std::string("node-") + name[5];
    put(root / name / "dorod-datadir.txt", (root / node).string() + "\n");
    settle(root / name / "dorod-datadir.txt");
  }
  fs::create_directories(root / "data-c");
  const auto data_home = [&](const char* name) { ::setenv("QUORN_DOROD_HOME", (root / name).c_str(), 1); };

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* url;
  };
  const Step steps[] = {
      {"a data home", [&] { data_home("data-a"); }, "http://127.0.0.1:18821"},
      {"another in its place", [&] { data_home("data-b"); }, "http://127.0.0.1:18822"},
      {"a name added after it", [] { ::setenv("QS_ENV_LOOK_OTHER", "1", 1); }, "http://127.0.0.1:18822"},
      {"taken out and set again, now last",
       [&] {
         ::unsetenv("QUORN_DOROD_HOME");
         data_home("data-a");
       },
       "http://127.0.0.1:18821"},
      {"a name before it taken out", [] { ::unsetenv("QS_ENV_LOOK_OTHER"); }, "http://127.0.0.1:18821"},
      {"the other again", [&] { data_home("data-b"); }, "http://127.0.0.1:18822"},
      {"the first text again", [&] { data_home("data-a"); }, "http://127.0.0.1:18821"},
      {"one naming no folder: the search in the home folder", [&] { data_home("data-c"); }, "http://127.0.0.1:18823"},
      {"another home folder", [&] { ::setenv("HOME", (root / "home-d").c_str(), 1); }, "http://127.0.0.1:18824"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(node_rpc_url(), step.url);
    EXPECT_EQ(node_rpc_url(), step.url);
  }
}

TEST_F(NodeCallFiles, AChosenFolderThatVanishesGivesWayToTheFoundOne) {
  // The folder found without a choice: the default one under a home of the
  // test's own.
  test::TempDir fake_home{"qs-node-cache-home"};
  const test::ScopedEnv home_env{"HOME", fake_home.path().string()};
  const test::ScopedEnv data_env{"XDG_DATA_HOME", (fake_home / "data").string()};
  fs::create_directories(fake_home / ".dorod");
  put(fake_home / ".dorod" / "dorod.conf", "rpcport=18801\n");
  settle(fake_home / ".dorod" / "dorod.conf");

  // With neither file in the chosen folder, nothing in it shows the folder
  // is gone but the folder itself.
  for (const bool with_files : {true, false}) {
    SCOPED_TRACE(with_files ? "with dorod.conf and .cookie" : "empty");
    test::TempDir chosen{"qs-node-cache-chosen"};
    if (with_files) {
      put(chosen / "dorod.conf", "rpcport=18802\n");
      put(chosen / ".cookie", "u:p");
      settle(chosen / "dorod.conf");
      settle(chosen / ".cookie");
    }
    home.point_at(chosen.path());
    settle(saved_datadir_file());
    const std::string chosen_url = with_files ? "http://127.0.0.1:18802" : "http://127.0.0.1:8766";
    EXPECT_EQ(node_rpc_url(), chosen_url);
    EXPECT_EQ(node_rpc_url(), chosen_url);

    fs::remove_all(chosen.path());
    EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18801");
    EXPECT_EQ(auth(), "error: Could not read " + (fake_home / ".dorod" / ".cookie").string() +
                          ", and dorod.conf has no rpcuser/rpcpassword. The node is probably not running, or was "
                          "started without server=1.");
    // Back again: the choice holds once more.
    fs::create_directories(chosen.path());
    EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:8766");
  }
}

// Without a saved choice the folder is searched for among the candidates.
// The search is kept while nothing it looked at changes; a wallet or a
// Dorod-Qt.conf that appears or vanishes is seen by the next call.
TEST_F(NodeCallFiles, AFoundFolderIsKeptUntilWhatTheSearchSawChanges) {
  test::TempDir fake_home{"qs-node-cache-search"};
  const test::ScopedEnv home_env{"HOME", fake_home.path().string()};
  const test::ScopedEnv data_env{"XDG_DATA_HOME", (fake_home / "data").string()};
  fs::remove(saved_datadir_file());
  const fs::path dot = fake_home / ".dorod";                // the default, searched first
  const fs::path xdg = fake_home / "data" / "Dorod";        // a later candidate
  const fs::path named = fake_home / "named";               // named by Dorod-Qt.conf
  const fs::path qt_conf = fake_home / ".config" / "Dorod" / "Dorod-Qt.conf";
  const fs::path xdg_wallet = xdg / "wallets" / "main" / "wallet.dat";
  const fs::path core = fake_home / ".config" / "DorodCore";  // a candidate missing at first
  int port = 18811;
  for (const fs::path& d : {dot, xdg, named}) {
    fs::create_directories(d);
    put(d / "dorod.conf", "rpcport=" + std::to_string(port++) + "\n");
    settle(d / "dorod.conf");
  }
  fs::create_directories(qt_conf.parent_path());
  // Everything the search looks at, put back an hour, so the search is kept.
  auto settle_all = [&] {
    for (const fs::path& p : {qt_conf, dot, xdg, named, xdg / "wallets", xdg_wallet.parent_path(), dot / "wallet.dat",
                              xdg_wallet, named / "wallet.dat", xdg / "wallets" / "other", xdg / "wallets" / "other" / "wallet.dat", core, core / "dorod.conf", core / "wallets",
                              core / "wallets" / "w", core / "wallets" / "w" / "wallet.dat"})
      if (fs::exists(p)) settle(p);
  };

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* url;
  };
  const Step steps[] = {
      {"no wallet anywhere: the default", [] {}, "http://127.0.0.1:18811"},
      {"a wallet in a later candidate's wallets folder",
       [&] {
         fs::create_directories(xdg_wallet.parent_path());
         put(xdg_wallet, "w");
       },
       "http://127.0.0.1:18812"},
      {"a wallet in the first candidate", [&] { put(dot / "wallet.dat", "w"); }, "http://127.0.0.1:18811"},
      {"the first candidate's wallet gone", [&] { fs::remove(dot / "wallet.dat"); }, "http://127.0.0.1:18812"},
      {"the later wallet gone, its folder left", [&] { fs::remove(xdg_wallet); }, "http://127.0.0.1:18811"},
      {"a wallet in a new folder beside it",
       [&] {
         fs::create_directories(xdg / "wallets" / "other");
         put(xdg / "wallets" / "other" / "wallet.dat", "w");
       },
       "http://127.0.0.1:18812"},
      {"that new folder gone", [&] { fs::remove_all(xdg / "wallets" / "other"); }, "http://127.0.0.1:18811"},
      {"the later wallet back in its folder", [&] { put(xdg_wallet, "w"); }, "http://127.0.0.1:18812"},
      {"the later wallets folder gone", [&] { fs::remove_all(xdg / "wallets"); }, "http://127.0.0.1:18811"},
      {"Dorod-Qt.conf naming a folder with a wallet",
       [&] {
         put(named / "wallet.dat", "w");
         put(qt_conf, "[General]\nstrDataDir=" + named.string() + "\n");
       },
       "http://127.0.0.1:18813"},
      {"Dorod-Qt.conf gone", [&] { fs::remove(qt_conf); }, "http://127.0.0.1:18811"},
      {"a missing candidate appearing with a wallet",
       [&] {
         fs::create_directories(core / "wallets" / "w");
         put(core / "dorod.conf", "rpcport=18814\n");
         put(core / "wallets" / "w" / "wallet.dat", "w");
       },
       "http://127.0.0.1:18814"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(node_rpc_url(), step.url);
    EXPECT_EQ(node_call_dir_for_tests().string(), node_data_dir().string());
    settle_all();
    EXPECT_EQ(node_rpc_url(), step.url);
    const std::uint64_t searched = node_folder_searches_for_tests();
    EXPECT_EQ(node_rpc_url(), step.url);
    EXPECT_EQ(node_rpc_url(), step.url);
    EXPECT_EQ(node_folder_searches_for_tests(), searched);
  }
}

TEST_F(NodeCallFiles, CallsFromManyThreadsSeeWholeCookies) {
  settle(saved_datadir_file());
  const std::vector<std::string> cookies = {"__cookie__:" + std::string(64, 'a'), "__cookie__:" + std::string(64, 'b')};
  ASSERT_TRUE(write_file_atomic(cookie(), cookies[0]));
  std::atomic<bool> stop{false};
  std::vector<std::future<std::vector<std::string>>> callers;
  for (int t = 0; t < 4; ++t)
    callers.push_back(std::async(std::launch::async, [&] {
      std::vector<std::string> odd;
      for (int i = 0; i < 300 || !stop; ++i) {
        std::string a = auth();
        if (a != cookies[0] && a != cookies[1]) odd.push_back(a);
        if (i > 100000) break;
      }
      return odd;
    }));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(write_file_atomic(cookie(), cookies[i % 2]));
  stop = true;
  for (auto& c : callers) EXPECT_EQ(c.get(), std::vector<std::string>{});
  ASSERT_TRUE(write_file_atomic(cookie(), cookies[1]));
  EXPECT_EQ(auth(), cookies[1]);
}

// A journal that is there but cannot be read (here a folder in its place,
// which opens and fails to read) gives no lines and is not kept as read:
// each step tries it again, and once it can be read its lines come.
TEST(GrowingFileSteps, AFileThatCannotBeReadIsTriedAgainEachStep) {
  test::TempDir dir{"qs-growing-file"};
  const fs::path journal = dir / "journal.jsonl";
  fs::create_directory(journal);
  settle(journal);
  GrowingFile file;
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t before = cached_file_reads_for_tests();
    const GrowingFile::Step step = file.next(journal, CachedFile::look_at(journal), kSettingsMost);
    EXPECT_TRUE(step.failed);
    EXPECT_EQ(step.kind, GrowingFile::Step::Kind::anew);
    EXPECT_TRUE(step.lines.empty());
    EXPECT_EQ(cached_file_reads_for_tests(), before + 1);
  }
  fs::remove(journal);
  std::ofstream(journal) << "{\"a\":1}\n";
  const GrowingFile::Step step = file.next(journal, CachedFile::look_at(journal), kSettingsMost);
  EXPECT_FALSE(step.failed);
  EXPECT_EQ(step.lines, "{\"a\":1}\n");
}

}  // namespace
}  // namespace qs
