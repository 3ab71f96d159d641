/*
 * Runs LanLog on real files in temporary folders. The log is a text file of JSON lines, "c" for a
 * chunk with its entries and "n" for a nonce with its expiry. Most tests write such lines by hand,
 * open the folder, and then compare both the memory of the log and the exact bytes left on disk.
 * An open LanLog keeps its folder to itself until it is destroyed, so a test that wants the file
 * read again calls reload and does not open it twice. The current time is passed into the calls,
 * which lets nonces expire without waiting.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "lan_sync/lan_log.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::lan_sync {
namespace {

using test::TempDir;

constexpr int64_t kLogNow = 1'760'000'000'000;

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// text.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any earlier content. The stream is a temporary, closed at the end of the statement, so
// the text is written out before a test opens the log.
void put_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Pads to 32 lower-case hex digits: 10 becomes 31 zeros and an "a". The buffer has one more byte
// for the terminator.
std::string nonce_hex(uint64_t n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032llx", static_cast<unsigned long long>(n));
  return buf;
}

// Has the member order and spacing that the log itself writes; the quota test compares a compacted
// file with this text.
std::string nonce_line(uint64_t n, int64_t at, int64_t x, const std::string& device) {
  return R"({"t":"n","n":")" + nonce_hex(n) + R"(","at":)" + std::to_string(at) + R"(,"x":)" + std::to_string(x) +
         R"(,"d":")" + device + "\"}\n";
}

// Takes the entries as raw text, so a test can put in items that are not proper entries.
std::string chunk_line(char id_digit, const std::string& entries) {
  return R"({"t":"c","chunkId":")" + std::string(64, id_digit) + R"(","deviceId":"dev","entries":)" + entries + "}\n";
}

// On an error the name is reported first; std::get then throws, which ends the test.
LanLog open_ok(const std::filesystem::path& folder, int64_t now = kLogNow) {
  auto opened = LanLog::open(folder, now);
  if (auto* error = std::get_if<LanLogError>(&opened)) ADD_FAILURE() << lan_log_error_name(*error);
  return std::move(std::get<LanLog>(opened));
}

Json entry(const std::string& id, int value) { return Json{{"id", id}, {"v", value}}; }

TEST(LanLogFile, ReadsBackCutsATornLineAndRefusesDamage) {
  TempDir dir("lan-log");
  const auto file = dir / kLanLogFile;
  // The extra newline leaves an empty line in the file, which is neither damage nor removed.
  const std::string kept = chunk_line('a', R"([{"id":"e1","v":1},{"no":"id"},7])") +
                           nonce_line(1, kLogNow, kLogNow + 1000, "dev") + "\n";
  // The last line has no newline, which marks it as torn. Opening cuts the file back to the end of
  // the last complete line.
  put_text(file, kept + R"({"t":"n","n":")");
  {
    LanLog log = open_ok(dir.path());
    EXPECT_EQ(file_text(file), kept);
    EXPECT_TRUE(log.has_chunk(std::string(64, 'a')));
    ASSERT_EQ(log.entry_count(), 1u);  // only objects with a text id
    EXPECT_EQ(log.entry_at(0), entry("e1", 1));
    EXPECT_TRUE(log.nonce_live(nonce_hex(1)));
    EXPECT_EQ(log.folder(), dir.path());
  }
  struct Case {
    const char* name;
    std::string text;
  };
  // Every text ends in a newline, so none can pass for a torn last line and be cut. The long line
  // is well-formed JSON and fails only by its length, and 9223372036854775808 is one more than
  // int64_t can hold.
  const std::vector<Case> cases = {
      {"line of 524289 bytes", R"({"t":"c","chunkId":")" + std::string(64, 'a') + R"(","deviceId":")" +
                                   std::string(kMaxLogLine, 'x') + R"(","entries":[]})" + "\n"},
      {"kind x", R"({"t":"x"})" "\n"},
      {"upper-case chunk id", chunk_line('A', "[]")},
      {"not JSON", "{\n"},
      {"an array", "[]\n"},
      {"nonce at 1.5", R"({"t":"n","n":")" + nonce_hex(1) + R"(","at":1.5})" "\n"},
      {"nonce at beyond 64 bits", R"({"t":"n","n":")" + nonce_hex(1) + R"(","at":9223372036854775808})" "\n"},
      {"device not a text", R"({"t":"n","n":")" + nonce_hex(1) + R"(","at":1,"d":5})" "\n"},
      {"short nonce", R"({"t":"n","n":"abc","at":1})" "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bad("lan-log-bad");
    put_text(bad / kLanLogFile, c.text);
    auto opened = LanLog::open(bad.path(), kLogNow);
    ASSERT_TRUE(std::holds_alternative<LanLogError>(opened));
    EXPECT_EQ(std::get<LanLogError>(opened), LanLogError::Corrupt);
  }
}

// A chunk line's pushing device is stored, not read back: missing or not a
// text, the chunk still opens with its entries.
TEST(LanLogFile, ChunkDeviceIsNotExamined) {
  // The text goes in right behind the chunk id, so the empty one leaves the member out altogether.
  for (const char* device : {"", R"(,"deviceId":7)", R"(,"deviceId":null)", R"(,"deviceId":{"a":1})"}) {
    SCOPED_TRACE(device);
    TempDir dir("lan-log-device");
    const std::string line = R"({"t":"c","chunkId":")" + std::string(64, 'c') + "\"" + device +
                             R"(,"entries":[{"id":"e1","v":1}]})"
                             "\n";
    put_text(dir / kLanLogFile, line);
    LanLog log = open_ok(dir.path());
    EXPECT_TRUE(log.has_chunk(std::string(64, 'c')));
    EXPECT_EQ(log.entry_count(), 1u);
    // Opening does not tidy the line up either.
    EXPECT_EQ(file_text(dir / kLanLogFile), line);
  }
}

TEST(LanLogFile, NonceLifetimesAtOpenAndWhenRecorded) {
  TempDir dir("lan-log");
  const int64_t max = std::numeric_limits<int64_t>::max();
  const std::string expired = nonce_line(3, kLogNow - 10, kLogNow - 1, "dev");
  const std::string live = nonce_line(4, kLogNow - 10, kLogNow, "dev");  // expiry equal to now stays
  const std::string chunk = "{\"t\": \"c\", \"entries\": [], \"deviceId\": \"d\", \"chunkId\": \"" +
                            std::string(64, 'b') + "\"}\n";  // spaced and reordered: kept byte for byte
  // Nonces 1 and 2 have neither "x" nor "d", and both may be missing. The expired line stands
  // between lines that must survive.
  put_text(dir / kLanLogFile, R"({"t":"n","n":")" + nonce_hex(1) + R"(","at":)" + std::to_string(kLogNow - 5) +
                                  "}\n" + R"({"t":"n","n":")" + nonce_hex(2) + R"(","at":)" +
                                  std::to_string(max - 5) + "}\n" + expired + chunk + live);
  LanLog log = open_ok(dir.path());
  // The expired line is gone from the file before open returns.
  const std::string after_open = file_text(dir / kLanLogFile);
  EXPECT_EQ(after_open.find(nonce_hex(3)), std::string::npos);
  EXPECT_NE(after_open.find(chunk), std::string::npos);
  EXPECT_NE(after_open.find(live), std::string::npos);
  EXPECT_FALSE(log.nonce_live(nonce_hex(3)));
  EXPECT_TRUE(log.nonce_live(nonce_hex(4)));

  // Without "x": 30 days and 30 s after "at", saturating.
  EXPECT_EQ(log.record_nonce(nonce_hex(1), "dev", kLogNow - 5 + kDefaultNonceLifeMs, 0), LanLogError::NonceReplay);
  // Adding the lifetime to max - 5 would overflow, so the expiry stops at max and the nonce is
  // still live then.
  EXPECT_EQ(log.record_nonce(nonce_hex(2), "dev", max, 0), LanLogError::NonceReplay);
  // Nonce 1 expires at kLogNow - 5 + kDefaultNonceLifeMs. At that very time it was still a replay;
  // one millisecond later it can be recorded again.
  EXPECT_EQ(log.record_nonce(nonce_hex(1), "dev", kLogNow - 4 + kDefaultNonceLifeMs, 0), std::nullopt);

  // An expiry before now is stored as now; the nonce lives while its
  // expiry is not earlier than now.
  TempDir fresh("lan-log");
  LanLog second = open_ok(fresh.path());
  EXPECT_EQ(second.record_nonce(nonce_hex(9), "dev", kLogNow, kLogNow - 50), std::nullopt);
  EXPECT_NE(file_text(fresh / kLanLogFile).find("\"x\":" + std::to_string(kLogNow)), std::string::npos);
  EXPECT_EQ(second.record_nonce(nonce_hex(9), "dev", kLogNow, kLogNow), LanLogError::NonceReplay);
  EXPECT_EQ(second.record_nonce(nonce_hex(9), "dev", kLogNow + 1, kLogNow + 1), std::nullopt);
  // Upper-case digits make a malformed nonce, which is answered with Io although no write has
  // failed.
  EXPECT_EQ(second.record_nonce("ABCDEF" + std::string(26, '0'), "dev", kLogNow, kLogNow), LanLogError::Io);
}

TEST(LanLogFile, NonceQuotasOfTheLogAndOfOneDevice) {
  TempDir one("lan-log");
  std::string lines;
  // Numbers 0 to kMaxDeviceNonces - 1 are taken, so the next number is new and its refusal can
  // only be the quota.
  for (uint64_t i = 0; i < kMaxDeviceNonces; ++i) lines += nonce_line(i, kLogNow, kLogNow + 60'000, "busy");
  put_text(one / kLanLogFile, lines);
  LanLog log = open_ok(one.path());
  EXPECT_EQ(log.record_nonce(nonce_hex(kMaxDeviceNonces), "busy", kLogNow, kLogNow + 1), LanLogError::Quota);
  // The refused nonce was not recorded, so another device can still use it.
  EXPECT_EQ(log.record_nonce(nonce_hex(kMaxDeviceNonces), "calm", kLogNow, kLogNow + 1), std::nullopt);

  // The log's own limit, made small here; compaction needs 4096 obsolete
  // lines, so there are that many.
  TempDir all("lan-log");
  constexpr size_t kLive = kRewriteThreshold;
  lines.clear();
  // Spread over 20 devices, so that no single one holds them all. The device "new" has none, so
  // its refusal comes from the limit of the whole log.
  for (uint64_t i = 0; i < kLive; ++i) lines += nonce_line(i, kLogNow, kLogNow + 60'000, "d" + std::to_string(i % 20));
  put_text(all / kLanLogFile, lines);
  LanLog full = open_ok(all.path());
  // Set after opening, so the file is read under the normal limit.
  full.set_hooks_for_tests({.max_live_nonces = kLive});
  EXPECT_EQ(full.live_nonces(), kLive);
  EXPECT_EQ(full.record_nonce(nonce_hex(kLive), "new", kLogNow, kLogNow + 1), LanLogError::Quota);
  // Once they expire the room comes back, and the file is compacted.
  EXPECT_EQ(full.record_nonce(nonce_hex(kLive), "new", kLogNow + 60'001, kLogNow + 70'000), std::nullopt);
  // All the old nonces ran out at kLogNow + 60000, one millisecond before the call, which makes
  // all kLive lines obsolete at once and reaches the threshold.
  EXPECT_EQ(full.live_nonces(), 1u);
  EXPECT_EQ(file_text(all / kLanLogFile), nonce_line(kLive, kLogNow + 60'001, kLogNow + 70'000, "new"));
}

TEST(LanLogFile, FailedWritesAreUndoneOrTurnTheLogFailed) {
  TempDir dir("lan-log");
  LanLog log = open_ok(dir.path());
  ASSERT_EQ(log.append_chunk(std::string(64, 'c'), "dev", Json::array({entry("e1", 1)})),
            (std::variant<ChunkAdd, LanLogError>(ChunkAdd::Added)));
  const std::string before = file_text(dir / kLanLogFile);

  // When only the write fails, the file is put back to its earlier length and the memory is left
  // alone, so the log stays usable.
  log.set_hooks_for_tests({.fail_write = true});
  EXPECT_EQ(log.record_nonce(nonce_hex(1), "dev", kLogNow, kLogNow + 1), LanLogError::Io);
  EXPECT_EQ(file_text(dir / kLanLogFile), before);
  EXPECT_FALSE(log.nonce_live(nonce_hex(1)));
  EXPECT_FALSE(log.failed());

  // When the undo fails as well, part of a line may remain in the file. Appending after it would
  // damage the log, so writes are refused from then on.
  log.set_hooks_for_tests({.fail_write = true, .fail_undo = true});
  EXPECT_EQ(std::get<LanLogError>(log.append_chunk(std::string(64, 'd'), "dev", Json::array())), LanLogError::Failed);
  EXPECT_TRUE(log.failed());
  EXPECT_FALSE(log.has_chunk(std::string(64, 'd')));
  // Removing the cause does not clear the failed state; only the reload below does.
  log.set_hooks_for_tests({});
  EXPECT_EQ(log.record_nonce(nonce_hex(2), "dev", kLogNow, kLogNow + 1), LanLogError::Failed);
  EXPECT_EQ(log.entry_count(), 1u);  // reads still work

  // A reload reads the file again: the half line is cut and writes work.
  EXPECT_EQ(log.reload(kLogNow), std::nullopt);
  EXPECT_FALSE(log.failed());
  EXPECT_EQ(file_text(dir / kLanLogFile), before);
  EXPECT_EQ(log.record_nonce(nonce_hex(2), "dev", kLogNow, kLogNow + 1), std::nullopt);
}

TEST(LanLogFile, ASecondOpenerIsBusyAlsoAfterACompaction) {
  TempDir dir("lan-log");
  // The only line has expired, so opening rewrites the file and leaves it empty.
  put_text(dir / kLanLogFile, nonce_line(1, kLogNow - 10, kLogNow - 5, "dev"));
  LanLog log = open_ok(dir.path());  // compacts at open
  EXPECT_EQ(file_text(dir / kLanLogFile), "");
  // The compaction must not lose the hold on the folder: a lock that stayed with the old file
  // alone would let this second open succeed.
  auto second = LanLog::open(dir.path(), kLogNow);
  ASSERT_TRUE(std::holds_alternative<LanLogError>(second));
  EXPECT_EQ(std::get<LanLogError>(second), LanLogError::Busy);
  EXPECT_FALSE(std::filesystem::exists(dir / "lan-log.jsonl.tmp"));
}

// Run by the test below as a second copy of the program: opens the log of
// the folder it is given and says what came of it.
TEST(LanLogFile, DISABLED_SecondProcessOpens) {
  const char* folder = std::getenv("QS_LAN_LOG_FOLDER");
  ASSERT_TRUE(folder);
  auto opened = LanLog::open(folder, kLogNow);
  // The prefix lets the parent find this line among gtest's own output. Busy is an answer and not
  // a test failure, so the process exits with 0 either way.
  std::printf("open=%s\n", std::holds_alternative<LanLog>(opened)
                               ? "ok"
                               : std::string(lan_log_error_name(std::get<LanLogError>(opened))).c_str());
}

TEST(LanLogFile, AnotherProcessIsBusyWhileTheLogIsOpenHere) {
  TempDir dir("lan-log");
  // Starts this same test program again with only the disabled test selected, and returns its
  // "open=" line without the newline.
  const auto second_open = [&] {
    TempDir out("lan-log-child");
    test::SimProcess child;
    std::string error;
    EXPECT_TRUE(
        child.spawn({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                     "--gtest_filter=LanLogFile.DISABLED_SecondProcessOpens"},
                    {{"QS_LAN_LOG_FOLDER", dir.path().string()}}, out.path(), &error))
        << error;
    EXPECT_EQ(child.wait_exit(30), 0) << child.stderr_text();
    const std::string said = child.stdout_text();
    return said.substr(said.find("open="), said.find('\n', said.find("open=")) - said.find("open="));
  };
  {
    LanLog log = open_ok(dir.path());
    EXPECT_EQ(second_open(), "open=Busy");
  }
  // The LanLog of the block above is destroyed by now, which frees the folder for the other
  // process.
  EXPECT_EQ(second_open(), "open=ok");
}

TEST(LanLogFile, ChunksAreStoredOnceAndFirstContentWins) {
  TempDir dir("lan-log");
  LanLog log = open_ok(dir.path());
  // The third item has a number as its id, so it is not counted as an entry.
  const Json first = Json::array({entry("a", 1), entry("b", 1), Json{{"id", 5}}});
  EXPECT_EQ(std::get<ChunkAdd>(log.append_chunk(std::string(64, '1'), "dev", first)), ChunkAdd::Added);
  const std::string after_first = file_text(dir / kLanLogFile);
  // The chunk id alone decides: the different entries are ignored and nothing is written.
  EXPECT_EQ(std::get<ChunkAdd>(log.append_chunk(std::string(64, '1'), "dev", Json::array({entry("z", 1)}))),
            ChunkAdd::Duplicate);
  EXPECT_EQ(file_text(dir / kLanLogFile), after_first);

  // The stored a has the same value, so it is no conflict. For b the stored 1 meets 2 and 3, and c
  // is not stored but differs within the batch. Each id is listed once, and the item without an id
  // is skipped.
  const Json batch = Json::array({entry("a", 1), entry("b", 2), entry("c", 1), entry("c", 2), entry("b", 3),
                                  entry("c", 3), Json{{"no", "id"}}});
  EXPECT_EQ(log.conflicting_ids(batch), (std::vector<std::string>{"b", "c"}));
  // The chunk is added although b is already known: b keeps its value 1 and only d is new, which
  // makes three entries. The batch above was only compared, so c is not among them.
  EXPECT_EQ(std::get<ChunkAdd>(log.append_chunk(std::string(64, '2'), "dev", Json::array({entry("b", 9), entry("d", 1)}))),
            ChunkAdd::Added);
  ASSERT_EQ(log.entry_count(), 3u);
  EXPECT_EQ(log.entry_at(1), entry("b", 1));
  EXPECT_EQ(log.entry_at(2), entry("d", 1));
  // The same memory after reading the file again.
  EXPECT_EQ(log.reload(kLogNow), std::nullopt);
  ASSERT_EQ(log.entry_count(), 3u);
  EXPECT_EQ(log.entry_at(1), entry("b", 1));
  EXPECT_TRUE(log.has_chunk(std::string(64, '2')));
}

}  // namespace
}  // namespace qs::lan_sync
