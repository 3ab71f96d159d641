// Admission of opened sealed requests: sealable paths, the clock window, the
// replay cache in memory and in "shop-seal-replay.json".
#include "shop_server/seal_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "support/app_test_env.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qs::shop_server {
namespace {

// Drives check_sealed_request with hand-built caches, and admit_sealed_request with a server state
// whose replay file lies in a temporary home. An empty SealVerdict means admitted; one that tests
// true carries the refusal. The current time is passed in as an argument, so window and ageing are
// tested to the second, and the test clock is set only around build_server_state. Nonces are
// numbered: a test repeats a number to make a replay and takes a new one to avoid it.
constexpr int64_t kScNow = 1'000'000;

// Pads to 32 lower-case hex digits, so sc_nonce(100) is thirty zeros and "64". Different numbers
// give different nonces, and the buffer has room for the digits and the terminator.
std::string sc_nonce(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%032x", i);
  return buf;
}

// The defaults make a request that is inside the window and comes from the owner. They also fix
// the nonce at sc_nonce(1), so two calls that differ only in path are replays of each other in one
// cache.
OpenedSealedRequest sc_req(std::string path, int64_t ts = kScNow, std::string nonce = sc_nonce(1),
                           std::string role = "owner") {
  OpenedSealedRequest r;
  r.role = std::move(role);
  r.method = "GET";
  r.path = std::move(path);
  r.ts = ts;
  r.nonce = std::move(nonce);
  return r;
}

// home_ has to stay declared before env_: env_ is initialised from home_.path(), and destruction
// in reverse order ends the environment setting before the directory object goes.
class SealCheck : public ::testing::Test {
 protected:
  fs::path replay_file() const { return home_.path() / "shop-seal-replay.json"; }
  std::string replay_text() const { return file_text(replay_file()); }
  // The stream is a temporary, so the text is flushed and the file closed when the statement ends,
  // before a state is built from it. Binary mode keeps the byte count exact, which the size cases
  // need.
  void write_replay(const std::string& text) { std::ofstream(replay_file(), std::ios::trunc | std::ios::binary) << text; }

  test::TempDir home_{"qs-sealcheck"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
};

TEST(SealCheckPaths, OnlyTheSealableRoutesInPrintableForm) {
  // The route with its question mark is 18 characters, so 494 more reach 512, the longest path
  // that is taken.
  const std::string long_query = "/api/admin/orders?" + std::string(512 - 18, 'q');
  ASSERT_EQ(long_query.size(), 512u);
  struct Case {
    std::string path;
    bool ok;
  };
  // The case with a NUL gives its length, 19, because a string made from the bare literal would
  // end at the NUL and equal the accepted "/api/admin/orders?". Percent signs pass in the query,
  // but the route itself is compared undecoded, so "%61dmin" is not "admin".
  const Case cases[] = {
      {"/api/admin/orders", true},
      {"/api/admin/orders?x=1&y=%20", true},
      {"/api/admin/orders?", true},
      {long_query, true},
      {long_query + "q", false},  // 513 bytes
      {"/" + std::string(512, 'a'), false},
      {"", false},
      {"/", false},
      {"?x", false},
      {"api/admin/orders", false},
      {"/api/admin/orders/", false},
      {"/API/admin/orders", false},
      {"/api/Admin/orders", false},
      {"/api/admin/orders#x", false},
      {"/api/admin/orders?a#b", false},
      {"/api/admin/orders?a b", false},
      {"/api/admin/orders?a\tb", false},
      {"/api/admin/orders?a\x7f", false},
      {"/api/admin/orders?\xc3\xa9", false},
      {std::string("/api/admin/orders?\0", 19), false},
      {"/api/admin/order", false},
      {"/api/%61dmin/orders", false},
      {"/api/scan/sealed", false},
      {"/admin", false},
      {"/scan", false},
      {"/api/order", false},
      {"/api/admin", false},
  };
  for (const Case& c : cases) {
    // The cases share one nonce, so a cache kept across them would answer the second accepted path
    // with a replay. A fresh one also lets the size show that a refused path records nothing.
    SealReplayCache cache;
    const SealVerdict v = check_sealed_request(sc_req(c.path), kScNow, cache);
    EXPECT_EQ(v, c.ok ? SealVerdict() : SealVerdict(kSealPath)) << c.path;
    EXPECT_EQ(cache.size(), c.ok ? 1u : 0u) << c.path;
  }
  for (const char* route :
       {"/api/admin/ai", "/api/admin/shop", "/api/admin/issue", "/api/admin/state", "/api/admin/states",
        "/api/admin/status", "/api/admin/assets", "/api/admin/backup", "/api/admin/orders", "/api/admin/machine",
        "/api/admin/machine/start", "/api/admin/publish", "/api/staff/refund", "/api/staff/refund/limits",
        "/api/scan/in", "/api/scan/check", "/api/scan/member", "/api/scan/member-info", "/api/scan/member-memo",
        "/api/scan/member-groups", "/api/scan/member-policy", "/api/scan/member-search", "/api/owner-ask",
        "/api/keepphoto", "/api/ai-status", "/api/nostr/publish"})
    EXPECT_TRUE(sealable_path(route)) << route;
}

TEST(SealCheckClock, ThreeHundredSecondsEitherWay) {
  struct Case {
    int64_t ts;
    bool ok;
  };
  // Both ends are inclusive: 1,000,000 - 300 = 999,700 passes and 999,699 does not. The two
  // extreme values guard the arithmetic, since a plain now - ts overflows for the smallest
  // int64_t.
  const Case cases[] = {{999'700, true},  {1'000'300, true},  {999'699, false}, {1'000'301, false},
                        {0, false},       {std::numeric_limits<int64_t>::min(), false},
                        {std::numeric_limits<int64_t>::max(), false}};
  for (const Case& c : cases) {
    SealReplayCache cache;
    const SealVerdict v = check_sealed_request(sc_req("/api/admin/status", c.ts), kScNow, cache);
    EXPECT_EQ(v, c.ok ? SealVerdict() : SealVerdict(kSealClock)) << c.ts;
  }
}

TEST(SealCheckReplay, ANonceIsRefusedUpToTPlus600ThenPrunedAndAcceptedAgain) {
  SealReplayCache cache;
  const int64_t t = kScNow;
  ASSERT_EQ(check_sealed_request(sc_req("/api/admin/orders", t), t, cache), SealVerdict());
  EXPECT_EQ(cache.at(sc_nonce(1)), (SealSeen{t, "owner"}));  // our clock, not the phone's

  // The resent request carries the current time as its ts, so the clock test passes and only the
  // remembered nonce can refuse it. 600 seconds is the window twice over: a request stamped 300
  // ahead when admitted at t still passes the clock test until t + 600.
  for (int64_t later : {t, t + 1, t + 300, t + 600})
    EXPECT_EQ(check_sealed_request(sc_req("/api/admin/orders", later), later, cache), kSealReplay) << later;
  // A stale replay meets the clock test first.
  EXPECT_EQ(check_sealed_request(sc_req("/api/admin/orders", t), t + 301, cache), kSealClock);
  // Refusals leave the cache alone.
  EXPECT_EQ(cache.size(), 1u);

  // At 601 seconds the old entry is dropped before the replay test, and the nonce is entered again
  // under the new time.
  EXPECT_EQ(check_sealed_request(sc_req("/api/admin/orders", t + 601), t + 601, cache), SealVerdict());
  EXPECT_EQ(cache.at(sc_nonce(1)).at, t + 601);
}

TEST(SealCheckReplay, PruningSaturatesSoFutureAndFailedEntriesStay) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  // At 1,000,000 the first entry is 601 seconds old and goes, the second is 600 and stays. The
  // fourth has an age too large for int64_t: wrapped round it would look like a future time and
  // stay, saturated it is very old and goes. The storage-error entry bears the largest time, so it
  // cannot age out.
  SealReplayCache cache{{sc_nonce(2), {kScNow - 601, "staff"}},
                        {sc_nonce(3), {kScNow - 600, ""}},
                        {sc_nonce(4), {kScNow + 10'000, "owner"}},
                        {sc_nonce(5), {std::numeric_limits<int64_t>::min(), ""}},
                        {std::string(kReplayStorageError), {max, ""}}};
  ASSERT_EQ(check_sealed_request(sc_req("/api/admin/orders"), kScNow, cache), SealVerdict());
  EXPECT_EQ(cache, (SealReplayCache{{sc_nonce(1), {kScNow, "owner"}},
                                    {sc_nonce(3), {kScNow - 600, ""}},
                                    {sc_nonce(4), {kScNow + 10'000, "owner"}},
                                    {std::string(kReplayStorageError), {max, ""}}}));
}

TEST(SealCheckReplay, AFullCacheRefusesNewNoncesButStillSeesReplays) {
  // Nonces of an earlier run carry no role and count only towards the whole.
  SealReplayCache cache;
  for (int i = 100; i < 100 + 4096; ++i) cache.emplace(sc_nonce(i), SealSeen{kScNow - 10, ""});
  EXPECT_EQ(check_sealed_request(sc_req("/api/admin/orders"), kScNow, cache), kSealBusy);
  EXPECT_EQ(cache.size(), 4096u);
  // The replay test has to come before the room test, or a repeated nonce would be reported as
  // busy while the cache is full.
  EXPECT_EQ(check_sealed_request(sc_req("/api/admin/orders", kScNow, sc_nonce(100)), kScNow, cache),
            kSealReplay);
  // Room comes back as entries age out.
  cache[sc_nonce(100)].at = kScNow - 601;
  // The one entry set to 601 seconds old is pruned first, which leaves 4095 and makes room for
  // exactly this nonce.
  EXPECT_EQ(check_sealed_request(sc_req("/api/admin/orders"), kScNow, cache), SealVerdict());
  EXPECT_EQ(cache.size(), 4096u);
}

TEST(SealCheckReplay, EachRoleFillsOnlyItsOwnShare) {
  SealReplayCache cache;
  // Both lambdas draw from this one counter, so no nonce comes twice and a refusal can only be
  // about room.
  int next = 1;
  // Fills the role's share with fresh nonces: how many were admitted before the first refusal.
  auto fill = [&](const char* role) {
    int admitted = 0;
    for (;;) {
      const SealVerdict v = check_sealed_request(sc_req("/api/scan/in", kScNow, sc_nonce(next++), role), kScNow, cache);
      if (v) {
        EXPECT_EQ(v, kSealBusy) << role;
        return admitted;
      }
      ++admitted;
    }
  };
  auto admitted_once = [&](const char* role) {
    return !check_sealed_request(sc_req("/api/scan/in", kScNow, sc_nonce(next++), role), kScNow, cache);
  };
  // The shares are 1024 for scanner, 1024 for staff and 2048 for owner, together the 4096 of the
  // whole cache. Staff and owner come out one short below because admitted_once has already used a
  // place of each.
  EXPECT_EQ(fill("scanner"), 1024);
  EXPECT_TRUE(admitted_once("owner"));
  EXPECT_TRUE(admitted_once("staff"));
  EXPECT_EQ(fill("staff"), 1023);
  EXPECT_EQ(fill("owner"), 2047);
  EXPECT_EQ(cache.size(), 4096u);
  // Once the scanner's nonces age out, only the scanner gains room.
  for (auto& [nonce, seen] : cache)
    if (seen.role == "scanner") seen.at = kScNow - 601;
  // With the scanner's entries expired only 3072 still count, yet the owner holds its full 2048
  // and stays refused: free room in the whole does not lift a role's limit.
  EXPECT_FALSE(admitted_once("owner"));
  EXPECT_TRUE(admitted_once("scanner"));
}

TEST_F(SealCheck, AnAcceptedRequestRewritesTheOwnerOnlyFileARefusedOneLeavesIt) {
  ServerState state = empty_server_state();
  ASSERT_EQ(admit_sealed_request(state, sc_req("/api/admin/orders"), kScNow), SealVerdict());
  const std::string first = replay_text();
  EXPECT_EQ(first, "{\"" + sc_nonce(1) + "\":[1000000,\"owner\"]}");
  struct stat st {};
  ASSERT_EQ(::stat(replay_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // One refusal each for path, clock and replay. The first two use nonce 2, which is accepted
  // further down, so a refused request must not use up its nonce.
  const OpenedSealedRequest refused[] = {
      sc_req("/api/order", kScNow, sc_nonce(2)),
      sc_req("/api/admin/orders", kScNow + 400, sc_nonce(2)),
      sc_req("/api/admin/orders", kScNow, sc_nonce(1)),
  };
  for (const auto& r : refused) {
    EXPECT_TRUE(admit_sealed_request(state, r, kScNow + 1)) << r.path;
    EXPECT_EQ(replay_text(), first);
  }

  ASSERT_EQ(admit_sealed_request(state, sc_req("/api/admin/shop", kScNow, sc_nonce(2)), kScNow + 1),
            SealVerdict());
  auto parsed = json_parse(replay_text());
  ASSERT_TRUE(parsed);
  // The second entry holds 1,000,001, the time given to admit_sealed_request, although the
  // request's own ts was 1,000,000.
  EXPECT_EQ(*parsed,
            (Json{{sc_nonce(1), Json::array({1'000'000, "owner"})}, {sc_nonce(2), Json::array({1'000'001, "owner"})}}));
  EXPECT_EQ(replay_text().find(' '), std::string::npos);
}

// A phone filling its role's share before each of three restarts: the
// nonces read back keep their role, so the others still have their room.
TEST_F(SealCheck, TheSharesHoldAcrossRestarts) {
  // Runs on across the restarts, so the scanner's later refusals come from its full share and not
  // from repeated nonces.
  int next = 1;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    set_test_clock_ms((kScNow + run) * 1000);
    ServerState state = build_server_state();
    clear_test_clock();
    int admitted = 0;
    for (int i = 0; i < 1100; ++i)
      if (!admit_sealed_request(state, sc_req("/api/scan/in", kScNow, sc_nonce(next++), "scanner"), kScNow + run))
        ++admitted;
    // Of 1100 tries the first run admits 1024. Later runs admit none, because the entries read
    // back are at most two seconds old and still carry the scanner's role.
    EXPECT_EQ(admitted, run == 0 ? 1024 : 0);
    for (const char* role : {"owner", "staff"})
      EXPECT_EQ(admit_sealed_request(state, sc_req("/api/admin/orders", kScNow, sc_nonce(next++), role), kScNow + run),
                SealVerdict())
          << role;
  }
  // A file of an earlier version, bare times without roles, still reads.
  write_replay("{\"" + sc_nonce(1) + "\":" + std::to_string(kScNow) + "}");
  set_test_clock_ms(kScNow * 1000);
  ServerState state = build_server_state();
  clear_test_clock();
  EXPECT_EQ(state.seal_replay->get(), (SealReplayCache{{sc_nonce(1), {kScNow, ""}}}));
  EXPECT_EQ(admit_sealed_request(state, sc_req("/api/admin/orders", kScNow, sc_nonce(1)), kScNow), kSealReplay);
}

TEST_F(SealCheck, AnUnwritableFileRefusesTheRequestButKeepsItsNonce) {
  ServerState state = empty_server_state();
  // A directory with a file in it stands at the replay file's path, so saving must fail; "kept"
  // shows that the attempt did not clear it away.
  fs::create_directory(replay_file());
  test::touch(replay_file() / "kept", "old");
  EXPECT_EQ(admit_sealed_request(state, sc_req("/api/admin/orders"), kScNow), kSealStorage);
  EXPECT_TRUE(state.seal_replay->get().contains(sc_nonce(1)));
  EXPECT_EQ(file_text(replay_file() / "kept"), "old");
  // Sent again, the same nonce is a replay.
  EXPECT_EQ(admit_sealed_request(state, sc_req("/api/admin/orders"), kScNow), kSealReplay);

  // Once the file can be written again, later requests are saved as usual.
  fs::remove_all(replay_file());
  EXPECT_EQ(admit_sealed_request(state, sc_req("/api/admin/orders", kScNow, sc_nonce(2)), kScNow),
            SealVerdict());
  auto parsed = json_parse(replay_text());
  ASSERT_TRUE(parsed);
  // Nonce 1 is in the file too, although its own save failed: a save writes the whole cache, not
  // just the newest entry.
  EXPECT_EQ(parsed->size(), 2u);
}

TEST_F(SealCheck, AnUntrustedFileAtStartRefusesEverySealedRequestAndIsNotRewritten) {
  std::string members;
  for (int i = 0; i < 4096; ++i) members += (i ? ",\"" : "\"") + sc_nonce(i) + "\":" + std::to_string(kScNow);
  const std::string full = "{" + members + "}";
  // The extra member's time is 1, long past the 600 seconds, so the limit must count the members
  // in the file and not those left after pruning.
  const std::string one_more = "{" + members + ",\"" + sc_nonce(5000) + "\":1}";
  // Spaces after the closing brace keep the JSON valid, so only the size differs. The full text is
  // 176,129 bytes, well under both sizes asked for.
  auto padded = [&](size_t size) { return full + std::string(size - full.size(), ' '); };
  struct Case {
    const char* what;
    std::string text;
    bool failed;
  };
  const Case cases[] = {
      {"300,000 bytes", padded(300'000), false},
      {"300,001 bytes", padded(300'001), true},
      {"4097 members", one_more, true},
      {"an array", "[]", true},
      {"not JSON", "{", true},
      {"a text value", "{\"" + sc_nonce(1) + "\":\"1\"}", true},
      {"a role that is no name", "{\"" + sc_nonce(1) + "\":[1,\"Owner!\"]}", true},
      {"a role without its time", "{\"" + sc_nonce(1) + "\":[\"owner\"]}", true},
  };
  for (const Case& c : cases) {
    write_replay(c.text);
    set_test_clock_ms(kScNow * 1000);
    ServerState state = build_server_state();
    clear_test_clock();
    // Nonce 9000 is in none of the files, so the verdict cannot be a replay: busy shows that 4096
    // entries were loaded, storage that the file was rejected.
    const SealVerdict v = admit_sealed_request(state, sc_req("/api/admin/orders", kScNow, sc_nonce(9000)),
                                               kScNow);
    if (c.failed) {
      EXPECT_EQ(v, kSealStorage) << c.what;
      EXPECT_EQ(replay_text(), c.text) << c.what;
    } else {
      // A sound full file: the cache is full, so a new nonce is refused busy.
      EXPECT_EQ(v, kSealBusy) << c.what;
    }
  }
}

}  // namespace
}  // namespace qs::shop_server
