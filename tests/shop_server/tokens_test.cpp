// The connection tokens file and the server state built from the data home.
#include "shop_server/tokens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "shop_server/server_state.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/captured_log.h"
#include "support/failing_opens.h"
#include "support/file_text.h"
#include "support/order_views.h"
#include "support/read_outcomes.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::shop_server {
namespace {

// Covers the life of tokens.json and the server state built from it: which files are accepted,
// when a fresh set takes over, and how rotation, logout and renewal change file and memory
// together. A typical test writes a file, builds a state, runs a command, then compares the file
// with the state's handles. The fixture stops the clock at second 1,700,000,000, so expiry limits
// can be tested to the second. Other tests swap the registered state under a reading thread and
// load the seal replay file.
class TokensFile : public ::testing::Test {
 protected:
  void SetUp() override { set_test_clock_ms(1'700'000'000'000); }
  void TearDown() override { clear_test_clock(); }
  void write(const std::string& text) {
    std::ofstream(home_.path() / "tokens.json") << text;
  }
  // A missing or unparsable file gives a null Json, so a test fails on its comparison of a field
  // and not inside this helper.
  Json read_back() {
    const std::optional<std::string> f = file_bytes(home_.path() / "tokens.json");
    return f.has_value() ? json_parse(*f).value_or(Json()) : Json();
  }
  test::TempDir home_{"qs-tokens"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
};

// 32 characters is the shortest token a file may hold; k31 is one short of it.
const std::string k32(32, 'a');
const std::string k31(31, 'a');

TEST_F(TokensFile, AcceptanceRules) {
  // The expiry has to be a JSON integer later than the clock: 1700000001 passes, while 1700000000,
  // the current second, does not. 1700000001.0 and 1.8e9 lie in the future too, yet are refused
  // for being written as floats. One short or missing token makes the whole file unusable.
  struct Case {
    const char* what;
    std::string text;
    bool usable;
  } cases[] = {
      {"valid", R"({"owner":")" + k32 + R"(","expires_at":1700000001,"staff":")" + k32 + R"(","scanner":")" + k32 + "\"}", true},
      {"expiry as a float", R"({"owner":")" + k32 + R"(","expires_at":1700000001.0,"staff":")" + k32 + R"(","scanner":")" + k32 + "\"}", false},
      {"expiry in exponent form", R"({"owner":")" + k32 + R"(","expires_at":1.8e9,"staff":")" + k32 + R"(","scanner":")" + k32 + "\"}", false},
      {"expiry -1", R"({"owner":")" + k32 + R"(","expires_at":-1,"staff":")" + k32 + R"(","scanner":")" + k32 + "\"}", false},
      {"expiry now", R"({"owner":")" + k32 + R"(","expires_at":1700000000,"staff":")" + k32 + R"(","scanner":")" + k32 + "\"}", false},
      {"31-byte staff token", R"({"owner":")" + k32 + R"(","expires_at":1700000001,"staff":")" + k31 + R"(","scanner":")" + k32 + "\"}", false},
      {"no scanner", R"({"owner":")" + k32 + R"(","expires_at":1700000001,"staff":")" + k32 + "\"}", false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(load_tokens_file().has_value(), c.usable) << c.what;
  }
}

TEST_F(TokensFile, BuildMakesAFreshSetWhenTheFileIsUnusableAndKeepsAUsableOne) {
  // Only the expiry is wrong here, one second in the past, so it alone forces the fresh set.
  write(R"({"owner":")" + k32 + R"(","expires_at":1699999999,"staff":")" + k32 + R"(","scanner":")" + k32 + "\"}");
  ServerState s = build_server_state();
  const std::string owner = s.owner_token->get();
  EXPECT_EQ(owner.size(), 64u);
  EXPECT_EQ(owner.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto roles = s.role_tokens->get();
  // The owner's token is kept apart from the role map, which holds just staff and scanner.
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles["staff"].size(), 64u);
  EXPECT_NE(roles["staff"], roles["scanner"]);
  // A fresh set lasts 2,592,000 seconds, which is 30 days, so it ends at 1,702,592,000.
  EXPECT_EQ(s.expires_at->get(), 1'700'000'000 + 2'592'000);
  Json file = read_back();
  EXPECT_EQ(file["owner"], owner);
  // Sorted keys would put "expires_at" first, so this shows that the file keeps the order its
  // fields were written in.
  EXPECT_EQ(file.begin().key(), "owner");
  struct stat st {};
  ASSERT_EQ(::stat((home_.path() / "tokens.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_TRUE(s.remote_admin->get() == false);
  EXPECT_EQ(orders::order_book(s).tickets().next, 1u);

  // The same file at the next start is kept as it is.
  ServerState again = build_server_state();
  EXPECT_EQ(again.owner_token->get(), owner);
  EXPECT_EQ(again.role_tokens->get(), roles);
}

// A file that is there but refused is kept aside, as it was, before the
// fresh set takes its name; a missing one leaves nothing aside.
TEST_F(TokensFile, ARefusedFileIsSetAsideBeforeTheFreshSetIsSaved) {
  // The expired and short texts each break a single rule: the short one has a future expiry and
  // only its staff token is too short. A nullopt text means that no file is written.
  const struct {
    const char* what;
    std::optional<std::string> text;
  } cases[] = {
      {"damaged", std::string(R"({"owner":")" + k32)},
      {"expired",
       R"({"owner":")" + k32 + R"(","expires_at":1699999999,"staff":")" + k32 + R"(","scanner":")" + k32 + "\"}"},
      {"short",
       R"({"owner":")" + k32 + R"(","expires_at":1800000000,"staff":")" + k31 + R"(","scanner":")" + k32 + "\"}"},
      {"missing", std::nullopt},
  };
  const fs::path aside = home_.path() / "tokens.json.bad";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The round before leaves a good tokens.json and maybe a set-aside copy. Without removing
    // both, the "missing" case would find them.
    fs::remove(home_.path() / "tokens.json");
    fs::remove(aside);
    if (c.text) write(*c.text);
    ServerState s = build_server_state();
    // The fresh set has to be on disk as well as in memory, or the next start would make yet
    // another.
    EXPECT_EQ(read_back()["owner"], s.owner_token->get());
    EXPECT_EQ(s.owner_token->get().size(), 64u);
    if (!c.text) {
      EXPECT_FALSE(fs::exists(aside));
      continue;
    }
    // The copy is compared as raw text because a damaged file could not be parsed.
    const std::optional<std::string> kept = file_bytes(aside);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ((*kept), *c.text);
  }
}

// A tokens file that cannot be opened at start (no descriptor free) is
// never written over, so the phones keep their pairing: the run answers
// with fresh tokens in memory until the file is read again, then with its.
TEST_F(TokensFile, AFileThatCannotBeOpenedAtStartIsReadAgainAndNeverWrittenOver) {
  // Each token repeats a letter of its own, so a mix-up between owner, staff and scanner would
  // show.
  const std::string owner(64, 'b'), staff(64, 'c'), scanner(64, 'd');
  const std::string kept =
      R"({"owner":")" + owner + R"(","expires_at":1800000000,"staff":")" + staff + R"(","scanner":")" + scanner + "\"}";
  write(kept);
  // An optional lets the state be built while opens fail and still be used after that block ends.
  std::optional<ServerState> s;
  {
    test::FailingOpens full({"tokens.json"});
    s.emplace(build_server_state());
    // Proves that the build really ran into the failing open; without it the test could pass on a
    // normal read.
    EXPECT_GT(full.failed(), 0);
    EXPECT_EQ(s->owner_token->get().size(), 64u);
    EXPECT_NE(s->owner_token->get(), owner);
    EXPECT_TRUE(tokens_unexpired(*s));
  }
  // Reads the raw bytes and not the parsed JSON, so that even a rewrite with the same values but
  // other spacing would show.
  const auto on_disk = [&] {
    std::ifstream in(home_.path() / "tokens.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(on_disk(), kept);
  // The moment of the second read is not fixed, so the test polls for up to ten seconds.
  EXPECT_TRUE(test::eventually([&] { return s->owner_token->get() == owner; }, std::chrono::seconds(10)));
  EXPECT_EQ(s->role_tokens->get(), (std::map<std::string, std::string>{{"staff", staff}, {"scanner", scanner}}));
  EXPECT_EQ(s->expires_at->get(), 1'800'000'000);
  // Taking over the file's tokens must not save them again.
  EXPECT_EQ(on_disk(), kept);
}

TEST_F(TokensFile, RotateAndLogoutChangeFileThenMemory) {
  ServerState s = build_server_state();
  const std::string owner = s.owner_token->get();
  const auto roles = s.role_tokens->get();
  // The owner's token cannot be rotated as a role, and role names are matched with their case.
  for (const char* bad : {"owner", "Staff", ""})
    EXPECT_EQ(rotate_role_token(s, bad).message(), "이 역할은 새로 만들 수 없습니다.") << bad;
  // The clock moves on 500 seconds so that a renewed expiry can be told from the old one: rotating
  // a single role moves the shared expiry to 1,702,592,500.
  set_test_clock_ms(1'700'000'500'000);
  ASSERT_TRUE(rotate_role_token(s, "scanner").ok());
  EXPECT_EQ(s.owner_token->get(), owner);
  EXPECT_EQ(s.role_tokens->get().at("staff"), roles.at("staff"));
  EXPECT_NE(s.role_tokens->get().at("scanner"), roles.at("scanner"));
  EXPECT_EQ(s.expires_at->get(), 1'700'000'500 + 2'592'000);

  auto first = logout_all_phones(s);
  ASSERT_TRUE(first.ok());
  const std::string after_first = s.owner_token->get();
  ASSERT_TRUE(logout_all_phones(s).ok());
  // A second logout makes new tokens again, even right after the first.
  EXPECT_NE(s.owner_token->get(), after_first);
  EXPECT_EQ(read_back()["owner"], s.owner_token->get());
  EXPECT_EQ(write_record(*first), R"({"done":true,"message":"모든 폰이 끊겼습니다. 잃어버린 폰의 주소는 이제 열리지 않습니다.","next":"직원 폰과 사장 폰에 새 QR을 다시 찍어 주세요."})");
}

// Rotating a role or logging every phone out writes the file over only
// where it reads or is missing: one there but unreadable holds the tokens
// the phones are paired with, so the command fails with its save-failure
// text, says why in the log, and changes neither the file nor memory.
TEST_F(TokensFile, ADeskCommandNeverWritesOverAFileItCannotRead) {
  const std::string rotate_refused =
      "새 연결 열쇠를 저장하지 못해 기존 연결을 바꾸지 않았습니다. 저장소를 확인한 뒤 다시 끊어 주세요.";
  const std::string logout_refused =
      "새 연결 열쇠를 저장하지 못해 로그아웃을 완료하지 않았습니다. 저장소를 확인한 뒤 다시 끊어 주세요.";
  for (const test::ReadOutcome outcome : test::kReadOutcomes) {
    SCOPED_TRACE(test::read_outcome_name(outcome));
    // The state is built before the read outcome is arranged, so the start goes normally and only
    // the two commands meet it.
    ServerState s = build_server_state();
    const std::string owner = s.owner_token->get();
    const auto roles = s.role_tokens->get();
    test::CapturedLog log;
    test::RecordRead read(home_.path() / "tokens.json", outcome);
    const Status rotated = rotate_role_token(s, "staff");
    // Both commands run before the outcome is let go, so both face the same file.
    const auto logged_out = logout_all_phones(s);
    // read_back opens the same file, so this has to come first.
    read.let_go();
    if (!test::unreadable(outcome)) {
      // Where the file reads or is missing, both commands must save, and memory must match what
      // they saved.
      EXPECT_TRUE(rotated.ok()) << rotated.message();
      EXPECT_TRUE(logged_out.ok()) << logged_out.message();
      EXPECT_EQ(read_back()["owner"], s.owner_token->get());
      continue;
    }
    EXPECT_TRUE(read.left_as_it_was());
    EXPECT_EQ(rotated.message(), rotate_refused);
    EXPECT_EQ(logged_out.message(), logout_refused);
    // Memory has to stay with the old tokens too: new ones that were not saved would cut off the
    // paired phones until the next start.
    EXPECT_EQ(s.owner_token->get(), owner);
    EXPECT_EQ(s.role_tokens->get(), roles);
    EXPECT_NE(log.text().find("tokens.json 을 읽지 못해 그 위에 저장하지 않았습니다"), std::string::npos) << log.text();
    std::error_code ec;
    // remove_all also takes away a folder at that path, and the error code keeps a failure from
    // throwing. The next round then starts without a file.
    std::filesystem::remove_all(home_.path() / "tokens.json", ec);
  }
}

// A role rotated while the start's tokens are not read yet starts from the
// file's once it reads: the owner's phone stays paired.
TEST_F(TokensFile, ARotationBeforeTheStartsTokensWereReadKeepsTheFilesOthers) {
  const std::string owner(64, 'b'), staff(64, 'c'), scanner(64, 'd');
  write(R"({"owner":")" + owner + R"(","expires_at":1800000000,"staff":")" + staff + R"(","scanner":")" + scanner +
        "\"}");
  std::optional<ServerState> s;
  {
    test::FailingOpens full({"tokens.json"});
    s.emplace(build_server_state());
    // The state holds only stopgap tokens at this point, so saving a rotation would replace the
    // owner and staff tokens in the file with them.
    EXPECT_EQ(rotate_role_token(*s, "scanner").message(),
              "새 연결 열쇠를 저장하지 못해 기존 연결을 바꾸지 않았습니다. 저장소를 확인한 뒤 다시 끊어 주세요.");
  }
  // There is no wait before this call: the rotation has to start from the file's tokens whether or
  // not they were taken over earlier.
  ASSERT_TRUE(rotate_role_token(*s, "scanner").ok());
  EXPECT_EQ(read_back()["owner"], owner);
  EXPECT_EQ(read_back()["staff"], staff);
  // Only the rotated role gets a new token; the other two come from the file.
  EXPECT_NE(read_back()["scanner"], scanner);
  EXPECT_EQ(s->owner_token->get(), owner);
  EXPECT_EQ(s->role_tokens->get().at("staff"), staff);
}

TEST_F(TokensFile, AReadOnlyFolderKeepsTheOldTokens) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // Built while the folder is still writable, so there is a saved set that the failed commands
  // could harm.
  ServerState s = build_server_state();
  const std::string owner = s.owner_token->get();
  const auto roles = s.role_tokens->get();
  ::chmod(home_.path().c_str(), 0500);
  // Both results are held until the folder is writable again; no check runs in between that could
  // return early.
  auto logout = logout_all_phones(s);
  auto rotate = rotate_role_token(s, "staff");
  ::chmod(home_.path().c_str(), 0700);
  EXPECT_EQ(logout.message(),
            "새 연결 열쇠를 저장하지 못해 로그아웃을 완료하지 않았습니다. 저장소를 확인한 뒤 다시 끊어 주세요.");
  EXPECT_EQ(rotate.message(),
            "새 연결 열쇠를 저장하지 못해 기존 연결을 바꾸지 않았습니다. 저장소를 확인한 뒤 다시 끊어 주세요.");
  // The file is saved before memory changes, so a failed save leaves the old tokens working.
  EXPECT_EQ(s.owner_token->get(), owner);
  EXPECT_EQ(s.role_tokens->get(), roles);
}

TEST_F(TokensFile, RenewalOnlyWhenExpired) {
  ServerState s = build_server_state();
  const std::string owner = s.owner_token->get();
  auto kept = renew_tokens_if_expired(s);
  ASSERT_TRUE(kept.ok());
  // A false value is success with nothing to do, which is different from a failure.
  EXPECT_FALSE(*kept);
  EXPECT_EQ(s.owner_token->get(), owner);
  // The clock lands exactly on the expiry, 1,702,592,000, which already counts as expired. The sum
  // still fits an int; the 1000LL makes the product 64-bit, where an int would overflow.
  set_test_clock_ms((1'700'000'000 + 2'592'000) * 1000LL);
  auto renewed = renew_tokens_if_expired(s);
  ASSERT_TRUE(renewed.ok());
  EXPECT_TRUE(*renewed);
  EXPECT_NE(s.owner_token->get(), owner);
  EXPECT_TRUE(tokens_unexpired(s));
}

TEST_F(TokensFile, RemoteAccessSwitchIsMemoryOnly) {
  ServerState s = build_server_state();
  EXPECT_FALSE(remote_admin_get(s));
  Json on = qs::test::answer_json(remote_admin_set(s, true));
  EXPECT_TRUE(remote_admin_get(s));
  EXPECT_EQ(on["on"], true);
  // A state built anew from the same data home starts with the switch off, so a restart closes
  // outside access again.
  EXPECT_FALSE(remote_admin_get(build_server_state()));
  EXPECT_EQ(remote_admin_set(s, false).note,
            "바깥 주소로는 손님 화면만 열립니다. 계산대와 직원 화면은 가게 안에서만 열립니다.");
}

// A state registered while a command works on the one it took keeps that
// one whole: its handles stay what they were, and a reader on another
// thread never sees a member mid-replacement.
TEST(RegisteredServerState, ReplacingItLeavesTheStateInHandWhole) {
  ServerState first = empty_server_state();
  first.owner_token->set("first");
  set_server_state_for_tests(first);
  // Taken before the replacement, this reference has to stay valid and keep showing the first
  // state afterwards.
  const ServerState& held = server_state();
  ServerState second = empty_server_state();
  second.owner_token->set("second");
  register_server_state(second);
  EXPECT_EQ(held.owner_token->get(), "first");
  EXPECT_EQ(server_state().owner_token->get(), "second");

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const std::string token = server_state().owner_token->get();
      // Either token is fine, as the swap can fall on either side of the read; any other value
      // would mean a half-replaced state. A failed ASSERT only returns from this lambda and so
      // ends the reader.
      ASSERT_TRUE(token == "first" || token == "second") << token;
    }
  });
  // Even rounds register the second state and odd rounds the first, so the reader races with 2,000
  // replacements.
  for (int i = 0; i < 2000; ++i) register_server_state(i % 2 ? first : second);
  // Has to be set before the join, since the reader loops until it sees it.
  done = true;
  reader.join();
  // The registered state is shared by the whole process, so an empty one is put back for the tests
  // that follow.
  set_server_state_for_tests(empty_server_state());
}

TEST_F(TokensFile, SealReplayFileRules) {
  // The replay cache is filled while a state is built, so each text gets a file and a state of its
  // own.
  auto replay_with = [&](const std::string& text) {
    std::ofstream(home_.path() / "shop-seal-replay.json") << text;
    return build_server_state().seal_replay->get();
  };
  const std::string id_a(32, 'a'), id_b(32, 'b');
  // An entry 601 seconds old is dropped and one exactly 600 seconds old is kept.
  auto kept = replay_with("{\"" + id_a + "\":" + std::to_string(1'700'000'000 - 601) + ",\"" + id_b +
                          "\":" + std::to_string(1'700'000'000 - 600) + "}");
  EXPECT_EQ(kept, (SealReplayCache{{id_b, {1'700'000'000 - 600, ""}}}));
  // A file that breaks the rules gives this single marker and not an empty cache, so the two can
  // be told apart. Its time is the largest possible, so it cannot count as old.
  const SealReplayCache storage_error{{"storage-error", {INT64_MAX, ""}}};
  // An empty file counts as broken, not as an empty cache.
  EXPECT_EQ(replay_with(""), storage_error);
  EXPECT_EQ(replay_with("{\"" + std::string(32, 'A') + "\":1}"), storage_error);
  EXPECT_EQ(replay_with(std::string(300'001, ' ')), storage_error);
  std::string many = "{";
  // 4,097 current entries with different ids are one batch too many. They come to about 188,000
  // bytes, well below the 300,001 tried above, so it is their number that is refused.
  for (int i = 0; i < 4097; ++i) {
    char id[40];
    // %032x pads the counter to 32 lowercase hex digits, the form an id must have; the buffer has
    // room for the closing zero.
    snprintf(id, sizeof id, "%032x", i);
    many += (i ? ",\"" : "\"") + std::string(id) + "\":1700000000";
  }
  EXPECT_EQ(replay_with(many + "}"), storage_error);
}

}  // namespace
}  // namespace qs::shop_server
