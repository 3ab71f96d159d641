#include "base/files.h"
#include "base/files_streamed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <variant>

#include "base/append_file.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace qs {
namespace {

class FilesTest : public ::testing::Test {
 protected:

  std::string slurp(const fs::path& p) {
    return read_file(p, kBookMost)
        .match([](std::string bytes) { return bytes; },
               [&] {
                 ADD_FAILURE() << p << ": missing";
                 return std::string();
               },
               [&](const std::string& why) {
                 ADD_FAILURE() << p << ": " << why;
                 return std::string();
               });
  }
  // Everything in the folder but the named files.
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  test::TempDir tmp_{"qs-files"};
  const fs::path dir_ = tmp_.path();
};

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporary) {
  fs::path target = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  EXPECT_EQ(slurp(target), "first");
  ASSERT_TRUE(write_file_atomic(target, "second, longer than the first").ok());
  EXPECT_EQ(slurp(target), "second, longer than the first");
  ASSERT_TRUE(write_file_atomic(target, "").ok());
  EXPECT_EQ(slurp(target), "");
  EXPECT_EQ(names(), std::set<std::string>{"state.json"});
}

TEST_F(FilesTest, AtomicWriteOfLargeAndBinaryContent) {
  std::string big(24 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  fs::path target = dir_ / "big.bin";
  ASSERT_TRUE(write_file_atomic(target, big).ok());
  EXPECT_TRUE(slurp(target) == big);
}

TEST_F(FilesTest, StreamedWriteGivesTheBytesOfItsPiecesAndKeepsTheOldFileOnFailure) {
  // Pieces of odd sizes across the sink's 64 KiB gathering, one larger than it.
  std::string expected;
  const auto produce = [&](FileSink& sink) -> Status {
    for (size_t size : {size_t{1}, size_t{65'535}, size_t{2}, size_t{200'000}, size_t{0}, size_t{7}}) {
      std::string piece(size, '\0');
      for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>((expected.size() + i) * 131 % 251);
      expected += piece;
      sink.append(piece);
    }
    return {};
  };
  const fs::path target = dir_ / "relay.json";
  WriteOptions secret;
  secret.owner_only = true;
  ASSERT_TRUE(write_file_atomic_streamed(target, produce, secret).ok());
  EXPECT_TRUE(slurp(target) == expected);
  EXPECT_EQ(mode_of(target), 0600u);

  // A producer that fails after writing part: the old file stays, no temporary.
  const Status failed = write_file_atomic_streamed(target, [](FileSink& sink) -> Status {
    sink.append(std::string(100'000, 'x'));
    return fail("stopped");
  });
  EXPECT_EQ(failed.message(), "stopped");
  EXPECT_TRUE(slurp(target) == expected);
  EXPECT_EQ(names(), std::set<std::string>{"relay.json"});

  // A write the system refuses: its text, and nothing left behind.
  const Status refused = write_file_atomic_streamed(dir_ / "no-such" / "x.json", [](FileSink& sink) -> Status {
    sink.append("x");
    return {};
  });
  EXPECT_EQ(refused.message(), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, AtomicWriteFailuresLeaveNoTemporaryAndGiveTheSystemText) {
  // Folder missing: not created, the system's text comes back.
  Status s = write_file_atomic(dir_ / "no-such" / "x.json", "x");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "no-such"));

  // A folder in the target's place: the rename fails, the temporary goes.
  fs::create_directory(dir_ / "taken");
  fs::create_directory(dir_ / "taken" / "inner");
  s = write_file_atomic(dir_ / "taken", "x");
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.message(), ::testing::EndsWith(")"));
  WriteOptions fixed;
  fixed.temp_name = "taken.tmp";
  EXPECT_FALSE(write_file_atomic(dir_ / "taken", "x", fixed).ok());
  EXPECT_EQ(names(), std::set<std::string>{"taken"});
  // Nothing to keep as ".bak" from a folder: the write fails before the rename.
  WriteOptions backup;
  backup.keep_backup = true;
  EXPECT_FALSE(write_file_atomic(dir_ / "taken", "x", backup).ok());
  EXPECT_EQ(names(), std::set<std::string>{"taken"});

  // A temporary name that would leave the folder is refused.
  fixed.temp_name = "../escape.tmp";
  EXPECT_FALSE(write_file_atomic(dir_ / "y.json", "x", fixed).ok());
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.tmp"));
  std::ofstream(dir_ / "y.json") << "kept";
  fixed.temp_name = "y.json";
  EXPECT_FALSE(write_file_atomic(dir_ / "y.json", "x", fixed).ok());
  EXPECT_EQ(slurp(dir_ / "y.json"), "kept");
}

TEST_F(FilesTest, FixedTemporaryNameReplacesAStaleOne) {
  fs::path target = dir_ / "member_privacy.json";
  std::ofstream(dir_ / "member_privacy.json.tmp") << "stale half-written";
  WriteOptions options;
  options.temp_name = "member_privacy.json.tmp";
  ASSERT_TRUE(write_file_atomic(target, "{\"level\":\"name\"}", options).ok());
  EXPECT_EQ(slurp(target), "{\"level\":\"name\"}");
  EXPECT_EQ(names(), std::set<std::string>{"member_privacy.json"});
}

TEST_F(FilesTest, KeepsThePreviousContentAsBak) {
  fs::path target = dir_ / "shop.json";
  WriteOptions options;
  options.keep_backup = true;
  ASSERT_TRUE(write_file_atomic(target, "v1", options).ok());
  EXPECT_FALSE(fs::exists(dir_ / "shop.json.bak"));  // nothing before it
  ASSERT_TRUE(write_file_atomic(target, "v2", options).ok());
  EXPECT_EQ(slurp(dir_ / "shop.json.bak"), "v1");
  ASSERT_TRUE(write_file_atomic(target, "v3", options).ok());
  EXPECT_EQ(slurp(dir_ / "shop.json.bak"), "v2");
  EXPECT_EQ(slurp(target), "v3");
  EXPECT_EQ(names(), (std::set<std::string>{"shop.json", "shop.json.bak"}));
}

TEST_F(FilesTest, OwnerOnlyFilesAreNarrowedOnEveryRewrite) {
  mode_t old = ::umask(022);
  fs::path target = dir_ / "tokens.json";
  std::ofstream(target) << "old secret";
  ::chmod(target.c_str(), 0644);
  std::ofstream(dir_ / "tokens.json.bak") << "older";
  ::chmod((dir_ / "tokens.json.bak").c_str(), 0644);

  WriteOptions options;
  options.owner_only = true;
  options.keep_backup = true;
  ASSERT_TRUE(write_file_atomic(target, "new secret", options).ok());
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(dir_ / "tokens.json.bak"), 0600u);
  EXPECT_EQ(slurp(dir_ / "tokens.json.bak"), "old secret");

  // Without the option the file follows the umask.
  ASSERT_TRUE(write_file_atomic(dir_ / "plain.json", "x").ok());
  EXPECT_EQ(mode_of(dir_ / "plain.json"), 0644u);
  ::umask(old);
}

TEST_F(FilesTest, SymlinkTargetIsReplacedByTheFileItself) {
  fs::path real = dir_ / "real.json";
  std::ofstream(real) << "untouched";
  fs::create_symlink(real, dir_ / "link.json");
  ASSERT_TRUE(write_file_atomic(dir_ / "link.json", "new").ok());
  EXPECT_FALSE(fs::is_symlink(dir_ / "link.json"));
  EXPECT_EQ(slurp(dir_ / "link.json"), "new");
  EXPECT_EQ(slurp(real), "untouched");
}

// Writers sharing one fixed temporary name would tear each other's file
// apart without the per-path lock.
TEST_F(FilesTest, ConcurrentWritersToOnePathNeverInterleave) {
  fs::path target = dir_ / "orders.json";
  std::vector<std::string> contents;
  for (int w = 0; w < 8; ++w) contents.push_back(std::string(200000 + w * 1000, static_cast<char>('a' + w)));
  WriteOptions options;
  options.temp_name = "orders.json.tmp";
  options.keep_backup = true;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < 8; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < 10; ++round) {
        if (!write_file_atomic(target, contents[w], options).ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_THAT(contents, ::testing::Contains(slurp(target)));
  EXPECT_THAT(contents, ::testing::Contains(slurp(dir_ / "orders.json.bak")));
  EXPECT_EQ(names(), (std::set<std::string>{"orders.json", "orders.json.bak"}));
}

TEST_F(FilesTest, ACreateOnlyWriteNeverReplacesWhatIsThere) {
  const fs::path target = dir_ / "device.key";
  WriteOptions options;
  options.create_only = true;
  options.owner_only = true;
  ASSERT_TRUE(write_file_atomic(target, "first", options));
  EXPECT_EQ(slurp(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"a file", [](const fs::path& p) { std::ofstream(p) << "kept"; }},
      {"a link to nothing", [&](const fs::path& p) { fs::create_symlink(dir_ / "nowhere", p); }},
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(target, p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    const fs::path at = dir_ / "planted";
    c.plant(at);
    const auto before = names();
    const std::string link = fs::is_symlink(at) ? fs::read_symlink(at).string() : "";
    const std::string kept = fs::is_regular_file(fs::symlink_status(at)) ? slurp(at) : "";
    auto written = write_file_atomic(at, "new", options);
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error_kind(), ErrorKind::AlreadyExists) << c.what;
    EXPECT_EQ(names(), before) << c.what;
    if (!link.empty()) EXPECT_EQ(fs::read_symlink(at).string(), link) << c.what;
    if (!kept.empty()) EXPECT_EQ(slurp(at), kept) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << c.what;
    EXPECT_EQ(slurp(target), "first") << c.what;
    fs::remove(at);
  }

  // A file another process creates while this one is written is kept: the
  // finished file does not go over it.
  const fs::path raced = dir_ / "raced.key";
  auto late = write_file_atomic_streamed(
      raced,
      [&](FileSink& sink) -> Status {
        sink.append("ours");
        std::ofstream(raced) << "theirs";
        return {};
      },
      options);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error_kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(slurp(raced), "theirs");
  EXPECT_EQ(names(), (std::set<std::string>{"device.key", "raced.key"}));
}

// Each round takes the lock of the file at the name, rewrites it whole with
// a line of its own and appends one more to the new file it was handed:
// were the new file unlocked for a moment as it took the name, another
// round would read it and write over the appended line, or the appender
// would find it locked by another.
TEST_F(FilesTest, ARewriteUnderTheLockLosesNoLine) {
  const fs::path target = dir_ / "lan-log.jsonl";
  ASSERT_TRUE(write_file_atomic(target, ""));
  constexpr int kThreads = 4, kRounds = 40;
  std::atomic<int> failures{0};
  auto round = [&](int t, int r) {
    std::optional<LockedAppendFile> held;
    while (!held) {
      auto locked = open_append_locked(target);
      if (auto* file = std::get_if<LockedAppendFile>(&locked)) {
        struct stat open_st {};
        struct stat named_st {};
        // Locked, but maybe a file the name has since left.
        if (::fstat(file->fd(), &open_st) == 0 && ::stat(target.c_str(), &named_st) == 0 &&
            open_st.st_ino == named_st.st_ino)
          held.emplace(std::move(*file));
      }
      if (!held) std::this_thread::yield();
    }
    std::string content;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(held->fd(), buf, sizeof buf, at);
      if (n <= 0) break;
      content.append(buf, static_cast<size_t>(n));
      at += n;
    }
    const std::string mark = std::to_string(t) + "-" + std::to_string(r);
    std::optional<LockedAppendFile> next;
    WriteOptions options;
    options.keep_locked = &next;
    if (!write_file_atomic(target, content + "rewrite " + mark + "\n", options) || !next) {
      ++failures;
      return;
    }
    const std::string appended = "append " + mark + "\n";
    if (::write(next->fd(), appended.data(), appended.size()) != static_cast<ssize_t>(appended.size())) ++failures;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) round(t, r);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string text = slurp(target);
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r)
      for (const char* kind : {"rewrite ", "append "}) {
        const std::string line = std::string(kind) + std::to_string(t) + "-" + std::to_string(r) + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << "lost: " << line;
      }
  EXPECT_EQ(names(), (std::set<std::string>{"lan-log.jsonl"}));
}

TEST_F(FilesTest, ReadTellsMissingFromUnreadable) {
  EXPECT_TRUE(read_file(dir_ / "absent.json", kSettingsMost).missing());
  // A path through a plain file is missing too (ENOTDIR).
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_TRUE(read_file(dir_ / "plain" / "child.json", kSettingsMost).missing());

  fs::create_directory(dir_ / "folder.json");
  // What each outcome hands its caller: the reason, never content.
  const auto outcome = [](const fs::path& p) {
    return read_file(p, kSettingsMost)
        .match([](const std::string& bytes) { return "read:" + bytes; }, [] { return std::string("missing"); },
               [](const std::string& why) { return "unreadable:" + why; });
  };
  EXPECT_TRUE(read_file(dir_ / "folder.json", kSettingsMost).unreadable());
  EXPECT_EQ(outcome(dir_ / "folder.json"), "unreadable:Is a directory (os error 21)");

  // A FIFO must neither hang the reader nor pass for a data file.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  EXPECT_TRUE(read_file(dir_ / "pipe.json", kSettingsMost).unreadable());

  // A dangling link is a missing file.
  fs::create_symlink(dir_ / "gone", dir_ / "dangling.json");
  EXPECT_TRUE(read_file(dir_ / "dangling.json", kSettingsMost).missing());

  std::ofstream(dir_ / "empty.json").flush();
  EXPECT_EQ(outcome(dir_ / "empty.json"), "read:");
}

// A file is read with the most of its kind: at it, whole; one byte past it,
// or far past it (sparse, so no buffer sized from it could be had), it is
// unreadable and never read; a file whose size says nothing (/proc) is read
// no further than one byte past the most.
TEST_F(FilesTest, AFilePastItsMostIsUnreadableAndNeverReadWhole) {
  const ReadMost most{4096};
  std::ofstream(dir_ / "at.json") << std::string(4096, 'a');
  std::ofstream(dir_ / "past.json") << std::string(4097, 'a');
  {
    std::ofstream sparse(dir_ / "sparse.json");
    ASSERT_EQ(::truncate((dir_ / "sparse.json").c_str(), off_t{8} << 30), 0);
  }
  const auto outcome = [](const fs::path& p, ReadMost m) {
    return read_file(p, m).match([](const std::string& bytes) { return "read " + std::to_string(bytes.size()); },
                                 [] { return std::string("missing"); },
                                 [](const std::string& why) { return "unreadable " + why; });
  };
  struct Case {
    const char* name;
    fs::path path;
    ReadMost most;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"at its most", dir_ / "at.json", most, "read 4096"},
      {"one byte past", dir_ / "past.json", most, "unreadable File too large (os error 27): 4097 bytes, at most 4096"},
      {"8 GiB sparse as settings", dir_ / "sparse.json", kSettingsMost,
       "unreadable File too large (os error 27): 8589934592 bytes, at most 1048576"},
      {"/proc past a small most", "/proc/self/maps", ReadMost{16},
       "unreadable File too large (os error 27): 17 bytes, at most 16"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.path, c.most), c.want) << c.name;
  EXPECT_TRUE(read_file("/proc/self/maps", kSettingsMost).ok());
  EXPECT_EQ(fs::file_size(dir_ / "sparse.json"), std::uintmax_t{8} << 30) << "left as it was";
}

// A reader names each outcome; only the one that fits answers.
TEST_F(FilesTest, MatchAnswersTheOutcomeThatFits) {
  std::ofstream(dir_ / "there.json") << "{}";
  fs::create_directory(dir_ / "folder.json");
  const std::pair<const char*, std::string> cases[] = {
      {"there.json", "read {}"},
      {"absent.json", "missing"},
      {"folder.json", "unreadable Is a directory (os error 21)"},
  };
  for (const auto& [name, want] : cases) {
    const std::string got =
        read_file(dir_ / name, kSettingsMost)
            .match([](std::string bytes) { return "read " + bytes; }, [] { return std::string("missing"); },
                   [](std::string why) { return "unreadable " + why; });
    EXPECT_EQ(got, want) << name;
  }
}

// A failed write says what it left: the old file, or the new one in place
// with only its folder's flush failed.
TEST_F(FilesTest, AFailedWriteSaysWhatItLeft) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> fails;  // the opens that fail
    std::string left_content;
    WriteLeft left;
  };
  const fs::path target = dir_ / "a.json";
  const Case cases[] = {
      {"the temporary cannot be made",
       [](const fs::path& p) { return p.filename().string().starts_with("a.json.tmp"); }, "old", WriteLeft::Unchanged},
      {"the folder cannot be flushed", [&](const fs::path& p) { return p == dir_; }, "new", WriteLeft::NotFlushed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file_atomic(target, "old"));
    set_open_fault_for_tests([&](const fs::path& p) { return c.fails(p) ? EMFILE : 0; });
    const Status written = write_file_atomic(target, "new");
    set_open_fault_for_tests(nullptr);
    ASSERT_FALSE(written);
    EXPECT_EQ(write_left(written.error()), c.left);
    EXPECT_EQ(slurp(target), c.left_content);
  }
}

struct CapturedWrites {
  std::vector<std::string> lines;
  static void hook(const std::string& line, void* ctx) { static_cast<CapturedWrites*>(ctx)->lines.push_back(line); }
};

// Nine files set aside under one name in one second: nine copies, the
// number before a ".json" ending.
TEST_F(FilesTest, ASetAsideNameIsNeverTakenTwice) {
  for (const auto& [wanted, second] :
       {std::pair{"journal.jsonl.bad-1700000000", "journal.jsonl.bad-1700000000-2"},
        std::pair{"history.corrupt-1700000000.json", "history.corrupt-1700000000-2.json"}}) {
    for (int i = 0; i < 9; ++i) {
      std::ofstream(dir_ / "damaged") << "copy " << i;
      auto moved = move_aside_to(dir_ / "damaged", dir_ / wanted);
      ASSERT_TRUE(moved.ok()) << moved.message();
      if (i == 1) EXPECT_EQ(*moved, dir_ / second);
    }
    std::set<std::string> kept;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "damaged") kept.insert(slurp(entry.path()));
    EXPECT_EQ(kept.size(), 9u) << wanted;
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
  }
  // A name that is a folder is never moved over either.
  fs::create_directory(dir_ / "x.bad-1");
  std::ofstream(dir_ / "x") << "x";
  auto moved = rename_to_free_name(dir_ / "x", dir_ / "x.bad-1");
  ASSERT_TRUE(moved.ok()) << moved.message();
  EXPECT_EQ(*moved, dir_ / "x.bad-1-2");
  EXPECT_TRUE(fs::is_directory(dir_ / "x.bad-1"));
}

TEST_F(FilesTest, MoveAsideRenamesAndLogs) {
  CapturedWrites log;
  set_log_capture(&CapturedWrites::hook, &log);
  fs::path bad = dir_ / "asset-keep.json";
  std::ofstream(bad) << "{broken";
  std::ofstream(dir_ / "asset-keep.json.bad") << "earlier";
  auto moved = move_aside(bad);
  ASSERT_TRUE(moved.ok()) << moved.message();
  // The copy kept before is kept still: the move takes the next free name.
  EXPECT_EQ(*moved, dir_ / "asset-keep.json.bad-2");
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_EQ(slurp(*moved), "{broken");
  EXPECT_EQ(slurp(dir_ / "asset-keep.json.bad"), "earlier");

  std::ofstream(dir_ / "issue_unknown.json") << "7";
  auto named = move_aside_to(dir_ / "issue_unknown.json", dir_ / "issue_unknown.corrupt-1700000000.json");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(slurp(*named), "7");

  EXPECT_FALSE(move_aside(dir_ / "absent.json").ok());
  set_log_capture(nullptr, nullptr);
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_THAT(log.lines[0], ::testing::StartsWith("[files] "));
  EXPECT_THAT(log.lines[0], ::testing::HasSubstr("asset-keep.json.bad"));
}

TEST_F(FilesTest, OwnerOnlyDirIsCreatedAndNarrowed) {
  fs::path home = dir_ / "a" / "b" / "home";
  ASSERT_TRUE(ensure_owner_only_dir(home).ok());
  EXPECT_EQ(mode_of(home), 0700u);
  EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
  ::chmod(home.c_str(), 0755);
  ASSERT_TRUE(ensure_owner_only_dir(home).ok());
  EXPECT_EQ(mode_of(home), 0700u);

  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(ensure_owner_only_dir(dir_ / "file").ok());
}

TEST_F(FilesTest, OwnerOnlyUmaskAppliesToNewFiles) {
  mode_t old = ::umask(022);
  set_owner_only_umask();
  ASSERT_TRUE(write_file_atomic(dir_ / "after.json", "x").ok());
  EXPECT_EQ(mode_of(dir_ / "after.json"), 0600u);
  ::umask(old);
}

// Open-file-description locks conflict between two opens of one file even
// inside one process: that is what lets two holders in this program, and the
// node's own fcntl locks, see each other.
TEST_F(FilesTest, FileLockIsExclusiveAcrossOpenFileDescriptions) {
  fs::path path = dir_ / "install.lock";
  EXPECT_FALSE(FileLock::is_locked(path));
  EXPECT_FALSE(fs::exists(path));  // asking creates nothing

  auto first = FileLock::try_lock(path);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_TRUE(first->held());
  EXPECT_TRUE(FileLock::is_locked(path));

  bool busy = false;
  auto second = FileLock::try_lock(path, &busy);
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(busy);
  EXPECT_EQ(second.message(), "Resource temporarily unavailable (os error 11)");

  // A classic process-associated fcntl lock (as the node takes) conflicts too.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  EXPECT_NE(::fcntl(fd, F_SETLK, &fl), 0);

  FileLock moved = std::move(*first);
  EXPECT_TRUE(moved.held());
  moved.release();
  EXPECT_FALSE(FileLock::is_locked(path));
  EXPECT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
  // (Closing any descriptor of the file drops a classic lock of this process,
  // so one check only.)
  second = FileLock::try_lock(path, &busy);
  EXPECT_FALSE(second.ok());
  EXPECT_TRUE(busy);
  ::close(fd);

  auto third = FileLock::try_lock(path);
  EXPECT_TRUE(third.ok());
  // A folder that does not exist is no lock held by someone else.
  auto nowhere = FileLock::try_lock(dir_ / "none" / "x.lock", &busy);
  EXPECT_FALSE(nowhere.ok());
  EXPECT_FALSE(busy);
}

TEST(OsErrorText, FollowsTheSystemForm) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST_F(FilesTest, RegularFilesBytesCountsOnlyFilesLyingInTheFolder) {
  const fs::path dir = tmp_.path() / "chain";
  fs::create_directories(dir / "blocks");
  std::ofstream(dir / "a") << std::string(1000, 'a');
  std::ofstream(dir / "b") << std::string(24, 'b');
  std::ofstream(dir / "blocks" / "deep") << std::string(500, 'c');  // in a subfolder: not counted
  fs::create_symlink(dir / "a", dir / "link");                       // a link: not counted
  EXPECT_EQ(regular_files_bytes(dir), 1024u);
  EXPECT_EQ(regular_files_bytes(dir / "blocks"), 500u);
  EXPECT_EQ(regular_files_bytes(tmp_.path() / "missing"), 0u);
  EXPECT_EQ(regular_files_bytes(dir / "a"), 0u);  // a file is not a folder
}

}  // namespace
}  // namespace qs
