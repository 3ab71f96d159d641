/*
 * Runs the member commands by name with raw JSON payloads and compares the answers, error texts
 * and files they leave. Payloads are decoded first, so a malformed one fails before a command
 * touches the data home. The commands share passes.json, and the policy and the group list live in
 * files of their own that steer what may be saved or assigned. Many tests run commands in
 * sequence, where each step depends on the state left by the one before, so their order matters.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/json.h"
#include "members/members_commands.h"
#include "support/data_home_test.h"

namespace qs::members {
namespace {

using qs::test::parse;

class MemberCommands : public qs::test::DataHomeTest {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.problems().empty()); }
  InvokeAnswer run(std::string_view command, std::string_view payload) { return shell_.run(command, payload); }
  // The answer as JSON text, or the failure text.
  std::string answer(std::string_view command, std::string_view payload) {
    const InvokeAnswer a = run(command, payload);
    return a.is_error() ? a.error : json_write(a.value);
  }
  // Reads the file anew on each call, so a check sees what was written and not what a command
  // returned.
  Json book() const { return parse(content("passes.json"))["passes"]; }
  qs::test::SubsystemShell shell_{members_subsystem()};
};

TEST_F(MemberCommands, DateHelpersComputeInTheirEntries) {
  struct Case {
    const char* command;
    const char* payload;
    const char* want;
  };
  // The day is cut to the month's length: 01-31 plus one month is 02-28, or 02-29 in 2024. Day 0
  // passes through unchecked. Second -1 still gives 19700101, as the division cuts toward zero.
  // The period from 01-31 ends the day before 02-28, and counting both ends gives 28 days.
  const std::vector<Case> cases = {
      {"add_months", R"({"ymdIn":20250131,"months":1})", "20250228"},
      {"add_months", R"({"ymdIn":20240131,"months":1})", "20240229"},
      {"add_months", R"({"ymdIn":20251231,"months":1})", "20260131"},
      {"add_months", R"({"ymdIn":20250315,"months":-3})", "20241215"},
      {"add_months", R"({"ymdIn":20250100,"months":1})", "20250200"},
      {"today_ymd", R"({"nowUnix":0})", "19700101"},
      {"today_ymd", R"({"nowUnix":86399})", "19700101"},
      {"today_ymd", R"({"nowUnix":-1})", "19700101"},
      {"today_ymd", R"({"nowUnix":-86400})", "19691231"},
      {"today_ymd", R"({"nowUnix":1709164800})", "20240229"},
      {"period_end", R"({"fromYmd":20250131,"months":1,"extraDays":0})", R"({"start":20250131,"end":20250227,"days":28})"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.command, c.payload), c.want) << c.command << c.payload;
  // A fraction is refused, not rounded.
  EXPECT_TRUE(run("add_months", R"({"ymdIn":20250131,"months":1.5})").is_error());
}

TEST_F(MemberCommands, DecodersRefuseBeforeAnyBody) {
  // Each payload breaks one argument: a field is missing, a number is negative, a pair is
  // incomplete, or a type is wrong.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"member_groups_assign", R"({"asset":"A","groups":[]})"},
      {"member_memo_delete", R"({"asset":"A","at":1,"index":-1})"},
      {"member_save", R"({"asset":"A","name":"a","phone":"","kind":"period","expires":1,"visitsTotal":0,"note":"","nowUnix":1})"},
      {"member_groups_set", R"({"groups":[],"renames":[["a"]]})"},
      {"member_groups_set", R"({"groups":[],"renames":[["a",1]]})"},
      {"member_privacy_set", R"({"level":"name","retentionMonths":-6})"},
      {"check_in", R"({"asset":"A"})"},
      {"extend", R"({"asset":"A","days":"1","months":0,"nowUnix":1})"},
      {"set_frozen", R"({"asset":"A","frozen":1,"nowUnix":1})"},
  };
  for (const auto& [command, payload] : refused) {
    const InvokeAnswer a = run(command, payload);
    EXPECT_TRUE(a.is_error()) << command << payload;
    // Decoder errors quote the argument in backticks, which tells them from the messages the
    // command bodies give.
    EXPECT_NE(a.error.find('`'), std::string::npos) << command << " " << a.error;
  }
  EXPECT_FALSE(exists("passes.json"));
  // Optional arguments may be null or missing.
  EXPECT_EQ(answer("member_save", R"({"asset":"A","name":"a","phone":"","kind":"period","expires":1,"visitsTotal":0,
                                     "note":"","nowUnix":1,"extra":null,"consent":false,"consentVersion":null})"),
            "CONSENT_REQUIRED: 새로 적는 개인정보가 있어요. 회원에게 동의를 받았는지 확인해 주세요.");
  // A null renames means the same as leaving it out, and an empty list is a valid group list.
  EXPECT_EQ(answer("member_groups_set", R"({"groups":[],"renames":null})"), "[]");
}

TEST_F(MemberCommands, CheckInExtendFreezeAndVisits) {
  put("passes.json", R"({"passes":[
    {"asset":"P","kind":"punch","visits_total":5,"visits_used":4,"visits":"text"},
    {"asset":"D","kind":"period","expires":20250131,"visits_used":7},
    {"asset":"D","kind":"period","expires":1}]})");
  // 2025-01-10 12:00 UTC
  const Json in = parse(answer("check_in", R"({"asset":"P","nowUnix":1736510400})"));
  // Visit 5 of 5 is still allowed and leaves 0. The visits field held a text, so it is replaced by
  // a new list with this one time.
  EXPECT_EQ(in["visits_used"], 5);
  EXPECT_EQ(in["left"], 0);
  EXPECT_EQ(in["visits"], Json::array({1736510400}));
  const std::string before = content("passes.json");
  EXPECT_EQ(answer("check_in", R"({"asset":"P","nowUnix":1736510401})"), "횟수를 다 썼습니다");
  // A refused check-in must not write the book.
  EXPECT_EQ(content("passes.json"), before);
  // Card names match by exact case here, so p is not P.
  EXPECT_EQ(answer("check_in", R"({"asset":"p","nowUnix":1})"), "등록되지 않은 회원입니다.");
  // A period pass does not count uses, so visits_used stays 7 after the check-in.
  EXPECT_EQ(parse(answer("check_in", R"({"asset":"D","nowUnix":1736510400})"))["visits_used"], 7);

  // The pass still runs on 2025-01-10, so the extension counts from its end: one month after 01-31
  // is 02-28, and one more day gives 03-01.
  EXPECT_EQ(parse(answer("extend", R"({"asset":"D","days":1,"months":1,"nowUnix":1736510400})"))["expires"], 20250301);
  // Frozen on 2025-03-01, again on 03-05, unfrozen on 03-11: six days back.
  ASSERT_EQ(parse(answer("set_frozen", R"({"asset":"D","frozen":true,"nowUnix":1740787200})"))["why"], "정지 중");
  // Freezing a frozen pass restarts the pause, so the days since 03-01 are not given back later.
  ASSERT_EQ(parse(answer("set_frozen", R"({"asset":"D","frozen":true,"nowUnix":1741132800})"))["frozen_at"], 20250305);
  const Json thawed = parse(answer("set_frozen", R"({"asset":"D","frozen":false,"nowUnix":1741651200})"));
  // From 03-05 to 03-11 is 6 days, added to the end on 03-01.
  EXPECT_EQ(thawed["expires"], 20250307);
  EXPECT_EQ(thawed["frozen_at"], 0);
  // An expired pass is extended from today.
  EXPECT_EQ(parse(answer("extend", R"({"asset":"D","days":30,"months":0,"nowUnix":1741564800})"))["expires"], 20250409);
  EXPECT_EQ(book()[2]["expires"], 1);  // the second record of the same card is never touched

  // A negative count takes visits away: 5 less 2 is 3.
  EXPECT_EQ(parse(answer("add_visits", R"({"asset":"P","count":-2,"nowUnix":9})"))["visits_total"], 3);
  // The sum would pass the largest 64-bit value, so it stops there instead of wrapping to a
  // negative total.
  EXPECT_EQ(parse(answer("add_visits", R"({"asset":"P","count":9223372036854775807,"nowUnix":9})"))["visits_total"],
            9223372036854775807LL);
  EXPECT_EQ(answer("add_visits", R"({"asset":"Q","count":1,"nowUnix":9})"), "등록되지 않은 회원입니다.");
}

TEST_F(MemberCommands, VisitsKeepTheNewestTwoHundred) {
  Json visits = Json::array();
  // The values double as positions, so the first one kept tells how many were dropped: 250 plus
  // the new visit is 251, and the oldest 51, numbered 0 to 50, go.
  for (int i = 0; i < 250; ++i) visits.push_back(i);
  put("passes.json", json_write(Json{{"passes", Json::array({Json{{"asset", "A"}, {"expires", 29991231}, {"visits", visits}}})}}));
  ASSERT_FALSE(run("check_in", R"({"asset":"A","nowUnix":1000})").is_error());
  const Json kept = book()[0]["visits"];
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front(), 51);
  EXPECT_EQ(kept.back(), 1000);
}

TEST_F(MemberCommands, LookupByNamePhoneEndAndCard) {
  put("passes.json", R"({"passes":[{"asset":"SHOP/M#ABCD","name":"Kim 5678","phone":""},
    {"asset":"X","name":"민지","phone":"010-1234-5678"},{"asset":"Y","name":"MINJI","phone":"1"}]})");
  auto assets = [&](const char* query) {
    std::vector<std::string> out;
    const Json matches = parse(answer("check_in_lookup", query))["matches"];
    for (const Json& m : matches) out.push_back(m["asset"]);
    return out;
  };
  // The query is trimmed, then found inside the first name and at the end of the second phone
  // number.
  EXPECT_EQ(assets(R"({"query":" 5678 ","nowUnix":0})"), (std::vector<std::string>{"SHOP/M#ABCD", "X"}));
  // 1234 sits in the middle of a phone number, and just the end of a number counts.
  EXPECT_TRUE(assets(R"({"query":"1234","nowUnix":0})").empty());
  // Part of a card name is enough, in either case.
  EXPECT_EQ(assets(R"({"query":"m#abcd","nowUnix":0})"), (std::vector<std::string>{"SHOP/M#ABCD"}));
  EXPECT_EQ(assets(R"({"query":"minji","nowUnix":0})"), (std::vector<std::string>{"Y"}));
  // A blank query must match nobody; treated as a part of a name, it would match the whole book.
  EXPECT_EQ(answer("check_in_lookup", R"({"query":" \u3000 ","nowUnix":0})"), R"({"matches":[]})");
}

TEST_F(MemberCommands, MemosAddDeleteAndLimits) {
  // The memos of A are not a list, so the first memo starts a new one.
  put("passes.json", R"({"passes":[{"asset":"A","updated":5,"memos":"odd"},{"asset":"R","redacted":true}]})");
  EXPECT_EQ(answer("member_memo_add", R"({"asset":"A","text":" 첫\r\n메모 ","nowUnix":10})"),
            R"({"code":"A","memos":[{"at":10,"by":"owner","text":"첫 메모"}]})");
  // A memo leaves updated alone, so it does not move the member up in the list, which is sorted by
  // that field.
  EXPECT_EQ(book()[0]["updated"], 5);
  EXPECT_EQ(answer("member_memo_add", R"({"asset":"R","text":"x","nowUnix":1})"),
            "MEMBER_REDACTED: 이미 정보가 지워진 회원입니다.");
  // One memo exists already, so 49 more reach the limit of 50.
  for (int i = 1; i < 50; ++i) ASSERT_FALSE(run("member_memo_add", R"({"asset":"A","text":"m","nowUnix":11})").is_error());
  EXPECT_EQ(answer("member_memo_add", R"({"asset":"A","text":"m","nowUnix":12})"),
            "MEMO_LIMIT: 메모는 한 회원에 50개까지 적을 수 있습니다.");
  // The time must fit the memo at that index. Index 0 holds the memo from time 10, so a caller
  // with an outdated list cannot delete the wrong one.
  EXPECT_EQ(answer("member_memo_delete", R"({"asset":"A","at":11,"index":0})"), "메모가 바뀌었습니다. 다시 열어 주세요.");
  // With 50 memos the last index is 49, so 50 is just past the end.
  EXPECT_EQ(answer("member_memo_delete", R"({"asset":"A","at":11,"index":50})"), "메모가 바뀌었습니다. 다시 열어 주세요.");
  const Json left = parse(answer("member_memo_delete", R"({"asset":"A","at":10,"index":0})"));
  EXPECT_EQ(left["memos"].size(), 49u);
  EXPECT_EQ(content("passes.json.bak"), content("passes.json"));  // the deleted memo left the backup too
  // The deletion freed one place under the limit.
  EXPECT_FALSE(run("member_memo_add", R"({"asset":"A","text":"again","nowUnix":13})").is_error());
}

TEST_F(MemberCommands, PrivacyPolicyFileAndNotice) {
  // Without a file the defaults apply, and reading them does not create one.
  EXPECT_EQ(answer("member_privacy_get", "{}"), R"({"level":"name_last4","retention_months":6})");
  EXPECT_FALSE(exists("member_privacy.json"));
  // The level must match exactly, with neither case folding nor trimming.
  EXPECT_EQ(answer("member_privacy_set", R"({"level":"Name","retentionMonths":24})"), "회원 정보 수집 범위가 올바르지 않습니다.");
  EXPECT_EQ(answer("member_privacy_set", R"({"level":" name","retentionMonths":6})"), "회원 정보 수집 범위가 올바르지 않습니다.");
  // 24 and 36 are refused too, so the limit is not just a lower bound; 3, 6 and 12 are accepted
  // below.
  for (int months : {0, 1, 24, 36})
    EXPECT_EQ(answer("member_privacy_set", R"({"level":"name","retentionMonths":)" + std::to_string(months) + "}"),
              "회원 정보 보관 개월 수가 올바르지 않습니다.");
  EXPECT_EQ(answer("member_privacy_set", R"({"level":"none","retentionMonths":12})"), R"({"level":"none","retention_months":12})");
  EXPECT_EQ(content("member_privacy.json"), "{\n  \"level\": \"none\",\n  \"retention_months\": 12\n}");
  ASSERT_FALSE(run("member_privacy_set", R"({"level":"name","retentionMonths":3})").is_error());
  // The backup holds the policy of the save before, not the one just written.
  EXPECT_EQ(content("member_privacy.json.bak"), "{\n  \"level\": \"none\",\n  \"retention_months\": 12\n}");

  const Json state = parse(answer("member_privacy_state", "{}"));
  EXPECT_EQ(state["consent_version"], "member-privacy-v4");
  EXPECT_EQ(state["consent_text"]["ko"],
            "이름을 받습니다. 출입과 회원 확인에 사용합니다. 기간권의 회원 정보는 종료 후 3개월 뒤 자동 삭제합니다. "
            "횟수권과 종료일이 없는 이용권의 회원 정보는 마지막 이용 후 3개월 뒤 자동 삭제합니다. 이 가게 컴퓨터와 그 "
            "백업에 저장됩니다. 언제든 가게에 삭제를 요청할 수 있습니다.\n직원이 적는 메모(이용 관련 사항)도 받습니다.\n"
            "건강 상태 같은 민감한 정보는 적지 마세요.");
  // substr counts bytes: five Chinese characters of three bytes each and one space make 16.
  EXPECT_EQ(state["consent_text"]["zh"].get<std::string>().substr(0, 16), "收集姓名。 ");
  EXPECT_TRUE(state["last_cleanup"].is_null());
  EXPECT_TRUE(state["policy_error"].is_null());

  ASSERT_FALSE(run("member_privacy_set", R"({"level":"none","retentionMonths":12})").is_error());
  const Json none = parse(answer("member_privacy_state", "{}"))["consent_text"];
  for (const char* lang : {"ko", "en", "ja", "zh"}) {
    const std::string text = none[lang];
    // The memo paragraph follows a line break, so a single line shows that it is absent when
    // nothing is collected.
    EXPECT_EQ(text.find('\n'), std::string::npos) << lang;
    EXPECT_NE(text.find("12"), text.rfind("12")) << lang;  // the months stand in both places
  }
  EXPECT_EQ(none["en"].get<std::string>().substr(0, 47), "This shop does not collect member information. ");

  put("member_privacy.json", R"({"level":"name","retention_months":24,"comment":1})");
  // The layout is sound and the unknown comment key is not the complaint, so the answer names the
  // months. The state command still succeeds with the same file, with null for the policy and the
  // text, and reports the damage in policy_error.
  EXPECT_EQ(answer("member_privacy_get", "{}"), "회원 정보 보관 개월 수가 올바르지 않습니다.");
  EXPECT_EQ(answer("member_privacy_state", "{}"),
            R"({"consent_version":"member-privacy-v4","consent_text":null,"policy":null,)"
            R"("policy_error":"회원 정보 설정 파일이 손상되었습니다.","last_cleanup":null})");
  // A repeated key, an array as the root, text after the object and a missing field all count as
  // damage and give one answer.
  for (const char* damaged : {R"({"level":"name","level":"name","retention_months":6})", R"(["name",6])",
                              R"({"level":"name","retention_months":6} x)", R"({"level":"name"})"}) {
    put("member_privacy.json", damaged);
    EXPECT_EQ(answer("member_privacy_get", "{}"), "회원 정보 설정이 손상되었습니다.") << damaged;
  }
  // The last damaged policy is still in place, so the precheck refuses before it judges the name
  // or the consent.
  EXPECT_EQ(answer("member_save_precheck", R"({"name":"a","phone":"","consent":false})"),
            "MEMBER_POLICY_UNAVAILABLE: 회원 정보 설정을 읽지 못했어요. 설정 → 회원 정보에서 다시 저장한 뒤 해 주세요.");
  put("member_privacy_cleanup.json", R"({"at":5,"ok":true,"redacted":1,"error":null})");
  // The outcome of the last cleanup is shown even while the policy cannot be read.
  EXPECT_EQ(parse(answer("member_privacy_state", "{}"))["last_cleanup"]["redacted"], 1);
}

TEST_F(MemberCommands, SaveAndPrecheckAgree) {
  ASSERT_FALSE(run("member_privacy_set", R"({"level":"name_last4","retentionMonths":6})").is_error());
  // Both commands get the same form text, so a difference in the answers can come just from the
  // commands.
  const std::string form = R"("name":"민지","phone":"010-1234-5678","consent":true,"consentVersion":"member-privacy-v4")";
  // The birth year goes beyond the name_last4 level, so both refuse. Comparing the two answers
  // keeps the precheck from promising a save that would then fail.
  EXPECT_EQ(answer("member_save_precheck", "{" + form + R"(,"extra":{"birth_year":1990}})"),
            answer("member_save", R"({"asset":"A","kind":"period","expires":20991231,"visitsTotal":0,"note":"",)"
                                  R"("nowUnix":5,"extra":{"birth_year":1990},)" + form + "}"));
  EXPECT_FALSE(exists("passes.json"));
  EXPECT_EQ(answer("member_save_precheck", "{" + form + "}"), "null");
  ASSERT_EQ(answer("member_save", R"({"asset":"A","kind":"period","expires":20991231,"visitsTotal":0,"note":"",)"
                                  R"("nowUnix":5,)" + form + "}"),
            "null");
  const Json a = book()[0];
  // The level allows the last four digits, so the full number is cut to 5678 before it is stored.
  EXPECT_EQ(a["phone"], "5678");
  EXPECT_EQ(a["extra"]["consent_version"], "member-privacy-v4");
  const Json stamped_at = a["extra"]["consent_at"];
  ASSERT_FALSE(run("member_save", R"({"asset":"A","kind":"punch","expires":0,"visitsTotal":3,"note":"",)"
                                  R"("nowUnix":6,)" + form + "}").is_error());
  // Saving the same person again brings no new personal data, so the consent time stays, and
  // issued keeps the first save's 5 although this one runs at 6.
  EXPECT_EQ(book()[0]["extra"]["consent_at"], stamped_at);
  EXPECT_EQ(book()[0]["issued"], 5);
}

TEST_F(MemberCommands, GroupListRulesRenamesAndAssignment) {
  EXPECT_EQ(answer("member_groups_get", "{}"), "[]");
  EXPECT_FALSE(exists("member_groups.json"));
  EXPECT_EQ(answer("member_groups_assign", R"({"asset":"A","groups":["VIP"],"nowUnix":0})"),
            "GROUP_INVALID: 가게 목록에 있는 분류를 골라 주세요.");
  Json twenty = Json::array();
  // Each name has 12 characters, 11 and a digit, the longest allowed, so the limit counts
  // characters and not UTF-8 bytes. Two stems are needed because the digit repeats after ten.
  for (int i = 0; i < 20; ++i) twenty.push_back((i < 10 ? "열두글자까지되는그룹이" : "열두글자까지되는그룹!") + std::to_string(i % 10));
  EXPECT_FALSE(run("member_groups_set", json_write(Json{{"groups", twenty}})).is_error());
  twenty.push_back("x");
  // In turn: 21 names, 13 characters, a blank name, a tab, and two names that become equal after
  // trimming. The tab is refused, not trimmed away.
  const std::vector<std::pair<Json, const char*>> bad = {
      {twenty, "GROUP_INVALID: 분류는 20개까지 만들 수 있습니다."},
      {Json::array({"열세글자는너무긴그룹이름임"}), "GROUP_INVALID: 분류 이름은 제어문자 없이 1~12자로 적어 주세요."},
      {Json::array({" "}), "GROUP_INVALID: 분류 이름은 제어문자 없이 1~12자로 적어 주세요."},
      {Json::array({"a\t"}), "GROUP_INVALID: 분류 이름은 제어문자 없이 1~12자로 적어 주세요."},
      {Json::array({" VIP", "VIP"}), "GROUP_INVALID: 같은 분류 이름을 두 번 쓸 수 없습니다."},
  };
  const std::string kept = content("member_groups.json");
  for (const auto& [groups, text] : bad)
    EXPECT_EQ(answer("member_groups_set", json_write(Json{{"groups", groups}})), text) << json_write(groups);
  // A refused list leaves the saved one as it was.
  EXPECT_EQ(content("member_groups.json"), kept);

  ASSERT_EQ(answer("member_groups_set", R"({"groups":["A","B","vip"]})"), R"(["A","B","vip"])");
  EXPECT_EQ(content("member_groups.json"), "{\n  \"groups\": [\n    \"A\",\n    \"B\",\n    \"vip\"\n  ]\n}");
  put("passes.json", R"({"passes":[{"asset":"M1","groups":["A","B"],"updated":3},{"asset":"M2"},
    {"asset":"M3","groups":["vip","A"]},{"asset":"R","redacted":true,"groups":["A"]}]})");
  // Names are trimmed and repeats dropped before they are stored.
  EXPECT_EQ(answer("member_groups_assign", R"({"asset":"M2","groups":[" A","A","B"],"nowUnix":0})"),
            R"({"code":"M2","groups":["A","B"]})");
  // Six entries with three different names are refused, so the limit of 5 applies before repeats
  // are dropped.
  EXPECT_EQ(answer("member_groups_assign", R"({"asset":"M2","groups":["A","B","vip","A","B","A"],"nowUnix":0})"),
            "GROUP_INVALID: 회원 분류는 5개까지 지정할 수 있습니다.");
  // A redacted member is refused even with an empty list.
  EXPECT_EQ(answer("member_groups_assign", R"({"asset":"R","groups":[],"nowUnix":0})"),
            "MEMBER_REDACTED: 이미 정보가 지워진 회원입니다.");
  EXPECT_EQ(answer("member_groups_assign", R"({"asset":"m1","groups":[],"nowUnix":0})"), "NOT_MEMBER: 회원이 아닌 표입니다.");
  EXPECT_EQ(book()[0]["updated"], 3);

  const char* kRename = "GROUP_INVALID: 이름 바꾸기의 이전·새 분류와 중복을 확인해 주세요.";
  // The same old name may be renamed once; the next two lines cover an old name that is not in the
  // saved list and a new name that is not in the list being set.
  EXPECT_EQ(answer("member_groups_set", R"({"groups":["B"],"renames":[["A","B"],["A","B"]]})"), kRename);
  EXPECT_EQ(answer("member_groups_set", R"({"groups":["B"],"renames":[["Z","B"]]})"), kRename);
  EXPECT_EQ(answer("member_groups_set", R"({"groups":["B"],"renames":[["A","C"]]})"), kRename);
  // A and vip merge into B; a member holding A and B keeps B once.
  ASSERT_EQ(answer("member_groups_set", R"({"groups":["B"],"renames":[[" A ","B"],["vip","B"]]})"), R"(["B"])");
  const Json passes = book();
  // The member held A and B. A turns into B, and the repeat is dropped.
  EXPECT_EQ(passes[0]["groups"], Json::array({"B"}));
  EXPECT_EQ(passes[1]["groups"], Json::array({"B"}));
  EXPECT_EQ(passes[2]["groups"], Json::array({"B"}));
  // The redacted member loses its groups instead of having them renamed.
  EXPECT_EQ(passes[3]["groups"], Json::array());

  put("member_groups.json", R"({"groups":["a","a"]})");
  EXPECT_EQ(answer("member_groups_get", "{}"), "회원 분류 설정이 손상되었습니다.");
  // The group list is read before the member is looked up, so an unknown member gets the error
  // about the list.
  EXPECT_EQ(answer("member_groups_assign", R"({"asset":"nobody","groups":[],"nowUnix":0})"), "회원 분류 설정이 손상되었습니다.");
}

TEST_F(MemberCommands, GroupListChangeRacingAssignments) {
  ASSERT_FALSE(run("member_groups_set", R"({"groups":["A","B"]})").is_error());
  put("passes.json", R"({"passes":[{"asset":"M"}]})");
  std::thread assigner([&] {
    // The answer is ignored because an assignment that comes after the change is rightly refused:
    // A is no longer in the list.
    for (int i = 0; i < 20; ++i) (void)run("member_groups_assign", R"({"asset":"M","groups":["A","B"],"nowUnix":0})");
  });
  ASSERT_FALSE(run("member_groups_set", R"({"groups":["B"]})").is_error());
  assigner.join();
  // Whatever the order, the member holds only names of the final list.
  const Json groups = book()[0]["groups"];
  // If an assignment checked the old list but wrote the book after the change had cleaned it, A
  // would be left here. The check and the write must therefore not be split by a list change. The
  // list may also be empty, when the change came first.
  for (const Json& g : groups) EXPECT_EQ(g, "B");
}

TEST_F(MemberCommands, RemoveMemberAndNumbers) {
  put("passes.json", R"({"passes":[{"asset":"A"},{"asset":"B"},{"asset":"A"}]})");
  EXPECT_EQ(answer("remove_member", R"({"asset":"A"})"), "null");
  // Both records of A go, not just the first.
  EXPECT_EQ(book(), parse(R"([{"asset":"B"}])"));
  // Removing an unknown card succeeds, so a repeated removal does no harm.
  EXPECT_EQ(answer("remove_member", R"({"asset":"zzz"})"), "null");
  EXPECT_EQ(content("passes.json.bak"), content("passes.json"));
  const std::string number = parse(answer("member_number", R"({"root":" shop// ","seed":"s"})"));
  // The root is trimmed, upper-cased and freed of its slashes. SHOP/M# has 7 characters and the
  // number adds 4, which makes 11.
  EXPECT_EQ(number.substr(0, 7), "SHOP/M#");
  EXPECT_EQ(number.size(), 11u);
}

}  // namespace
}  // namespace qs::members
