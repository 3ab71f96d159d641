// Lock keys: the name rule, the key file's forms, the create-once rule and
// the two commands through the command entry.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "keystore/keystore_commands.h"
#include "keystore/lock_keys.h"
#include "keystore_home.h"
#include "platform/headless_shell.h"

namespace qs::keystore::test {
namespace {

namespace fs = std::filesystem;

// Both keys have the one accepted form, 64 lower-case hex digits. They differ so that putting one
// over the other must conflict.
const std::string kKeyA(64, 'a');
const std::string kKeyB = std::string(63, '0') + "f";

class LockKeyHome : public ::testing::Test {
 protected:
  // The fixture does not create this folder. The first write does, and the name test depends on it
  // being absent until then.
  fs::path dir() const { return home_ / "lock-keys"; }
  KeystoreHome home_;
};

TEST_F(LockKeyHome, NamesFollowTheRule) {
  // A name has 1 to 120 characters out of letters, digits, dot, underscore and hyphen, with no two
  // dots in a row. A lone dot passes and becomes the file "..key".
  const std::pair<std::string, bool> rows[] = {
      {"s.ABC", true},         {"b.0123abcd", true},     {".", true},        {"-", true},
      {"k.A_B-C.D", true},     {std::string(120, 'n'), true},
      {"", false},             {std::string(121, 'n'), false},            {"x..y", false},
      {"s.A/B", false},        {"s.A#B", false},         {"s.A B", false},   {"s.\\A", false},
      {"s.가", false},         {"..", false},
  };
  for (const auto& [name, ok] : rows) {
    auto p = lock_key_path(dir(), name);
    EXPECT_EQ(p.ok(), ok) << name;
    if (ok) EXPECT_EQ(*p, dir() / (name + ".key"));
    else
      EXPECT_EQ(p.message(), kLockKeyNameText) << name;
  }
  // The value is judged before the name.
  EXPECT_EQ(write_lock_key(dir(), "a/b", std::string(64, 'A')).message(), kLockKeyValueText);
  EXPECT_FALSE(fs::exists(dir())) << "nothing touched the disk";
}

TEST_F(LockKeyHome, FilesAreWrittenOnceAndReadLeniently) {
  // A key that is not there is a successful read holding nothing, not an error, which is why reads
  // that find one are dereferenced twice.
  EXPECT_FALSE(read_lock_key(dir(), "s.ABC")->has_value());
  EXPECT_EQ(*write_lock_key(dir(), "s.ABC", kKeyA), true);
  const std::string first = slurp(dir() / "s.ABC.key");
  EXPECT_EQ(first, kKeyA + "\n");
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(dir() / "s.ABC.key"), 0600u);
  // false means that the same key was already stored. A caller that lost the first answer can
  // therefore repeat the put.
  EXPECT_EQ(*write_lock_key(dir(), "s.ABC", kKeyA), false);
  EXPECT_EQ(write_lock_key(dir(), "s.ABC", kKeyB).message(), kLockKeyExistsOtherText);
  EXPECT_EQ(write_lock_key(dir(), "s.ABC", kKeyB).error_kind(), ErrorKind::Conflict);
  EXPECT_EQ(slurp(dir() / "s.ABC.key"), first);
  // Letter case makes another name here.
  EXPECT_EQ(*write_lock_key(dir(), "s.abc", kKeyB), true);
  // Reading both back needs a file system that tells letter case apart. On one that does not, the
  // second write would have met the first file.
  EXPECT_EQ(**read_lock_key(dir(), "s.ABC"), kKeyA);
  EXPECT_EQ(**read_lock_key(dir(), "s.abc"), kKeyB);

  // White space around the key is tolerated, CRLF and blank lines included, but the key itself
  // must be exact. An empty file counts as damaged, not as absent, and bytes that are not UTF-8
  // are a read failure instead of damage.
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {kKeyA + "\r\n", kKeyA},
      {"\n\n  " + kKeyA + "\n\n", kKeyA},
      {kKeyA.substr(1) + "\n", std::string(kLockKeyDamagedText)},
      {std::string(64, 'A') + "\n", std::string(kLockKeyDamagedText)},
      {kKeyA + "x", std::string(kLockKeyDamagedText)},
      {"", std::string(kLockKeyDamagedText)},
      {"\xff\xfe" + kKeyA, std::string(kLockKeyReadText)},
  };
  for (const Case& c : cases) {
    spit(dir() / "b.case.key", c.content);
    auto r = read_lock_key(dir(), "b.case");
    EXPECT_EQ(r ? **r : r.message(), c.expected) << c.content;
    EXPECT_EQ(slurp(dir() / "b.case.key"), c.content) << "never changed";
  }
  // The last row's unreadable bytes are still in place. A put cannot tell whether they hold the
  // same key, so it refuses to overwrite them, with an error kind other than Conflict.
  EXPECT_EQ(write_lock_key(dir(), "b.case", kKeyA).message(), kLockKeyExistsUnreadableText);
  EXPECT_EQ(write_lock_key(dir(), "b.case", kKeyA).error_kind(), ErrorKind::UnreadableNotSaved);
  fs::create_directory(dir() / "b.dir.key");
  // A folder under the key's name is a read failure and is not mistaken for a missing key.
  EXPECT_EQ(read_lock_key(dir(), "b.dir").message(), kLockKeyReadText);
}

TEST_F(LockKeyHome, TwoProcessesPuttingOneNameMakeOneFile) {
  // Each round takes a new name because a name can be created only once, and several rounds give
  // the two processes more chances to overlap.
  for (int round = 0; round < 5; ++round) {
    const std::string name = "s.RACE" + std::to_string(round);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
      kids[k] = ::fork();
      ASSERT_GE(kids[k], 0);
      // The child reports through its exit code: 0 for a successful write, 1 for another key
      // already there, 2 for any other error. It must leave with _exit, since returning would run
      // the fixture's clean-up on the folder that the other processes still use.
      if (kids[k] == 0) {
        auto r = write_lock_key(dir(), name, k == 0 ? kKeyA : kKeyB);
        ::_exit(r ? 0 : r.message() == kLockKeyExistsOtherText ? 1 : 2);
      }
    }
    int codes[2];
    for (int k = 0; k < 2; ++k) {
      int status = 0;
      ::waitpid(kids[k], &status, 0);
      codes[k] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The expected codes are 0 and 1 in either order, as either child may win.
    EXPECT_EQ(codes[0] + codes[1], 1) << "one created, one EXISTS:";
    const std::string stored = **read_lock_key(dir(), name);
    // The file must hold the winner's key, which shows that the loser did not write over it.
    EXPECT_EQ(stored, codes[0] == 0 ? kKeyA : kKeyB);
  }
}

TEST_F(LockKeyHome, TheCommandsAnswerThroughTheEntry) {
  auto registry = std::make_shared<Registry>();
  keystore_subsystem().register_commands(*registry);
  HeadlessShell shell;
  // The calls pass through the registry and the invoke handler, so argument decoding is tested
  // along with the key functions.
  shell.set_command_handler(make_invoke_handler(registry));
  auto run = [&](std::string_view command, Json payload) {
    const InvokeAnswer a = shell.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  };
  // The empty result of a read for an absent key reaches the caller as a null hex, not as an
  // error.
  EXPECT_EQ(run("lock_secret_get", {{"name", "s.ABC"}}), R"({"hex":null})");
  EXPECT_EQ(run("lock_secret_put", {{"name", "s.ABC"}, {"hex", kKeyA}}), R"({"ok":true,"created":true})");
  EXPECT_EQ(run("lock_secret_put", {{"name", "s.ABC"}, {"hex", kKeyA}}), R"({"ok":true,"created":false})");
  EXPECT_EQ(run("lock_secret_get", {{"name", "s.ABC"}}), R"({"hex":")" + kKeyA + R"("})");
  EXPECT_EQ(run("lock_secret_get", {{"name", "s/ABC"}}), "error: " + std::string(kLockKeyNameText));
  // A missing or wrongly typed argument fails while arguments are decoded, so the answer is the
  // general "invalid args" text and none of the lock key texts. Only its start is compared.
  EXPECT_TRUE(run("lock_secret_put", {{"name", "s.ABC"}}).starts_with("error: invalid args `hex`"));
  EXPECT_TRUE(run("lock_secret_get", {{"name", 5}}).starts_with("error: invalid args `name`"));
}

}  // namespace
}  // namespace qs::keystore::test
