// The sample shop's check, fill and clear, through the command entry, on a
// data home of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "map/map_commands.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"

namespace qs::map {
namespace {

class SampleShop : public test::DataHomeTest {
 protected:
  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return shell_.run_json(command, std::move(payload));
  }
  Json file_json(const std::string& name) const { return json_parse(content(name)).value_or(Json()); }
  std::vector<std::string> marks(const std::string& file, const char* list, const char* key) const {
    std::vector<std::string> out;
    const Json doc = file_json(file);
    for (const Json& e : doc[list]) out.push_back(e.value(key, std::string("?")));
    return out;
  }
  test::SubsystemShell shell_{map_subsystem()};
};

TEST_F(SampleShop, FillIntoAnEmptyHomeThenCheckRefusesAndClearUndoes) {
  EXPECT_EQ(json_write(run("sample_check").value),
            R"({"menu":0,"members":0,"sessions":0,"has_real_work":false})");
  const InvokeAnswer filled = run("sample_fill", Json{{"nowUnix", 0}, {"force", false}});
  ASSERT_FALSE(filled.is_error()) << filled.error;
  EXPECT_EQ(filled.value["menu"], 4);
  EXPECT_EQ(filled.value["walk"].size(), 5u);
  EXPECT_EQ(count_named("shop.json.덮기전"), 0);
  EXPECT_FALSE(exists("tickets.json"));
  EXPECT_FALSE(exists("bookings.json"));

  const Json shop = file_json("shop.json");
  EXPECT_EQ(shop["name"], "샘플 로스터리");
  EXPECT_EQ(shop["menu"][3], Json({{"name", "샘플 오늘의 원두"}, {"price", nullptr}, {"image", nullptr}}));
  // Dates of nowUnix 0: 10 February, 4 January and 2 March 1970.
  const Json passes = file_json("passes.json")["passes"];
  ASSERT_EQ(passes.size(), 4u);
  EXPECT_EQ(passes[0]["expires"], 19700210);
  EXPECT_EQ(passes[1]["expires"], 19700104);
  EXPECT_EQ(passes[2]["expires"], 19700302);
  EXPECT_EQ(passes[2]["frozen_at"], 0);
  EXPECT_EQ(passes[3]["expires"], 0);
  EXPECT_EQ(test::json_keys(passes[0]),
            (std::vector<std::string>{"asset", "name", "phone", "kind", "expires", "visits_total", "visits_used",
                                      "visits", "frozen_at", "note", "issued", "updated"}));
  const Json sessions = file_json("sessions.json")["sessions"];
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(json_write(sessions[1]["waiting"]), R"([{"name":"박대기","phone":"","people":1,"at":0}])");

  EXPECT_EQ(json_write(run("sample_check").value), R"({"menu":4,"members":4,"sessions":2,"has_real_work":true})");
  EXPECT_EQ(run("sample_fill", Json{{"nowUnix", 0}, {"force", false}}).error,
            "이미 메뉴 4개, 회원 4명, 수업 2개가 있습니다. 샘플을 넣으면 덮어씁니다.");

  const InvokeAnswer cleared = run("sample_clear");
  ASSERT_FALSE(cleared.is_error()) << cleared.error;
  EXPECT_EQ(json_write(cleared.value), R"({"removed":[{"what":"passes.json","count":4},)"
                                       R"({"what":"sessions.json","count":2},{"what":"shop.json","count":1}]})");
  EXPECT_EQ(json_write(run("sample_check").value),
            R"({"menu":0,"members":0,"sessions":0,"has_real_work":false})");
  EXPECT_EQ(json_write(run("sample_clear").value), R"({"removed":[]})");
}

TEST_F(SampleShop, DatesAndStampsFollowTheGivenTime) {
  struct Case {
    int64_t now;
    int64_t soon, frozen_day;
  };
  // 2026-12-18 12:00 UTC; one second before 1970; 1969-12-01.
  const std::vector<Case> cases = {{1797595200, 20261221, 20805}, {-1, 19700103, -1}, {-2678400, 19691204, -31}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(path("passes.json"));
    ASSERT_FALSE(run("sample_fill", Json{{"nowUnix", c.now}, {"force", true}}).is_error());
    const Json passes = file_json("passes.json")["passes"];
    EXPECT_EQ(passes[1]["expires"], c.soon) << c.now;
    EXPECT_EQ(passes[2]["frozen_at"], c.frozen_day) << c.now;
    EXPECT_EQ(passes[0]["issued"], c.now);
    EXPECT_EQ(file_json("sessions.json")["sessions"][0]["booked"][0]["at"], c.now);
  }
}

TEST_F(SampleShop, ForcedFillKeepsCopiesAndNeverReplacesAnOldOne) {
  put("shop.json", R"({"name":"진짜 가게","menu":[{"name":"커피","price":3000}]})");
  put("tickets.json", R"({"tickets":[1]})");
  put("bookings.json", R"({"bookings":[]})");
  put("shop.json.덮기전", "older copy");
  EXPECT_FALSE(run("sample_fill", Json{{"nowUnix", 1000}, {"force", false}}).error.empty());
  EXPECT_EQ(file_json("shop.json")["name"], "진짜 가게");

  ASSERT_FALSE(run("sample_fill", Json{{"nowUnix", 1000}, {"force", true}}).is_error());
  EXPECT_EQ(content("shop.json.덮기전"), "older copy");
  EXPECT_EQ(json_parse(content("shop.json.덮기전-1000")).value_or(Json())["name"], "진짜 가게");
  EXPECT_EQ(content("tickets.json.덮기전"), R"({"tickets":[1]})");
  EXPECT_EQ(content("tickets.json"), R"({"tickets":[1]})");
  EXPECT_TRUE(exists("bookings.json.덮기전"));
  EXPECT_FALSE(exists("passes.json.덮기전"));  // there was none to keep
  EXPECT_EQ(file_json("shop.json")["name"], "샘플 로스터리");
}

TEST_F(SampleShop, ForcedFillStopsWhenACopyCannotBeMade) {
  put("shop.json", R"({"name":"진짜 가게","menu":[{"name":"커피"}]})");
  put("passes.json", R"({"passes":[{"asset":"GYM/M#REAL"}]})");
  // Folders where the copies of the member book would go: no copy can be
  // written there, whoever runs the test.
  std::filesystem::create_directories(path("passes.json.덮기전"));
  std::filesystem::create_directories(path("passes.json.덮기전-5"));
  const InvokeAnswer a = run("sample_fill", Json{{"nowUnix", 5}, {"force", true}});
  EXPECT_TRUE(a.error.starts_with("덮어쓰기 전 사본을 만들지 못했습니다: passes.json: ")) << a.error;
  EXPECT_EQ(file_json("shop.json")["name"], "진짜 가게");
  EXPECT_EQ(marks("passes.json", "passes", "asset"), (std::vector<std::string>{"GYM/M#REAL"}));
  EXPECT_TRUE(exists("shop.json.덮기전"));  // made before the one that failed
}

TEST_F(SampleShop, ClearTakesOnlyMarkedRecords) {
  put("passes.json", R"({"passes":[{"asset":"GYM/M#REAL","name":"a"},{"asset":"GYM/M#SAMPLE2"},)"
                     R"({"id":"GYM/M#SAMPLE9"},{"asset":7,"id":"GYM/M#SAMPLE3"},"text",{"asset":"GYM/M#REAL2"}]})");
  put("sessions.json", R"({"sessions":[{"id":"s-real"},{"id":"s-sample-1"}]})");
  put("shop.json", R"({"name":"내 가게","menu":[{"name":"샘플 아메리카노","price":4500}]})");
  const InvokeAnswer a = run("sample_clear");
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(json_write(a.value),
            R"({"removed":[{"what":"passes.json","count":2},{"what":"sessions.json","count":1}]})");
  EXPECT_EQ(json_write(file_json("passes.json")["passes"]),
            R"([{"asset":"GYM/M#REAL","name":"a"},{"asset":7,"id":"GYM/M#SAMPLE3"},"text",{"asset":"GYM/M#REAL2"}])");
  EXPECT_EQ(marks("sessions.json", "sessions", "id"), (std::vector<std::string>{"s-real"}));
  EXPECT_EQ(file_json("shop.json")["name"], "내 가게");
}

TEST_F(SampleShop, CountsReadOnlyLists) {
  struct Case {
    std::string shop, passes;
    uint64_t menu, members;
  };
  const std::vector<Case> cases = {
      {R"({"name":"x","hours":"9-18"})", "", 0, 0},
      {R"({"menu":{"a":1}})", R"({"passes":{}})", 0, 0},
      {R"({"menu":[1,2]})", R"(not json)", 2, 0},
      {R"([1])", R"({"passes":[{},{},{}]})", 0, 3},
  };
  for (const Case& c : cases) {
    put("shop.json", c.shop);
    if (c.passes.empty()) std::filesystem::remove(path("passes.json"));
    else put("passes.json", c.passes);
    const Json counts = run("sample_check").value;
    EXPECT_EQ(counts["menu"], c.menu) << c.shop;
    EXPECT_EQ(counts["members"], c.members) << c.passes;
    EXPECT_EQ(counts["has_real_work"], c.menu + c.members > 0);
  }
}

// A members file that cannot be opened counts no members, but may hold
// them: the fill is refused rather than writing the samples over it.
TEST_F(SampleShop, AFileThatCannotBeOpenedIsNotFilledOver) {
  put("passes.json", R"({"passes":[{"asset":"A1","name":"손님"}]})");
  const auto before = files();
  {
    test::FailingOpens full({"passes.json"});
    const InvokeAnswer filled = run("sample_fill", Json{{"nowUnix", 0}, {"force", false}});
    EXPECT_NE(filled.error.find(os_error_text(EMFILE)), std::string::npos) << filled.error;
  }
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace qs::map
