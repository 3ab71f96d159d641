// The door's ticket and member routes as the phones reach them: sealed
// envelopes over a loopback socket, opened by the server and run through
// its router, against the data home's ticket and member books.
#include "shop_owner/scan_routes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "base/json.h"
#include "support/data_home_test.h"
#include "support/sealed_shop_door.h"

namespace qs::shop_owner {
namespace {

using qs::test::parse;

const std::string kDoorOwner(64, 'a');
const std::string kDoorStaff(64, 'b');
const std::string kDoorScanner(64, 'c');
// The single moment used for the clock, the token expiry and the sealed calls, so dates and
// timestamps in the expected replies are exact.
constexpr int64_t kDoorNow = 1'767'268'800;  // 2026-01-01 12:00 UTC

// Runs a real door over books written fresh for each test. Requests go out sealed and the results
// are read either from the reply or from the files in the data home.
class ScanRoutes : public qs::test::DataHomeTest {
 protected:
  void SetUp() override {
    // Set before the door starts, so the server sees the fixed time from its first request; the
    // clock takes milliseconds.
    set_test_clock_ms(kDoorNow * 1000);
    register_scan_routes();
    door_.start(kDoorOwner, {{"staff", kDoorStaff}, {"scanner", kDoorScanner}}, kDoorNow + 3600);
    // One ticket valid from 1 to 31 January 2026 with no visits yet.
    put("tickets.json", R"({"tickets":[{"code":"PASS2345","item":"월 이용권","order":"R1","from":20260101,)"
                        R"("until":20260131,"visits":[]}]})");
    // Three members for three situations: a punch card used 12 times out of 10, a period member in
    // the VIP group, and a redacted record with its name emptied. Their positions matter, as a
    // later test finds a new member at index 3.
    put("passes.json", R"({"passes":[{"asset":"SHOP/M#ACDE","name":"Kim Minji","phone":"010-5678-1234",)"
                       R"("kind":"punch","visits_total":10,"visits_used":12,"updated":5},)"
                       R"({"asset":"SHOP/M#PQRT","name":"박","kind":"period","expires":20261231,"updated":9,)"
                       R"("groups":["VIP"]},{"asset":"GONE","redacted":true,"name":""}]})");
    put("member_groups.json", R"({"groups":["VIP","아침"]})");
  }
  void TearDown() override {
    // The door stops before the clock is released, so it doesn't serve a request on real time.
    door_.stop();
    clear_test_clock();
  }
  qs::test::SealedAnswer call(const std::string& token, const std::string& method, const std::string& path,
                              Json body = Json()) {
    // Sealed with the same time the server's clock shows.
    return door_.call(token, method, path, std::move(body), kDoorNow);
  }
  // status and body as one text, for tables
  std::string reply(const std::string& token, const std::string& method, const std::string& path, Json body = Json()) {
    const qs::test::SealedAnswer a = call(token, method, path, std::move(body));
    // A reply without a body shows as "-", so it can't be mistaken for an empty object.
    return std::to_string(a.status) + " " + (a.body ? json_write(*a.body) : std::string("-"));
  }
  // A registration that passes the field checks; tests spoil or extend one part of it to reach a
  // particular refusal. The consent version matches the one the policy route reports.
  Json registration(const std::string& code) {
    return Json{{"code", code}, {"name", "새 회원"}, {"phone", "010-1111-2222"}, {"consent", true},
                {"consent_version", "member-privacy-v4"}};
  }
  qs::test::SealedShopDoor door_;
};

TEST_F(ScanRoutes, CheckAndCheckInByTicketAndMember) {
  // The query is trimmed and matched without regard to case. Both end days count, so on 1 January
  // a ticket until the 31st has 31 days left.
  const std::string check = reply(kDoorStaff, "POST", "/api/scan/check", Json{{"query", " pass2345 "}});
  EXPECT_EQ(check, R"(200 {"found":true,"kind":"pass","name":"월 이용권","valid":true,"why":"","left":31,)"
                   R"("asset":"PASS2345","used_today":0,"until":20260131})");
  EXPECT_EQ(reply(kDoorStaff, "POST", "/api/scan/check", Json{{"query", " pass2345 "}}), check);  // nothing recorded
  // Staff may look a ticket up but not record a visit; the scanner and the owner may do both.
  EXPECT_EQ(reply(kDoorStaff, "POST", "/api/scan/in", Json{{"asset", "PASS2345"}}),
            R"(401 {"error":"권한 없음","code":"FORBIDDEN_ROLE"})");
  const qs::test::SealedAnswer in = call(kDoorScanner, "POST", "/api/scan/in", Json{{"asset", "pass2345"}});
  EXPECT_EQ(in.status, 200);
  EXPECT_EQ((*in.body)["used_today"], 1);
  // substr(4) cuts the status and space, such as "200 ", that reply() puts in front. The owner
  // sees the visit the scanner recorded.
  EXPECT_EQ(parse(reply(kDoorOwner, "POST", "/api/scan/check", Json{{"query", "PASS2345"}}).substr(4))["used_today"], 1);

  // Found by part of the name in lower case. Ten visits less twelve used is reported as 0, not -2.
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/check", Json{{"query", "kim"}}),
            R"(200 {"found":true,"name":"Kim Minji","valid":false,"why":"횟수를 다 썼습니다","left":0,)"
            R"("asset":"SHOP/M#ACDE","kind":"punch"})");
  // A blank query finds nobody; it must not match every member.
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/check", Json{{"query", "  "}}), R"(200 {"found":false})");
  EXPECT_EQ(reply(kDoorOwner, "POST", "/api/scan/in", Json{{"asset", "SHOP/M#ACDE"}}), R"(400 {"error":"횟수를 다 썼습니다"})");
  EXPECT_EQ(reply(kDoorOwner, "POST", "/api/scan/in", Json{{"asset", "nobody"}}), R"(400 {"error":"등록되지 않은 회원입니다."})");
  // A period member has no visits to run out of, but the visit is still counted.
  EXPECT_EQ(parse(reply(kDoorOwner, "POST", "/api/scan/in", Json{{"asset", "SHOP/M#PQRT"}}).substr(4))["visit_count"], 1);
  // A body without the asset field is refused as malformed, apart from the 400 given for an
  // unknown member.
  EXPECT_EQ(call(kDoorScanner, "POST", "/api/scan/in", Json{{"nothing", 1}}).status, 422);
}

// A book that cannot be saved answers under the save's own code with the
// whole text, though that text holds ": " too.
TEST_F(ScanRoutes, ABookThatCannotBeSavedAnswersTheSaveCode) {
  // Saving goes through passes.json.tmp, and a folder with something in it blocks that name. The
  // book itself stays readable, so the request gets as far as the save and fails there.
  std::filesystem::create_directories(path("passes.json.tmp") / "held");
  const struct {
    std::string path;
    Json body;
    std::string code;
  } cases[] = {
      {"/api/scan/member-memo", Json{{"code", "SHOP/M#PQRT"}, {"text", "x"}}, "MEMO_SAVE_FAILED"},
      {"/api/scan/member-groups", Json{{"code", "SHOP/M#PQRT"}, {"groups", Json::array({"아침"})}},
       "GROUP_SAVE_FAILED"},
  };
  for (const auto& c : cases) {
    const qs::test::SealedAnswer a = call(kDoorStaff, "POST", c.path, c.body);
    EXPECT_EQ(a.status, 500) << c.path;
    ASSERT_TRUE(a.body) << c.path;
    EXPECT_EQ((*a.body)["code"], c.code) << json_write(*a.body);
    EXPECT_TRUE((*a.body)["error"].get<std::string>().starts_with("저장하지 못했습니다: ")) << json_write(*a.body);
  }
}

TEST_F(ScanRoutes, RegistrationAtTheDoor) {
  // A code of the wrong type is reported as a failed registration with 400, not the 422 that
  // check-in gives for a missing field.
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/member", Json{{"code", 5}, {"name", "a"}}),
            R"(400 {"error":"회원 등록 정보를 확인해 주세요.","code":"MEMBER_REGISTRATION_FAILED"})");
  Json no_consent = registration("pass2345");
  // Consent must be the boolean true; the text "true" is not consent.
  no_consent["consent"] = "true";
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/member", no_consent),
            R"(400 {"error":"손님의 동의를 확인해 주세요.","code":"CONSENT_REQUIRED"})");
  Json null_groups = registration("pass2345");
  // Leaving groups out is allowed, but sending null is not.
  null_groups["groups"] = nullptr;
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/member", null_groups),
            R"(400 {"error":"분류는 문자열 배열로 보내 주세요.","code":"GROUP_INVALID"})");
  // This request has no groups and gets as far as the ticket lookup, so the refusal is about the
  // missing ticket.
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/member", registration("NONE2345")),
            R"(400 {"error":"그런 표가 없습니다.","code":"MEMBER_REGISTRATION_FAILED"})");
  // The code is trimmed and put in capitals, and the member's end date is taken from the ticket.
  Json grouped = registration(" pass2345 ");
  grouped["groups"] = Json::array({"VIP"});
  grouped["memo"] = "창가 자리";
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/member", grouped),
            R"(200 {"code":"PASS2345","name":"새 회원","until":20260131})");
  // The three members from SetUp hold indexes 0 to 2, so the new one is appended at 3.
  const Json member = parse(content("passes.json"))["passes"][3];
  // Only the last four digits are stored: 010-1111-2222 becomes 2222.
  EXPECT_EQ(member["phone"], "2222");
  // The memo's author is the role of the token that sent it, since the request names nobody.
  EXPECT_EQ(member["memos"][0]["by"], "scanner");
  EXPECT_EQ(reply(kDoorScanner, "POST", "/api/scan/member", registration("PASS2345")),
            R"(400 {"error":"이미 회원으로 등록된 표입니다.","code":"MEMBER_REGISTRATION_FAILED"})");
  // Promoted, the code checks in as the member.
  EXPECT_EQ(parse(reply(kDoorScanner, "POST", "/api/scan/in", Json{{"asset", "PASS2345"}}).substr(4))["asset"], "PASS2345");

  // The setting takes effect on the next request without restarting the door.
  put("member_privacy.json", R"({"level":"none","retention_months":6})");
  // No ticket "X" exists, yet the answer is about the policy: it is checked before the ticket.
  EXPECT_EQ(reply(kDoorStaff, "POST", "/api/scan/member", registration("X")),
            R"(403 {"error":"이 가게는 회원 정보를 받지 않습니다.","code":"MEMBER_INFO_OFF"})");
}

TEST_F(ScanRoutes, LookUpMemosAndGroups) {
  // The token is a pointer to one of the constants above, which outlive the table.
  struct Case {
    const std::string* token;
    const char* method;
    const char* path;
    Json body;
    const char* want;
  };
  // Rows run in order against the same books, so the lookup of SHOP/M#ACDE with empty groups must
  // stay ahead of the row that gives it one. In the paths, %23 stands for "#" and "+" for a space
  // that is trimmed away. A line break in a memo becomes one space while a tab is refused, and a
  // repeated group is stored once. A redacted member can still be looked up, but writing to it
  // gives 409.
  const std::vector<Case> cases = {
      {&kDoorScanner, "GET", "/api/scan/member-info?code=shop/m%23acde", Json(),
       R"(401 {"error":"권한 없음","code":"FORBIDDEN_ROLE"})"},
      {&kDoorStaff, "GET", "/api/scan/member-info?code=+shop/m%23acde+", Json(),
       R"(200 {"code":"SHOP/M#ACDE","name":"Kim Minji","until":0,"kind":"punch","visits_left":0,"memos":[],)"
       R"("groups":[],"redacted":false})"},
      {&kDoorStaff, "GET", "/api/scan/member-info?code=gone", Json(),
       R"(200 {"code":"GONE","name":"","until":0,"kind":"period","visits_left":null,"memos":[],"groups":[],"redacted":true})"},
      {&kDoorStaff, "GET", "/api/scan/member-info", Json(), R"(400 {"error":"회원 번호를 확인해 주세요.","code":"CODE_INVALID"})"},
      {&kDoorStaff, "GET", "/api/scan/member-info?code=%ED%95%9C", Json(),
       R"(400 {"error":"회원 번호를 확인해 주세요.","code":"CODE_INVALID"})"},
      {&kDoorStaff, "GET", "/api/scan/member-info?code=nope", Json(), R"(404 {"error":"회원이 아닌 표입니다.","code":"NOT_MEMBER"})"},
      {&kDoorStaff, "POST", "/api/scan/member-memo", Json{{"code", "shop/m#pqrt"}, {"text", "a\r\nb"}},
       R"(200 {"code":"SHOP/M#PQRT","memos":[{"at":1767268800,"by":"staff","text":"a b"}]})"},
      {&kDoorStaff, "POST", "/api/scan/member-memo", Json{{"code", "SHOP/M#PQRT"}, {"text", "a\tb"}},
       R"(400 {"error":"메모에는 제어문자를 넣을 수 없습니다.","code":"MEMO_INVALID"})"},
      {&kDoorStaff, "POST", "/api/scan/member-memo", Json{{"code", "GONE"}, {"text", "x"}},
       R"(409 {"error":"이미 정보가 지워진 회원입니다.","code":"MEMBER_REDACTED"})"},
      {&kDoorStaff, "POST", "/api/scan/member-memo", Json{{"code", "한"}, {"text", "x"}},
       R"(400 {"error":"메모는 1~300자 한 줄로 적어 주세요.","code":"MEMO_INVALID"})"},
      {&kDoorStaff, "POST", "/api/scan/member-memo", Json{{"code", "NOPE"}, {"text", "x"}},
       R"(404 {"error":"회원이 아닌 표입니다.","code":"NOT_MEMBER"})"},
      {&kDoorStaff, "POST", "/api/scan/member-groups", Json{{"code", "shop/m#acde"}, {"groups", Json::array({" 아침", "아침"})}},
       R"(200 {"code":"SHOP/M#ACDE","groups":["아침"]})"},
      {&kDoorStaff, "POST", "/api/scan/member-groups", Json{{"code", "SHOP/M#ACDE"}},
       R"(400 {"error":"분류 입력을 확인해 주세요.","code":"GROUP_INVALID"})"},
      {&kDoorStaff, "POST", "/api/scan/member-groups", Json{{"code", "SHOP/M#ACDE"}, {"groups", Json::array({"없는"})}},
       R"(400 {"error":"가게 목록에 있는 분류를 골라 주세요.","code":"GROUP_INVALID"})"},
      {&kDoorStaff, "POST", "/api/scan/member-groups", Json{{"code", "a b"}, {"groups", Json::array()}},
       R"(400 {"error":"회원 번호를 확인해 주세요.","code":"CODE_INVALID"})"},
      {&kDoorOwner, "POST", "/api/scan/member-groups", Json{{"code", "GONE"}, {"groups", Json::array()}},
       R"(409 {"error":"이미 정보가 지워진 회원입니다.","code":"MEMBER_REDACTED"})"},
  };
  // Method and path are printed because many rows share a route and a status.
  for (const Case& c : cases) EXPECT_EQ(reply(*c.token, c.method, c.path, c.body), c.want) << c.method << " " << c.path;

  // With collection switched off, lookup, group changes and search all stop, even for members
  // already in the book.
  put("member_privacy.json", R"({"level":"none","retention_months":6})");
  const char* off = R"(403 {"error":"이 가게는 회원 정보를 받지 않습니다.","code":"MEMBER_INFO_OFF"})";
  EXPECT_EQ(reply(kDoorStaff, "GET", "/api/scan/member-info?code=GONE"), off);
  // GONE gave 409 in the table; 403 here shows that the policy is checked before the member's
  // state.
  EXPECT_EQ(reply(kDoorStaff, "POST", "/api/scan/member-groups", Json{{"code", "GONE"}, {"groups", Json::array()}}), off);
  EXPECT_EQ(reply(kDoorStaff, "GET", "/api/scan/member-search?q=kim"), off);
  // Unreadable settings stop the request with 500; the route doesn't fall back to a default level.
  put("member_privacy.json", "{");
  EXPECT_EQ(reply(kDoorStaff, "POST", "/api/scan/member-memo", Json{{"code", "GONE"}, {"text", "x"}}),
            R"(500 {"error":"회원 정보 설정을 읽지 못했습니다.","code":"MEMBER_POLICY_UNAVAILABLE"})");
}

TEST_F(ScanRoutes, SearchAndPolicy) {
  // Matches the end of the phone number, 010-5678-1234. The status is "over" because the visits
  // are used up.
  EXPECT_EQ(reply(kDoorStaff, "GET", "/api/scan/member-search?q=1234"),
            R"(200 {"results":[{"code":"SHOP/M#ACDE","name":"Kim Minji","until":0,"kind":"punch","visits_left":0,)"
            R"("groups":[],"status":"over"}],"more":false})");
  // A search needs no text when a status and a group narrow it.
  EXPECT_EQ(reply(kDoorStaff, "GET", "/api/scan/member-search?status=active&group=VIP"),
            R"(200 {"results":[{"code":"SHOP/M#PQRT","name":"박","until":20261231,"kind":"period","visits_left":null,)"
            R"("groups":["VIP"],"status":"active"}],"more":false})");
  const char* invalid = R"(400 {"error":"검색어와 분류·상태 조건을 확인해 주세요.","code":"QUERY_INVALID"})";
  // After trimming, " a " is a single letter and too short. The others are an empty query, an
  // unknown status, an empty group, a group not on the shop's list, and a query holding a line
  // break.
  for (const char* q : {"?q=+a+", "?q=", "?status=expired", "?group=", "?group=GOLD", "?q=ab%0A"})
    EXPECT_EQ(reply(kDoorStaff, "GET", std::string("/api/scan/member-search") + q), invalid) << q;
  EXPECT_EQ(reply(kDoorScanner, "GET", "/api/scan/member-search?q=kim"), R"(401 {"error":"권한 없음","code":"FORBIDDEN_ROLE"})");

  // The scanner may read the policy though it may not search, since it registers members and needs
  // the groups and the consent version.
  const qs::test::SealedAnswer policy = call(kDoorScanner, "GET", "/api/scan/member-policy");
  ASSERT_EQ(policy.status, 200);
  EXPECT_EQ((*policy.body)["groups"], Json::array({"VIP", "아침"}));
  // Nothing in this test or SetUp has written privacy settings yet, so this is the level used
  // without them.
  EXPECT_EQ((*policy.body)["level"], "name_last4");
  EXPECT_EQ((*policy.body)["consent_version"], "member-privacy-v4");
  // Only the first 17 characters are compared, enough to show that the English text is present.
  EXPECT_EQ((*policy.body)["consent_text"]["en"].get<std::string>().substr(0, 17), "We collect your n");
  put("member_privacy.json", R"({"level":"none","retention_months":12})");
  EXPECT_EQ((*call(kDoorScanner, "GET", "/api/scan/member-policy").body)["level"], "none");
  // A bare array is valid JSON but not the expected object with a groups member. It fails under
  // the same code as unreadable privacy settings, not as an empty list.
  put("member_groups.json", "[]");
  EXPECT_EQ(reply(kDoorScanner, "GET", "/api/scan/member-policy"),
            R"(500 {"error":"회원 정보 설정을 읽지 못했습니다.","code":"MEMBER_POLICY_UNAVAILABLE"})");
}

}  // namespace
}  // namespace qs::shop_owner
