#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/json.h"
#include "members/members_commands.h"
#include "support/data_home_test.h"

namespace qs::members {
namespace {

using qs::test::parse;

class TicketPromotion : public qs::test::DataHomeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.problems().empty());
    put("tickets.json", R"({"tickets":[{"code":"ABCD2345","item":"월 이용권","order":"R1","until":20260131,"name":"옛 이름"},
      {"code":"NOITEM22","order":"R2"},{"code":"DONE2345","promoted":true,"until":20260131}]})");
  }
  Json form(const std::string& code, const std::string& name, const std::string& phone) {
    return Json{{"code", code}, {"name", name},  {"phone", phone}, {"consent", true},
                {"consentVersion", "member-privacy-v4"}, {"memo", ""}, {"by", "staff"}, {"nowUnix", 500}};
  }
  std::string answer(std::string_view command, const Json& payload) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? a.error : json_write(a.value);
  }
  void level(const char* level) {
    ASSERT_FALSE(shell_.run_json("member_privacy_set", Json{{"level", level}, {"retentionMonths", 6}}).is_error());
  }
  Json members() const { return parse(content("passes.json"))["passes"]; }
  qs::test::SubsystemShell shell_{members_subsystem()};
};

TEST_F(TicketPromotion, RefusalsByLevelAndInput) {
  struct Case {
    const char* level;
    std::string name, phone;
    const char* want;
  };
  const std::string k45(45, 'a');
  const std::vector<Case> cases = {
      {"none", "민지", "", "MEMBER_INFO_OFF: 이 가게는 회원 정보를 받지 않습니다."},
      {"name_last4", "민지", "abc", "전화번호의 숫자를 적어 주세요."},
      {"name_last4", "민지", "0101234567890123456789", "전화번호를 확인해 주세요."},
      {"name_phone", "민지", "010.1234.5678", "전화번호를 확인해 주세요."},
      {"name_phone", "민지", "  ", "전화번호를 확인해 주세요."},
      {"name_phone", "민\t지", "010", "이름에는 제어문자를 넣을 수 없습니다."},
      {"name", "   ", "letters and 30 characters long", "이름을 적어 주세요."},
      {"name_last4", "   ", "abc", "전화번호의 숫자를 적어 주세요."},
  };
  for (const Case& c : cases) {
    level(c.level);
    EXPECT_EQ(answer("ticket_to_member", form("ABCD2345", c.name, c.phone)), c.want) << c.level << " " << c.name;
  }
  Json stale = form("ABCD2345", "민지", "");
  stale["consentVersion"] = "member-privacy-v3";
  put("member_privacy.json", "broken");  // the version is checked before the policy is read
  EXPECT_EQ(answer("ticket_to_member", stale), "CONSENT_VERSION_STALE: 동의 내용이 바뀌었어요. 다시 읽고 동의해 주세요.");
  stale["consent"] = false;
  EXPECT_EQ(answer("ticket_to_member", stale), "CONSENT_REQUIRED: 손님의 동의를 확인해 주세요.");
  level("name");
  EXPECT_EQ(answer("ticket_to_member", form("nothing", "민지", "")), "그런 표가 없습니다.");
  EXPECT_EQ(answer("ticket_to_member", form("done2345", "민지", "")), "이미 회원으로 등록된 표입니다.");
  Json grouped = form("ABCD2345", "민지", "");
  grouped["groups"] = "VIP";
  EXPECT_EQ(answer("ticket_to_member", grouped), "GROUP_INVALID: 분류는 문자열 배열로 보내 주세요.");
  grouped["groups"] = Json::array({"VIP"});
  EXPECT_EQ(answer("ticket_to_member", grouped), "GROUP_INVALID: 가게 목록에 있는 분류를 골라 주세요.");
  Json memo = form("ABCD2345", "민지", "");
  memo["memo"] = "a\tb";
  EXPECT_EQ(answer("ticket_to_member", memo), "MEMO_INVALID: 메모에는 제어문자를 넣을 수 없습니다.");
  EXPECT_FALSE(exists("passes.json"));
  Json no_version = form("ABCD2345", "민지", "");
  no_version.erase("consentVersion");
  EXPECT_NE(answer("ticket_to_member", no_version).find("consentVersion"), std::string::npos);
}

TEST_F(TicketPromotion, TheTicketBecomesAMember) {
  level("name_last4");
  ASSERT_FALSE(shell_.run_json("member_groups_set", Json{{"groups", Json::array({"VIP", "아침"})}}).is_error());
  Json f = form(" abcd2345 ", std::string(" ") + std::string(45, 'a'), "010-1234-5678");
  f["memo"] = " 첫 방문 ";
  f["by"] = "someone";
  f["groups"] = Json::array({" VIP", "VIP"});
  EXPECT_EQ(answer("ticket_to_member", f), R"({"code":"ABCD2345","name":")" + std::string(40, 'a') + R"(","until":20260131})");
  const Json m = members()[0];
  EXPECT_EQ(m["asset"], "ABCD2345");
  EXPECT_EQ(m["phone"], "5678");
  EXPECT_EQ(m["kind"], "period");
  EXPECT_EQ(m["expires"], 20260131);
  EXPECT_EQ(m["note"], "카운터에서 산 월 이용권");
  EXPECT_EQ(m["extra"]["consent_version"], "member-privacy-v4");
  EXPECT_EQ(json_write(m["memos"]), R"([{"at":500,"by":"owner","text":"첫 방문"}])");
  EXPECT_EQ(m["groups"], Json::array({"VIP"}));
  EXPECT_EQ(m["issued"], 500);
  const Json ticket = parse(content("tickets.json"))["tickets"][0];
  EXPECT_EQ(ticket["promoted"], true);
  EXPECT_FALSE(ticket.contains("name"));
  EXPECT_EQ(answer("ticket_find", Json{{"code", "ABCD2345"}, {"nowUnix", 0}}), "그런 표가 없습니다.");
  // The code now answers as a member at the door.
  EXPECT_EQ(parse(answer("check_in", Json{{"asset", "ABCD2345"}, {"nowUnix", 1767225600}}))["valid"], true);

  level("name");
  EXPECT_EQ(answer("ticket_to_member", form("noitem22", "민지", "whatever")),
            R"({"code":"NOITEM22","name":"민지","until":0})");
  EXPECT_EQ(members()[1]["note"], "카운터에서 산 이용권");
  EXPECT_EQ(members()[1]["phone"], "");
}

TEST_F(TicketPromotion, TwoPromotionsOfOneTicketMakeOneMember) {
  level("name");
  std::vector<std::string> answers(2);
  std::thread a([&] { answers[0] = answer("ticket_to_member", form("ABCD2345", "민지", "")); });
  std::thread b([&] { answers[1] = answer("ticket_to_member", form("ABCD2345", "수아", "")); });
  a.join();
  b.join();
  EXPECT_EQ(members().size(), 1u);
  const int refused = (answers[0] == "이미 회원으로 등록된 표입니다.") + (answers[1] == "이미 회원으로 등록된 표입니다.");
  EXPECT_EQ(refused, 1) << answers[0] << " / " << answers[1];
  // The member stays even when the mark is lost; a new promotion meets the book's refusal.
  put("tickets.json", R"({"tickets":[{"code":"ABCD2345","until":20260131}]})");
  EXPECT_EQ(answer("ticket_to_member", form("ABCD2345", "민지", "")), "이미 회원으로 등록된 표입니다.");
}

}  // namespace
}  // namespace qs::members
