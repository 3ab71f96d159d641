// The change notices that spare the node call path its stat calls: which
// changes end the quiet, and which pass by.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "home/paths.h"
#include "node_rpc/node_conf_read.h"
#include "node_rpc/path_watch.h"
#include "support/app_test_env.h"
#include "support/node_endpoint.h"
#include "support/temp_dir.h"

namespace qs {
namespace {
using test::node_rpc_auth;
using test::node_rpc_url;

namespace fs = std::filesystem;

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; }

// Written an hour ago, as a running node's files are: a file written
// moments before is read again on every call until it settles.
void backdate(const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1)); }

// root/a/b/file and root/a/b/other, root/a/list/ with root/a/list/x in it;
// a watch on the file, the list's entries and root/a/missing/later.
std::shared_ptr<PathWatch> watched_tree(const fs::path& r) {
  fs::create_directories(r / "a/b");
  fs::create_directories(r / "a/list");
  put(r / "a/b/file", "old");
  put(r / "a/b/other", "");
  put(r / "a/list/x", "");
  return PathWatch::on({{r / "a/b/file"}, {r / "a/list", true}, {r / "a/missing/later"}});
}

TEST(PathWatch, ChangesToTheWatchedPathsEndTheQuietOthersDoNot) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool noticed;
  };
  // Each case starts from: root/a/b/file (watched), root/a/b/other,
  // root/a/list/ (watched for its entries) with root/a/list/x in it, and
  // root/a/missing/later (watched, its folder not there yet).
  const Case cases[] = {
      {"the file rewritten", [](const fs::path& r) { put(r / "a/b/file", "new"); }, true},
      {"the file replaced by rename", [](const fs::path& r) { (void)write_file_atomic(r / "a/b/file", "new"); }, true},
      {"the file removed", [](const fs::path& r) { fs::remove(r / "a/b/file"); }, true},
      {"the file's mode changed",
       [](const fs::path& r) { fs::permissions(r / "a/b/file", fs::perms::owner_read); }, true},
      {"a folder above renamed", [](const fs::path& r) { fs::rename(r / "a", r / "a-old"); }, true},
      {"a folder above replaced",
       [](const fs::path& r) {
         fs::rename(r / "a/b", r / "b-old");
         fs::create_directories(r / "a/b");
       },
       true},
      {"the missing folder made", [](const fs::path& r) { fs::create_directories(r / "a/missing"); }, true},
      {"an entry added to the listed folder", [](const fs::path& r) { put(r / "a/list/y", ""); }, true},
      {"an entry of the listed folder renamed", [](const fs::path& r) { fs::rename(r / "a/list/x", r / "a/list/z"); },
       true},
      {"another file beside it written", [](const fs::path& r) { put(r / "a/b/other", "more"); }, false},
      {"another file beside it made and removed",
       [](const fs::path& r) {
         put(r / "a/b/log", "x");
         fs::remove(r / "a/b/log");
       },
       false},
      {"an entry of the listed folder written", [](const fs::path& r) { put(r / "a/list/x", "more"); }, false},
      {"a folder beside one above made", [](const fs::path& r) { fs::create_directories(r / "a/c"); }, false},
      {"nothing", [](const fs::path&) {}, false},
  };
  for (const Case& c : cases) {
    test::TempDir dir{"qs-path-watch"};
    const fs::path r = dir.path();
    auto watch = watched_tree(r);
    ASSERT_TRUE(watch) << c.what;
    EXPECT_TRUE(watch->quiet()) << c.what;
    c.change(r);
    EXPECT_EQ(watch->quiet(), !c.noticed) << c.what;
    if (c.noticed) {
      put(r / "a/b/other", "more");
      EXPECT_FALSE(watch->quiet()) << c.what << ": once noticed, it stays so";
    }
  }
}

// Every node call reads the notice queue: files written in a folder above
// the watched paths (as /tmp and the home folder are, all day) must not
// reach it at all, nor those written in a listed folder. Programs beside
// the test make and remove entries in /tmp meanwhile, and those notices do
// come: a second watch on a tree beside it, where nothing is written, hears
// the same, so only the difference is the writes' doing.
TEST(PathWatch, WritesInFoldersAboveReachNoQueue) {
  test::TempDir dir{"qs-path-watch"};
  const fs::path r = dir.path() / "written";
  fs::create_directories(r / "a");
  put(r / "noise", "");
  put(r / "a/noise", "");
  auto watch = watched_tree(r);
  auto beside = watched_tree(dir.path() / "left-alone");
  ASSERT_TRUE(watch);
  ASSERT_TRUE(beside);
  constexpr int kWrites = 500;
  for (int i = 0; i < kWrites; ++i) {
    put(r / "noise", std::to_string(i));
    put(r / "a/noise", std::to_string(i));
    put(r / "a/list/x", std::to_string(i));
  }
  EXPECT_TRUE(watch->quiet());
  EXPECT_TRUE(beside->quiet());
  // The writes came with several notices each.
  const auto heard = static_cast<long long>(watch->notices_for_tests());
  const auto heard_beside = static_cast<long long>(beside->notices_for_tests());
  EXPECT_LT(heard - heard_beside, kWrites);
  // The watched file's own folder still tells of the file.
  put(r / "a/b/file", "new");
  EXPECT_FALSE(watch->quiet());
  EXPECT_GT(watch->notices_for_tests(), 0u);
}

// Every node call asks at once from its own thread. A change made before
// the questions must end the quiet for each of them, whichever other asker
// is still weighing the notices it read: here the change comes last behind
// hundreds of notices of two files beside it, so the asker that reads the
// last of them has the queue emptied well before it comes to the one that
// matters. Askers look through lookouts made on their first question:
// made after the change, made before it, and shared by more askers than
// there are lookouts.
TEST(PathWatch, AChangeEndsTheQuietForEveryAskerAfterIt) {
  test::TempDir dir{"qs-path-watch"};
  const fs::path r = dir.path();
  fs::create_directories(r / "a/b");
  put(r / "a/b/file", "");
  put(r / "a/b/one", "");
  put(r / "a/b/two", "");
  // Kept open: each write is one notice, and writes that take turns are
  // never merged into one.
  const int file = ::open((r / "a/b/file").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int one = ::open((r / "a/b/one").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int two = ::open((r / "a/b/two").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_TRUE(file >= 0 && one >= 0 && two >= 0);
  struct Case {
    bool asked_before;
    int askers;
    int rounds;
  };
  for (const Case c : {Case{false, 4, 200}, Case{true, 4, 200}, Case{true, 40, 40}}) {
    int stale = 0, loud_before = 0;
    for (int round = 0; round < c.rounds; ++round) {
      auto watch = PathWatch::on({{r / "a/b/file"}});
      ASSERT_TRUE(watch);
      std::atomic<int> ready{0}, wrong{0}, loud{0};
      std::atomic<bool> go{false};
      std::vector<std::thread> askers;
      for (int i = 0; i < c.askers; ++i)
        askers.emplace_back([&] {
          if (c.asked_before && !watch->quiet()) ++loud;
          ++ready;
          while (!go.load()) std::this_thread::yield();
          for (int k = 0; k < 3; ++k)
            if (watch->quiet()) ++wrong;
        });
      while (ready.load() < c.askers) std::this_thread::yield();
      for (int i = 0; i < 150; ++i) ASSERT_EQ(::write(i % 2 ? one : two, "x", 1), 1);
      ASSERT_EQ(::write(file, "x", 1), 1);
      go = true;
      for (auto& t : askers) t.join();
      stale += wrong.load();
      loud_before += loud.load();
    }
    EXPECT_EQ(stale, 0) << "questions after the change answered quiet (asked before: " << c.asked_before
                        << ", askers: " << c.askers << ")";
    EXPECT_EQ(loud_before, 0) << "questions before any change answered changed";
  }
  for (int fd : {file, one, two}) ::close(fd);
}

TEST(PathWatch, RelativePathsAreNotWatched) { EXPECT_FALSE(PathWatch::on({{fs::path("a/b")}})); }

// A data home under `root` whose saved choice names `node`, with its
// dorod.conf and .cookie, all settled.
void node_files(const fs::path& root, const fs::path& node, const std::string& conf, const std::string& cookie) {
  fs::create_directories(node);
  fs::create_directories(root / "home");
  ASSERT_TRUE(write_file_atomic(saved_datadir_file(), node.string()));
  put(node / "dorod.conf", conf);
  put(node / ".cookie", cookie);
  for (const fs::path& p : {saved_datadir_file(), node / "dorod.conf", node / ".cookie"}) backdate(p);
}

// With the files left alone, calls are answered from the watch; a folder
// above the chosen one moved aside and made again is still seen at once.
TEST(PathWatch, NodeCallsFollowAFolderAboveReplaced) {
  test::TempDir dir{"qs-path-watch-node"};
  const fs::path top = dir.path() / "disk";
  const fs::path node = top / "node";
  test::ScopedEnv data_home("QUORN_DOROD_HOME", (dir.path() / "home").string());
  ASSERT_NO_FATAL_FAILURE(node_files(dir.path(), node, "rpcport=18001\n", "__cookie__:one"));

  for (int i = 0; i < 3; ++i) {
    auto auth = node_rpc_auth();
    ASSERT_TRUE(auth);
    EXPECT_EQ(*auth, "__cookie__:one");
    EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18001");
  }
  fs::rename(top, dir.path() / "disk-old");
  fs::create_directories(node);
  put(node / "dorod.conf", "rpcport=18002\n");
  put(node / ".cookie", "__cookie__:two");
  for (const fs::path& p : {node / "dorod.conf", node / ".cookie"}) backdate(p);
  auto auth = node_rpc_auth();
  ASSERT_TRUE(auth);
  EXPECT_EQ(*auth, "__cookie__:two");
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18002");
}

// The notice queues open in the process.
int open_watches() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == "anon_inode:inotify") ++n;
  }
  return n;
}

// A thread that called once and then waits keeps no memo of its own: the
// memo let go when the cookie changes closes its watch at once, and the
// waiting thread's next call reads the new cookie.
TEST(PathWatch, AMemoLetGoClosesItsWatchWhileAnotherThreadWaits) {
  test::TempDir dir{"qs-path-watch-node"};
  const fs::path node = dir.path() / "node";
  test::ScopedEnv data_home("QUORN_DOROD_HOME", (dir.path() / "home").string());
  ASSERT_NO_FATAL_FAILURE(node_files(dir.path(), node, "rpcport=18003\n", "__cookie__:one"));
  ASSERT_EQ(*node_rpc_auth(), "__cookie__:one");

  std::atomic<int> step{0};
  std::string first, second;
  std::thread waiter([&] {
    first = node_rpc_auth().value_or("");
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    second = node_rpc_auth().value_or("");
  });
  while (step.load() != 1) std::this_thread::yield();
  const int watches = open_watches();
  put(node / ".cookie", "__cookie__:two");
  backdate(node / ".cookie");
  EXPECT_EQ(*node_rpc_auth(), "__cookie__:two");
  EXPECT_LE(open_watches(), watches) << "the memo let go kept its watch open";
  step = 2;
  waiter.join();
  EXPECT_EQ(first, "__cookie__:one");
  EXPECT_EQ(second, "__cookie__:two");
}

}  // namespace
}  // namespace qs
