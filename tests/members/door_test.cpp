/*
 * Exercises door opening from the inside out: Digest answers as plain functions, then the door and
 * log files in a data home, then HTTP exchanges with a relay double, and last the openings and
 * commands that join all of these. A relay test first sets the double, which also resets it, then
 * runs the client and often reads back the requests the double recorded. The double is static and
 * serves a whole suite, while the relay time limit is a global setting that the fixture puts back
 * around each test. Messages and record keys are compared exactly, so a changed wording or key
 * order fails here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/record_write.h"
#include "base/text.h"
#include "members/door_files.h"
#include "members/door_openings.h"
#include "members/door_relay.h"
#include "members/member_cleanup.h"
#include "members/members_commands.h"
#include "net/digest_challenge.h"
#include "support/data_home_test.h"
#include "support/digest_param.h"
#include "support/failing_opens.h"
#include "support/sim_node.h"

namespace qs::members {
namespace {

using qs::test::digest_param;
using qs::test::json_keys;
using qs::test::parse;

// ---------------------------------------------------------------- Digest

TEST(DoorDigest, PublishedSha256ExampleAndHeaderForm) {
  // The SHA-256 example of RFC 7616 (section 3.9.1).
  const std::string challenge =
      R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, )"
      R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")";
  // The cnonce is an argument, so the whole header is fixed and can be compared as one string. The
  // challenge offers "auth, auth-int" and the answer takes auth; algorithm, qop and nc go out
  // without quotes.
  const auto header = digest_authorization(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html",
                                           "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
  ASSERT_TRUE(header);
  EXPECT_EQ(*header,
            R"(Digest username="Mufasa", realm="http-auth@example.org", )"
            R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", uri="/dir/index.html", algorithm=SHA-256, )"
            R"(qop=auth, nc=00000001, cnonce="f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", )"
            R"(response="753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", )"
            R"(opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // What counts is that realm and nonce are present, not what they hold. A missing nonce gives no
  // answer, while "realm=,nonce=" is answered with both values empty, even without the word Digest
  // in front.
  EXPECT_FALSE(digest_authorization(R"(Digest realm="x")", "u", "p", "GET", "/", "c"));
  EXPECT_FALSE(digest_authorization("", "u", "p", "GET", "/", "c"));
  EXPECT_TRUE(digest_authorization("realm=,nonce=", "u", "p", "GET", "/", "c"));
}

TEST(DoorDigest, ParameterReading) {
  struct Case {
    const char* challenge;
    const char* name;
    std::optional<std::string> want;
  };
  // The row with cnonce guards against a plain text search, which would find "nonce=" inside
  // "cnonce=" and return "c". An empty quoted value is "", which must stay distinct from a missing
  // parameter, and the last row ends without a comma.
  const std::vector<Case> cases = {
      {R"(Digest realm="dev-1", nonce="abc")", "nonce", "abc"},
      {"Digest realm=x, nonce=123", "nonce", "123"},
      {"Digest realm=x, nonce=123", "realm", "x"},
      {R"(Digest realm="", nonce="n")", "realm", ""},
      {R"(Digest realm="r")", "nonce", std::nullopt},
      {R"(Digest cnonce="c", nonce="n")", "nonce", "n"},
      {R"(Digest NONCE="n")", "nonce", "n"},
      {"Digest nonce=tail", "nonce", "tail"},
  };
  for (const Case& c : cases) EXPECT_EQ(digest_param(c.challenge, c.name), c.want) << c.challenge;
}

// RFC 7616's own example offers SHA-256 and MD5 with an opaque value: the
// answer takes SHA-256 where offered, MD5 where that is all, returns the
// opaque value, and reads the realm with its escapes.
TEST(DoorDigest, AlgorithmOfferedAndOpaqueReturned) {
  const std::string nonce = R"(nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v")";
  const std::string opaque = R"(opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")";
  const std::string sha =
      R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, )" + nonce + ", " + opaque;
  const std::string md5 =
      R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=MD5, )" + nonce + ", " + opaque;
  const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  auto answer = [&](const std::string& challenge) {
    return digest_authorization(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html", cnonce)
        .value_or("none");
  };
  const std::string sha_response = R"(response="753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1")";
  const std::string md5_response = R"(response="8ca523f5e9506fed4657c9700eebdbec")";
  // Both orders are tried, so the choice of SHA-256 cannot rest on which challenge comes first.
  for (const std::string& offered : {md5 + ", " + sha, sha + ", " + md5}) {
    EXPECT_NE(answer(offered).find("algorithm=SHA-256"), std::string::npos) << offered;
    EXPECT_NE(answer(offered).find(sha_response + ", " + opaque), std::string::npos) << offered;
  }
  EXPECT_EQ(answer(md5), R"(Digest username="Mufasa", realm="http-auth@example.org", )" + nonce +
                             R"(, uri="/dir/index.html", algorithm=MD5, qop=auth, nc=00000001, cnonce=")" + cnonce +
                             "\", " + md5_response + ", " + opaque);
  // No algorithm named is MD5; names and the algorithm's value in any case.
  std::string bare = md5;
  // 15 is the length of "algorithm=MD5, " with its comma and space, so the parameter goes whole
  // and the list around it stays well formed.
  bare.erase(bare.find("algorithm=MD5, "), 15);
  EXPECT_NE(answer(bare).find(md5_response), std::string::npos);
  std::string shouted = sha;
  // Only the names and the algorithm's value are put in capitals. The realm and nonce values go
  // into the hash, so their case has to stay as it is for the response to match the one above.
  for (const char* from : {"realm=", "algorithm=SHA-256", "nonce=", "opaque="}) {
    const size_t at = shouted.find(from);
    for (size_t i = at; i < at + std::string_view(from).size(); ++i)
      shouted[i] = static_cast<char>(std::toupper(shouted[i]));
  }
  EXPECT_NE(answer(shouted).find(sha_response + ", " + opaque), std::string::npos) << shouted;
  // An algorithm we do not speak is no challenge to answer.
  EXPECT_EQ(answer(R"(Digest realm="r", nonce="n", algorithm=SHA-512-256)"), "none");
  // A realm with a quote and a backslash is hashed unescaped and sent back escaped.
  const auto escaped =
      digest_authorization(R"(Digest realm="a \"b\" \\c", nonce="n", algorithm=SHA-256)", "u", "p", "GET", "/", "c");
  ASSERT_TRUE(escaped);
  EXPECT_NE(escaped->find(R"(realm="a \"b\" \\c")"), std::string::npos) << *escaped;
  // The expected response is built by hand: the first hash covers u, the unescaped realm and p,
  // the second covers "GET:/", and the last joins them with n, 00000001, c and auth. The challenge
  // names no qop, yet the answer uses the auth form.
  const std::string ha1 = sha256_hex(R"(u:a "b" \c:p)"), ha2 = sha256_hex("GET:/");
  EXPECT_NE(escaped->find("response=\"" + sha256_hex(ha1 + ":n:00000001:c:auth:" + ha2) + "\""), std::string::npos);
}

// ---------------------------------------------------------------- files

class DoorFiles : public qs::test::DataHomeTest {
 protected:
  // Builds a record as it lies in the file, with the password put in untouched. Tests can so plant
  // a plain or an unreadable password, which door_save would not write.
  static Json door(const std::string& id, const std::string& password) {
    return Json{{"id", id}, {"name", "정문"}, {"ip", "10.0.0.9"}, {"gen", 2}, {"channel", 0},
                {"seconds", 5}, {"user", "admin"}, {"password", password}};
  }
  // Reads the file anew on each call, so the checks see what was written to disk and not a value
  // held in memory.
  Json stored() const { return parse(content("doors.json"))["doors"]; }
};

TEST_F(DoorFiles, SaveChecksInOrderAndWritesNothingOnRefusal) {
  struct Case {
    const char* ip;
    uint32_t seconds;
    uint8_t gen;
    const char* want;
  };
  // Each row keeps the faults that are checked later, which pins the order: address, zero seconds,
  // too many seconds, generation. The first row breaks three rules and gets only the address
  // message. 31 seconds is refused, while 30 passes on to the generation check, so 30 is still
  // allowed.
  const std::vector<Case> cases = {
      {" \t", 0, 3, "셸리 주소가 필요합니다. 셸리 앱에서 IP를 확인하세요."},
      {"10.0.0.9", 0, 3, "열려 있을 시간이 0초면 문이 안 열립니다."},
      {"10.0.0.9", 31, 3, "30초까지만 됩니다. 그보다 길면 문이 아니라 열린 출입구입니다."},
      {"10.0.0.9", 30, 3, "셸리 세대는 1 또는 2입니다."},
      {"10.0.0.9", 1, 0, "셸리 세대는 1 또는 2입니다."},
  };
  for (const Case& c : cases) {
    auto saved = door_save({"d1", "문", c.ip, c.gen, 0, c.seconds, "", "pw"});
    ASSERT_FALSE(saved) << c.want;
    EXPECT_EQ(saved.message(), c.want);
  }
  EXPECT_FALSE(exists("doors.json"));
}

TEST_F(DoorFiles, SavedRecordIsTrimmedSealedAndOwnerOnly) {
  // The blank user name becomes "admin" after trimming, while " bob " becomes "bob". The password
  // keeps its spaces, since they may be part of it, and an empty one is stored empty instead of
  // sealed.
  ASSERT_TRUE(door_save({"d1", "  정문 ", " 10.0.0.9:8080 ", 2, 1, 30, "  ", " s3cret pw "}));
  ASSERT_TRUE(door_save({"d2", "뒷문", "10.0.0.8", 1, 0, 5, " bob ", ""}));
  const std::string bytes = content("doors.json");
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path("doors.json").c_str(), &st), 0);
  // The mask drops the file type bits, so only the permissions are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Json doors = stored();
  ASSERT_EQ(doors.size(), 2u);
  EXPECT_EQ(json_keys(doors[0]),
            (std::vector<std::string>{"id", "name", "ip", "gen", "channel", "seconds", "user", "password"}));
  EXPECT_EQ(doors[0]["name"], "정문");
  EXPECT_EQ(doors[0]["ip"], "10.0.0.9:8080");
  EXPECT_EQ(doors[0]["user"], "admin");
  EXPECT_TRUE(doors[0]["password"].get<std::string>().starts_with(kSealedPasswordPrefix));
  EXPECT_EQ(doors[1]["user"], "bob");
  EXPECT_EQ(doors[1]["password"], "");
  // The password is not trimmed and opens to what was given.
  EXPECT_EQ(door_target(doors[0]).password, " s3cret pw ");

  const Json list = parse(write_record(door_list()));
  // The list has no password key at all. In its place, protected tells whether there is one and
  // warn carries a text when there is none.
  EXPECT_EQ(json_keys(list["doors"][0]), (std::vector<std::string>{"id", "name", "ip", "gen", "channel", "seconds",
                                                                     "user", "protected", "warn"}));
  EXPECT_EQ(list["doors"][0]["protected"], true);
  EXPECT_EQ(list["doors"][0]["warn"], "");
  EXPECT_EQ(list["doors"][1]["protected"], false);
  EXPECT_TRUE(list["doors"][1]["warn"].get<std::string>().starts_with("비밀번호가 없습니다 — "));

  // Saving the same id again replaces it at the end.
  ASSERT_TRUE(door_save({"d1", "정문", "10.0.0.7", 2, 0, 5, "", "x"}));
  EXPECT_EQ(stored()[0]["id"], "d2");
  EXPECT_EQ(stored()[1]["ip"], "10.0.0.7");
}

TEST_F(DoorFiles, LegacyPlainPasswordIsUsedThenSealedAndABrokenSealCountsAsNone) {
  // The file holds two records with the id "a", one sealed value that does not open, and a number
  // that is no record. Reading has to get past all of them, and a write must not drop what it does
  // not understand.
  put("doors.json", json_write(Json{{"doors", Json::array({door("a", "plain-pw"), door("a", "second"),
                                                            door("b", "sealed:v1:AAAA"), 7})}}));
  auto found = find_door("a");
  ASSERT_TRUE(found);
  EXPECT_EQ(door_target(*found).password, "plain-pw");  // the first of two records with one id
  EXPECT_EQ(door_target(*find_door("b")).password, "");
  // Ids are matched by case, so "A" does not find "a", and the failure carries the text for a
  // missing door.
  EXPECT_EQ(find_door("A").message(), kNoSuchDoor);

  // Removing an unknown id succeeds and still rewrites the file, and that rewrite is what seals
  // the old plain password. The door must open to the same password afterwards.
  ASSERT_TRUE(door_remove("nobody"));
  EXPECT_EQ(content("doors.json").find("plain-pw"), std::string::npos);
  EXPECT_EQ(door_target(*find_door("a")).password, "plain-pw");
  ASSERT_TRUE(door_remove("a"));
  const Json doors = stored();
  ASSERT_EQ(doors.size(), 2u);  // both "a" went; "b" and the stray 7 stay
  EXPECT_EQ(doors[1], 7);
  EXPECT_EQ(parse(write_record(door_list()))["doors"][1], 7);
}

TEST_F(DoorFiles, DamagedFilesReadEmptyAndAreSetAsideBeforeAWrite) {
  EXPECT_TRUE(door_list().doors.empty());
  EXPECT_TRUE(door_log().log.empty());
  // Three kinds of damage: text that is no JSON, doors that are not an array, and a top level that
  // is not an object. Each reads as an empty list and not as an error.
  for (const char* damaged : {"not json", R"({"doors":{}})", "[]"}) {
    put("doors.json", damaged);
    EXPECT_TRUE(door_list().doors.empty()) << damaged;
  }
  ASSERT_TRUE(door_save({"d1", "문", "10.0.0.9", 2, 0, 5, "", ""}));
  // The copy set aside holds "[]", the last of the three texts and so the one on disk when the
  // save came.
  EXPECT_EQ(content("doors.json.bad"), "[]");
  EXPECT_EQ(stored().size(), 1u);

  put("door-log.json", "{{{");
  // A damaged log does not stop an entry from being written: the new log starts with that entry
  // alone.
  append_door_log(Json{{"at", 1}});
  EXPECT_EQ(content("door-log.json"), R"({"log":[{"at":1}]})");
}

// Doors and their log that cannot be opened are not damaged: a save is
// refused with the system's reason, an entry of the log is dropped, and
// nothing is written over or moved aside.
TEST_F(DoorFiles, FilesThatCannotBeOpenedAreNeitherSetAsideNorReplaced) {
  ASSERT_TRUE(door_save({"d1", "문", "10.0.0.9", 2, 0, 5, "", ""}));
  append_door_log(Json{{"at", 1}});
  const auto before = files();
  {
    // Inside this block opening either file fails with EMFILE, a passing condition. Taking it for
    // damage would replace good records by an empty list plus the new door.
    qs::test::FailingOpens full({"doors.json", "door-log.json"});
    EXPECT_EQ(door_save({"d2", "뒷문", "10.0.0.8", 1, 0, 5, "", ""}).message(),
              "저장하지 못했습니다: " + os_error_text(EMFILE));
    EXPECT_EQ(door_remove("d1").message(), "저장하지 못했습니다: " + os_error_text(EMFILE));
    // The append reports nothing to its caller, so the unchanged files are the proof that the
    // entry was dropped.
    append_door_log(Json{{"at", 2}});
    EXPECT_EQ(files(), before);
  }
  // Once the files open again the same save goes through, and d1 is still there beside d2.
  ASSERT_TRUE(door_save({"d2", "뒷문", "10.0.0.8", 1, 0, 5, "", ""}));
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(DoorFiles, LogKeepsTheNewest2000AndConcurrentAppendsLoseNothing) {
  Json log = Json::array();
  for (int i = 0; i < 2500; ++i) log.push_back(Json{{"at", i}});
  put("door-log.json", json_write(Json{{"log", log}}));
  append_door_log(Json{{"at", 2500}});
  std::vector<Json> kept = door_log().log;
  ASSERT_EQ(kept.size(), kDoorLogCap);
  // 2500 entries, 0 to 2499, plus the new 2500 make 2501. The cap keeps the last 2000, so 501 is
  // the oldest left, and entries stay in order from old to new.
  EXPECT_EQ(kept.front()["at"], 501);
  EXPECT_EQ(kept.back()["at"], 2500);

  put("door-log.json", R"({"log":[]})");
  std::vector<std::thread> openers;
  // Four threads with ten appends each must leave 40 entries. If two appends started from the same
  // contents, the later write would lose the entry of the earlier one. The stamps t * 100 + i
  // differ between threads, for example 300 to 309 for the last.
  for (int t = 0; t < 4; ++t)
    openers.emplace_back([t] {
      for (int i = 0; i < 10; ++i) append_door_log(Json{{"at", t * 100 + i}});
    });
  for (auto& th : openers) th.join();
  EXPECT_EQ(door_log().log.size(), 40u);
}

TEST_F(DoorFiles, TheLogOfMembersNamesIsOwnerOnly) {
  // The log is planted readable for others, and the umask would let a new file be so too, so 0600
  // can only come from the append itself. The umask belongs to the whole process and is put back
  // after the append.
  const mode_t before = ::umask(022);
  put("door-log.json", R"({"log":[]})");
  ASSERT_EQ(::chmod(path("door-log.json").c_str(), 0644), 0);
  append_door_log(Json{{"at", 1}, {"asset", "SHOP/M#A1"}, {"door", "정문"}, {"name", "김회원"}, {"opened", true}});
  ::umask(before);
  struct stat st {};
  ASSERT_EQ(::stat(path("door-log.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(door_log().log.size(), 1u);
}

TEST_F(DoorFiles, CleanupBlanksRedactedMembersNamesInTheLog) {
  // The first pass was updated 315619200 before the time given to the cleanup (1893456000 -
  // 1577836800) and expired at 20200131. The second was updated at that very time and expires at
  // 20990101, so only the first may be redacted.
  put("passes.json", json_write(Json{{"passes", Json::array({Json{{"asset", "SHOP/M#OLD1"},
                                                                   {"name", "김옛날"},
                                                                   {"kind", "period"},
                                                                   {"expires", 20200131},
                                                                   {"issued", 1577836800},
                                                                   {"updated", 1577836800}},
                                                              Json{{"asset", "SHOP/M#NEW1"},
                                                                   {"name", "이지금"},
                                                                   {"kind", "period"},
                                                                   {"expires", 20990101},
                                                                   {"issued", 1893456000},
                                                                   {"updated", 1893456000}}})}}));
  append_door_log(Json{{"at", 1}, {"asset", "SHOP/M#OLD1"}, {"door", "정문"}, {"name", "김옛날"}, {"opened", true}});
  append_door_log(Json{{"at", 2}, {"asset", "SHOP/M#NEW1"}, {"door", "정문"}, {"name", "이지금"}, {"opened", true}});
  auto redacted = redact_stale_members(1893456000, 3);
  ASSERT_TRUE(redacted) << redacted.message();
  EXPECT_EQ(*redacted, 1u);
  const std::string log = content("door-log.json");
  EXPECT_EQ(log.find("김옛날"), std::string::npos);
  EXPECT_NE(log.find("이지금"), std::string::npos);
  // The log entry itself stays, with an empty name, so the record that the door was opened is
  // kept.
  EXPECT_EQ(door_log().log[0]["name"], "");
}

// ---------------------------------------------------------------- relay double

class DoorRelaySim {
 public:
  bool start() { return sim_.start("door-relay-sim"); }
  std::string ip() const { return "127.0.0.1:" + std::to_string(sim_.port()); }
  // The reset comes first and clears the recorded requests and the earlier scenario, so a test can
  // count requests from zero after each call. An ASSERT that fails here leaves only this helper,
  // not the test that called it.
  void set(const Json& setting) {
    ASSERT_EQ(test::http_request(sim_.port(), "POST", "/sim/reset", "{}").status, 200);
    ASSERT_EQ(test::http_request(sim_.port(), "POST", "/sim/set", setting.dump()).status, 200);
  }
  // The reply is ignored because teardown calls this after every test, whether or not the double
  // was holding a request.
  void release() { (void)test::http_request(sim_.port(), "POST", "/sim/release", "{}"); }
  Json requests() const { return parse(test::http_request(sim_.port(), "GET", "/sim/requests", "").body); }
  int port() const { return sim_.port(); }

 private:
  test::SimService sim_;
};

// Each suite derived from this one starts its own double and deletes it at the end. sim_ and
// started_ live in this base and are shared by those suites, so the teardown clears the pointer
// before the next suite sets it.
class RelaySuite : public qs::test::DataHomeTest {
 protected:
  static void SetUpTestSuite() {
    sim_ = new DoorRelaySim();
    started_ = sim_->start();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(started_);
    set_relay_time_limit_for_tests(std::chrono::milliseconds(3000));
  }
  // Some tests lower the limit to 300 or 400 ms. It is global, so without this step the shorter
  // limit would outlive the test that set it.
  void TearDown() override {
    sim_->release();
    set_relay_time_limit_for_tests(std::chrono::milliseconds(3000));
  }
  // A door on the double, stored as door_save writes it.
  void add_door(const std::string& id, uint8_t gen, const std::string& password, const std::string& name = "정문",
                uint32_t seconds = 5) {
    // The user name is left blank, so the stored door gets the default "admin", and the channel is
    // 0.
    ASSERT_TRUE(door_save({id, name, sim_->ip(), gen, 0, seconds, "", password}));
  }
  static inline DoorRelaySim* sim_ = nullptr;
  static inline bool started_ = false;
};

class DoorRelay : public RelaySuite {};

TEST_F(DoorRelay, ExchangesByGenerationAndScenario) {
  // user stands last with a default so that only the row about the user name has to give one.
  struct Case {
    const char* what;
    Json relay;      // the double's setting
    int gen;
    const char* password;
    std::string want;  // status and body, or the failure text
    size_t requests;
    std::string user = "admin";
  };
  const std::string unread = "셸리가 보낸 인증 요청을 읽지 못했습니다: ";
  // The request count tells where an exchange stopped. 1 is an open relay or a client that gave up
  // after the challenge, and 2 is a challenge followed by one try with credentials. A wrong
  // password also counts 2: the second 401 is returned as the answer and not tried again.
  const std::vector<Case> cases = {
      {"open relay", Json{{"gen", 2}}, 2, "", "200 {\"ison\":true}", 1},
      {"digest", Json{{"gen", 2}, {"password", "pw"}}, 2, "pw", "200 {\"ison\":true}", 2},
      {"unquoted challenge", Json{{"gen", 2}, {"password", "pw"}, {"scenario", "unquoted"}, {"realm", "x"},
                                  {"nonce", "123"}},
       2, "pw", "200 {\"ison\":true}", 2},
      {"wrong password", Json{{"gen", 2}, {"password", "pw"}}, 2, "nope", "401 unauthorized", 2},
      {"no password here", Json{{"gen", 2}, {"password", "pw"}}, 2, "", std::string(kRelayNeedsPassword), 1},
      {"no password gen 1", Json{{"gen", 1}, {"password", "pw"}}, 1, "", std::string(kRelayNeedsPassword), 1},
      {"no challenge", Json{{"gen", 2}, {"password", "pw"}, {"scenario", "no_challenge"}}, 2, "pw", unread, 1},
      {"garbled challenge", Json{{"gen", 2}, {"password", "pw"}, {"scenario", "garbled"}}, 2, "pw",
       unread + "Digest realm=\"dev-1\"", 1},
      {"basic", Json{{"gen", 1}, {"password", "pw"}}, 1, "pw", "200 {\"ison\":true}", 2},
      // A line break in the user name cannot add a header: the client
      // refuses the request and nothing more is sent.
      {"line break in the user name", Json{{"gen", 2}, {"password", "pw"}}, 2, "pw",
       "셸리에 닿지 못했습니다: invalid header", 1, "admin\r\nX-Door: open"},
  };
  for (const Case& c : cases) {
    sim_->set(c.relay);
    // The target is built directly and not read from a record, so the user name with the line
    // break reaches the client untouched.
    DoorTarget door{.ip = sim_->ip(), .first_generation = c.gen == 1, .user = c.user, .password = c.password};
    const std::string path = relay_status_path(door);
    auto answer = relay_request(path, "cn0nce", door);
    const std::string got = answer ? std::to_string(answer->status) + " " + answer->body : answer.message();
    EXPECT_EQ(got, c.want) << c.what;
    const Json log = sim_->requests();
    ASSERT_EQ(log.size(), c.requests) << c.what;
    // The first request never carries credentials, not even for the basic case with a password at
    // hand. They go out only after the relay has asked for them.
    EXPECT_TRUE(log[0]["authorization"].is_null()) << c.what;
  }
}

TEST_F(DoorRelay, DigestRequestCarriesTheGivenValuesAndPulsePathsCapSeconds) {
  sim_->set(Json{{"gen", 2}, {"password", "pw"}});
  // door_save would refuse 45 seconds, but a record on disk can still say so; the path below shows
  // it cut to 30. The record names neither a user nor a generation, which gives "admin" and the
  // path of generation 2.
  DoorTarget door = door_target(Json{{"ip", sim_->ip()}, {"seconds", 45}, {"channel", 3}, {"password", "pw"}});
  EXPECT_EQ(door.user, "admin");
  ASSERT_TRUE(relay_pulse(door, "my-cnonce"));
  const Json log = sim_->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["path"], "/rpc/Switch.Set?id=3&on=true&toggle_after=30");
  const std::string auth = log[1]["authorization"];
  // The uri has to repeat the path with its whole query string, because it is part of what the
  // response hashes.
  for (const char* part : {R"(username="admin")", R"(realm="dev-1")", R"(nonce="abc")", "nc=00000001",
                           R"(cnonce="my-cnonce")", R"(uri="/rpc/Switch.Set?id=3&on=true&toggle_after=30")"})
    EXPECT_NE(auth.find(part), std::string::npos) << part;

  sim_->set(Json{{"gen", 1}});
  ASSERT_TRUE(relay_pulse(door_target(Json{{"ip", sim_->ip()}, {"gen", 1}}), "c"));
  // Values of no use fall back to the defaults: -2 seconds becomes 5, and the channel given as the
  // text "1" becomes 0. The path is the same as for the record without these fields.
  ASSERT_TRUE(relay_pulse(door_target(Json{{"ip", sim_->ip()}, {"gen", 1}, {"seconds", -2}, {"channel", "1"}}), "c"));
  const Json first = sim_->requests();
  EXPECT_EQ(first[0]["path"], "/relay/0?turn=on&timer=5");
  EXPECT_EQ(first[1]["path"], "/relay/0?turn=on&timer=5");
}

TEST_F(DoorRelay, RefusalsAndProbeBodiesAreCutByCharacters) {
  sim_->set(Json{{"gen", 2}, {"scenario", "status500"}});
  const Status refused = relay_pulse(door_target(Json{{"ip", sim_->ip()}}), "c");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "셸리가 500 로 거절했습니다: " + std::string(120, 'x'));
  std::string hangul;
  for (int i = 0; i < 1000; ++i) hangul += "가";
  sim_->set(Json{{"gen", 2}, {"scenario", "status500"}, {"error_body", hangul}});
  // The cut counts characters, not bytes: 120 characters of three bytes each are 360 bytes. A cut
  // at 120 bytes would leave only 40 characters here, and at other lengths could split one.
  EXPECT_EQ(relay_pulse(door_target(Json{{"ip", sim_->ip()}}), "c").message(),
            "셸리가 500 로 거절했습니다: " + std::string(utf8_prefix(hangul, 120)));
  EXPECT_EQ(utf8_prefix(hangul, 120).size(), 360u);

  std::string korean;
  for (int i = 0; i < 500; ++i) korean += "문";
  sim_->set(Json{{"gen", 2}, {"body", korean}});
  // The door is stored without a password, so the probe reports protected as false. The relay's
  // body is 500 characters long and comes back cut at 400, a wider limit than the 120 of a
  // refusal.
  add_door("d", 2, "");
  auto probe = door_probe("d", "c");
  ASSERT_TRUE(probe);
  EXPECT_EQ(write_record(*probe),
            json_write(Json{{"ok", true}, {"protected", false}, {"message", "셸리와 연결됐습니다."},
                            {"raw", std::string(utf8_prefix(korean, 400))}}));
  sim_->set(Json{{"gen", 2}, {"body", korean}, {"scenario", "status500"}});
  // A relay that answers with an error does not make the probe itself fail: the call succeeds with
  // ok false. This shape has no protected key.
  EXPECT_EQ(write_record(*door_probe("d", "c")),
            json_write(Json{{"ok", false}, {"message", "셸리가 500 로 답했습니다."}, {"raw", std::string(400, 'x')}}));
  sim_->set(Json{{"gen", 2}, {"password", "pw"}});
  // relay_request hands a 401 back as an answer, but a pulse turns it into a failure, since the
  // door did not open.
  const Status cut = relay_pulse(door_target(Json{{"ip", sim_->ip()}, {"password", "bad"}}), "c");
  EXPECT_EQ(cut.message(), "셸리가 401 로 거절했습니다: unauthorized");
}

TEST_F(DoorRelay, UnreachableAndSilentRelaysAnswerWithinTheLimit) {
  // An empty record gives an empty address. The message must still name a reason after the fixed
  // prefix, which the size check makes sure of.
  const Status empty_ip = relay_pulse(door_target(Json::object()), "c");
  ASSERT_FALSE(empty_ip);
  EXPECT_TRUE(empty_ip.message().starts_with("셸리에 닿지 못했습니다: ")) << empty_ip.message();
  EXPECT_GT(empty_ip.message().size(), std::string("셸리에 닿지 못했습니다: ").size());

  // The bound of 2000 ms below leaves a slow machine room over the 400 ms limit, yet stays under
  // the usual 3000 ms, so a client that ignored the new limit would fail.
  set_relay_time_limit_for_tests(std::chrono::milliseconds(400));
  sim_->set(Json{{"gen", 2}, {"scenario", "silent"}});
  add_door("d", 2, "");
  const auto began = std::chrono::steady_clock::now();
  auto probe = door_probe("d", "c");
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->ok);
  EXPECT_TRUE(probe->message.starts_with("셸리에 닿지 못했습니다: ")) << probe->message;
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

// ---------------------------------------------------------------- openings

class DoorOpenings : public RelaySuite {
 protected:
  // Writes passes.json whole with a single pass, which replaces any pass put there before. Note
  // the order of the arguments: used comes before total.
  void put_member(const std::string& asset, const std::string& kind, int used, int total) {
    put("passes.json", json_write(Json{{"passes", Json::array({Json{{"asset", asset},
                                                                     {"name", "김회원"},
                                                                     {"kind", kind},
                                                                     {"expires", 20991231},
                                                                     {"visits_total", total},
                                                                     {"visits_used", used},
                                                                     {"issued", 1},
                                                                     {"updated", 1}}})}}));
  }
  int64_t visits_used() const { return parse(content("passes.json"))["passes"][0]["visits_used"].get<int64_t>(); }
  qs::test::SubsystemShell shell_{members_subsystem()};
};

TEST_F(DoorOpenings, MemberEntranceLogsEachOutcomeInItsShape) {
  // Two visits are enough for the three outcomes in turn: the first opens the door, the second is
  // spent on a silent relay, and the third entry finds none left. The door's name is empty, which
  // is why the message below starts with a space.
  put_member("SHOP/M#ABCD", "punch", 0, 2);
  add_door("d", 2, "pw", "");
  sim_->set(Json{{"gen", 2}, {"password", "pw"}});

  auto opened = open_for_member("SHOP/M#ABCD", "d", 1700000000, "c");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->opened);
  EXPECT_EQ(opened->message, " 열렸습니다");
  EXPECT_EQ(opened->seconds, Json(5));
  EXPECT_EQ((*opened->member)["name"], "김회원");
  EXPECT_EQ(visits_used(), 1);

  sim_->set(Json{{"gen", 2}, {"scenario", "silent"}});
  // Shortens the wait for the silent relay. The limit stays at 300 ms for the rest of this test,
  // and teardown restores it.
  set_relay_time_limit_for_tests(std::chrono::milliseconds(300));
  auto shut = open_for_member("SHOP/M#ABCD", "d", 1700000001, "c");
  ASSERT_TRUE(shut);
  EXPECT_FALSE(shut->opened);
  EXPECT_EQ(visits_used(), 2);  // counted though the door stayed shut
  EXPECT_TRUE(shut->why->ends_with("\n\n회원권은 확인됐습니다. 직접 열어 주세요."));
  // The set of keys depends on the outcome: a door that stayed shut has neither message nor
  // seconds, but keeps the member, because the pass itself was accepted.
  EXPECT_EQ(json_keys(record_json(*shut)), (std::vector<std::string>{"opened", "member", "why"}));
  sim_->release();

  sim_->set(Json{{"gen", 2}});
  // The double has just been reset, so an equal count after the call means the pass was refused
  // before the relay was contacted at all.
  const size_t before = sim_->requests().size();
  auto used_up = open_for_member("SHOP/M#ABCD", "d", 1700000002, "c");
  ASSERT_TRUE(used_up);
  EXPECT_EQ(write_record(*used_up), R"({"opened":false,"why":"횟수를 다 썼습니다"})");
  EXPECT_EQ(sim_->requests().size(), before);

  // The pass is used up by now, yet the answer is about the door, so the door is looked up before
  // the pass is judged. This call adds no entry: the log below holds three for four calls.
  EXPECT_EQ(open_for_member("SHOP/M#ABCD", "missing", 1700000003, "c").message(), kNoSuchDoor);

  const std::vector<Json> log = door_log().log;
  ASSERT_EQ(log.size(), 3u);
  // Each outcome has its own keys. An opened door logs the name, a door that failed after the
  // visit was spent logs counted instead, and a refused pass has neither.
  EXPECT_EQ(json_keys(log[0]), (std::vector<std::string>{"at", "asset", "door", "name", "opened", "why"}));
  EXPECT_EQ(log[0]["name"], "김회원");
  EXPECT_EQ(log[0]["door"], "");
  EXPECT_EQ(json_keys(log[1]), (std::vector<std::string>{"at", "asset", "door", "opened", "why", "counted"}));
  EXPECT_TRUE(log[1]["why"].get<std::string>().starts_with("회원권은 확인됐지만 문이 안 열림: 셸리에 닿지 못했습니다: "));
  EXPECT_EQ(json_keys(log[2]), (std::vector<std::string>{"at", "asset", "door", "opened", "why"}));
  EXPECT_EQ(log[2]["why"], "횟수를 다 썼습니다");
  EXPECT_EQ(content("door-log.json").find("pw"), std::string::npos);
}

TEST_F(DoorOpenings, OwnerOpeningLogsAndFailsWithTheRelayText) {
  add_door("d", 1, "", "정문", 7);
  sim_->set(Json{{"gen", 1}});
  auto opened = door_open("d", "택배", 42, "c");
  ASSERT_TRUE(opened);
  EXPECT_EQ(write_record(*opened), R"({"opened":true,"seconds":7})");
  sim_->set(Json{{"gen", 1}, {"password", "pw"}});
  // For the owner a relay that refuses is an error, unlike open_for_member, which succeeds with
  // opened false. The attempt is logged all the same, with the time -5 stored as given. An unknown
  // door leaves no entry, so two remain.
  auto refused = door_open("d", "손님", -5, "c");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), kRelayNeedsPassword);
  EXPECT_EQ(door_open("x", "", 0, "c").message(), kNoSuchDoor);
  const std::vector<Json> log = door_log().log;
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(json_write(log[0]), R"({"at":42,"door":"정문","opened":true,"why":"","by":"사장","reason":"택배"})");
  EXPECT_EQ(log[1]["at"], -5);
  EXPECT_EQ(log[1]["why"], std::string(kRelayNeedsPassword));
}

TEST_F(DoorOpenings, ScriptedRunThroughTheCommands) {
  ASSERT_TRUE(shell_.problems().empty());
  // A period pass with 0 of 0 visits still opens the door below, so the visit count does not limit
  // this kind.
  put_member("SHOP/M#ABCD", "period", 0, 0);
  sim_->set(Json{{"gen", 2}, {"password", "door pw"}});
  const Json save{{"id", "front"}, {"name", "정문"}, {"ip", sim_->ip()}, {"gen", 2}, {"channel", 0},
                  {"seconds", 4}, {"user", ""}, {"password", "door pw"}};
  auto saved = shell_.run_json("door_save", save);
  ASSERT_FALSE(saved.is_error()) << saved.error;
  EXPECT_EQ(saved.value["doors"][0]["protected"], true);

  auto probe = shell_.run("door_probe", R"({"id":"front","cnonce":"xyz"})");
  ASSERT_FALSE(probe.is_error()) << probe.error;
  EXPECT_EQ(probe.value["ok"], true);
  EXPECT_EQ(probe.value["protected"], true);
  const Json exchange = sim_->requests();
  // Two requests show that the probe was challenged and then answered with Digest. The user name
  // was saved empty, so "admin" in the header is the default.
  ASSERT_EQ(exchange.size(), 2u);
  EXPECT_TRUE(exchange[1]["authorization"].get<std::string>().starts_with("Digest username=\"admin\""));

  auto entry = shell_.run("open_for_member",
                          R"({"asset":"SHOP/M#ABCD","doorId":"front","nowUnix":1700000000,"cnonce":"xyz"})");
  ASSERT_FALSE(entry.is_error()) << entry.error;
  EXPECT_EQ(entry.value["opened"], true);
  EXPECT_EQ(entry.value["message"], "정문 열렸습니다");
  auto log = shell_.run("door_log", "{}");
  // The single entry is the member's entrance; the probe before it left none.
  ASSERT_EQ(log.value["log"].size(), 1u);
  EXPECT_EQ(log.value["log"][0]["asset"], "SHOP/M#ABCD");

  auto listed = shell_.run("door_list", "{}");
  EXPECT_EQ(json_write(listed.value).find("door pw"), std::string::npos);
  // Removing a door answers with the list that is left, so the caller needs no second command.
  EXPECT_EQ(shell_.run("door_remove", R"({"id":"front"})").value, parse(R"({"doors":[]})"));

  // 300 does not fit the eight bits of gen and would wrap to 44, and -1 would turn into a huge
  // unsigned number of seconds. The other rows leave out cnonce or give the asset as a number.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"door_save", R"({"id":"a","name":"","ip":"x","gen":300,"channel":0,"seconds":5,"user":"","password":""})"},
      {"door_save", R"({"id":"a","name":"","ip":"x","gen":2,"channel":0,"seconds":-1,"user":"","password":""})"},
      {"door_probe", R"({"id":"front"})"},
      {"door_open", R"({"doorId":"front","reason":"","nowUnix":1})"},
      {"open_for_member", R"({"asset":1,"doorId":"front","nowUnix":1,"cnonce":""})"},
  };
  for (const auto& [command, payload] : refused) EXPECT_TRUE(shell_.run(command, payload).is_error()) << payload;
  // None of the refused payloads may cause doors.json to be taken for damaged and set aside.
  EXPECT_FALSE(exists("doors.json.bad"));
}

// The double's check agrees with an independent client.
TEST_F(DoorRelay, DoubleAcceptsCurlsDigest) {
  // A missing curl skips this test instead of failing it, since curl serves only as a second
  // opinion on the double.
  if (!std::filesystem::exists("/usr/bin/curl")) GTEST_SKIP() << "curl is not installed";
  sim_->set(Json{{"gen", 2}, {"password", "pw"}});
  const std::string url = "http://" + sim_->ip() + "/rpc/Switch.GetStatus?id=0";
  for (const auto& [password, want] : std::vector<std::pair<std::string, std::string>>{{"pw", "200"}, {"bad", "401"}}) {
    test::SimProcess curl;
    qs::test::TempDir out("qs-curl");
    ASSERT_TRUE(curl.spawn({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--digest", "-u",
                            "admin:" + password, url},
                           {}, out.path()));
    // The exit code is 0 for the 401 as well, so it shows only that the exchange was completed;
    // the printed status tells the two passwords apart.
    ASSERT_EQ(curl.wait_exit(30), 0);
    EXPECT_EQ(curl.stdout_text(), want);
  }
}

}  // namespace
}  // namespace qs::members
