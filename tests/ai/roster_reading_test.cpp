#include <gtest/gtest.h>

#include "ai/ai_commands.h"
#include "ai/form_tasks.h"
#include "ai/roster_reading.h"
#include "base/json.h"
#include "base/record_write.h"
#include "base/text.h"
#include "support/ai_sim.h"
#include "support/data_home_test.h"

namespace qs::ai {
namespace {

std::string table_of(std::string_view reply) {
  auto table = roster_table_from_json(*json_parse(reply));
  return table ? json_write(record_json(*table)) : "none";
}

TEST(RosterNormaliser, RowsAreRebuiltAndUnsureRenumbered) {
  const std::string empty_row = R"({"recipient":"","course":"","grade":"","date":"","number":"","note":""})";
  const struct {
    std::string reply, table;
  } cases[] = {
      {R"({"rows":[]})", R"({"rows":[],"unsure":[],"why":""})"},
      {R"({"unsure":[0]})", "none"},
      {R"({"rows":{}})", "none"},
      {R"([1])", "none"},
      {R"({"rows":[{"recipient":"김 민수","x":"y"},{"note":" 지각 "},)" + empty_row +
           R"(,{"recipient":"이\n서연","number":12},{"course":null,"grade":true}],"unsure":[3,1,3,2,-1,1.0,"2",9],"why":7})",
       R"({"rows":[{"recipient":"김 민수","course":"","grade":"","date":"","number":"","note":""},)"
       R"({"recipient":"","course":"","grade":"","date":"","number":"","note":"지각"},)"
       R"({"recipient":"이 서연","course":"","grade":"","date":"","number":"12","note":""}],"unsure":[1,2],"why":"7"})"},
      {R"({"rows":["text",5,{"recipient":"a\u200Bb\u202E"}],"unsure":[0,2],"why":null})",
       R"({"rows":[{"recipient":"ab","course":"","grade":"","date":"","number":"","note":""}],"unsure":[0],"why":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(table_of(c.reply), c.table) << c.reply;
}

TEST(RosterNormaliser, LimitsCountCharacters) {
  Json rows = Json::array();
  for (int i = 0; i < 650; ++i) rows.push_back(i == 3 ? Json("not a row") : Json{{"recipient", "학생" + std::to_string(i)}});
  const std::string long_field = std::string(119, 'x') + " " + std::string(10, 'y');
  rows[0]["note"] = long_field;
  rows[1]["note"] = std::string(130, 'n');
  const Json reply{{"rows", rows}, {"unsure", {0, 500, 501, 649}}, {"why", std::string(300, 'w')}};
  const RosterTable table = *roster_table_from_json(reply);
  ASSERT_EQ(table.rows.size(), 500u);
  EXPECT_EQ(table.rows.back().recipient, "학생500");  // the text at position 3 does not count
  EXPECT_EQ(table.rows[0].note, std::string(119, 'x'));
  EXPECT_EQ(table.rows[1].note, std::string(120, 'n'));
  EXPECT_EQ(table.unsure, (std::vector<std::uint64_t>{0, 499}));
  EXPECT_EQ(utf8_length(table.why), 200u);
  EXPECT_EQ(clean_value_text(nullptr, 5), "");
  const Json korean = std::string("가나다라마바");
  EXPECT_EQ(clean_value_text(&korean, 5), "가나다라마");
}

class RosterReading : public test::AiSimSuite {
 protected:
  test::SubsystemShell shell_{ai_subsystem()};
  std::string read(std::string_view provider, std::string_view task, std::string_view image) {
    auto a = shell_.run_json("ai_read_image", {{"provider", provider}, {"task", task}, {"image", image}});
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  }
  Json sent(size_t i) { return *json_parse(sim_->requests()[i]["body"].get<std::string>()); }
  static std::string png_url() { return "data:image/png;base64," + base64_encode(kPng); }
  static constexpr std::string_view kPng = "\x89PNG\r\n\x1a\nrest";
};

TEST_F(RosterReading, RefusalsComeBeforeAnyRequest) {
  give_keys({"anthropic"});
  const struct {
    std::string task, image, failure;
  } cases[] = {
      {"cert_roster", "data:image/gif;base64,R0lG", "알 수 없는 작업입니다."},
      {"menu", png_url(), "알 수 없는 작업입니다."},
      {"cert_roster_photo", "data:image/gif;base64,R0lGODlh", "PNG 나 JPG 그림만 넣을 수 있어요."},
      {"cert_roster_photo", "data:image/jpeg;base64," + base64_encode(kPng), "그림 파일이 아니거나 너무 커요."},
  };
  for (const auto& c : cases) EXPECT_EQ(read("anthropic", c.task, c.image), "fail:" + c.failure) << c.task;
  EXPECT_EQ(read("nobody", "cert_roster_photo", png_url()), "fail:알 수 없는 제공자입니다.");
  EXPECT_TRUE(shell_.run_json("ai_read_image", {{"provider", "anthropic"}, {"task", "cert_roster_photo"}}).is_error());
  EXPECT_TRUE(sim_->requests().empty());
}

TEST_F(RosterReading, ThePictureGoesInEachInterfacesForm) {
  give_keys({"anthropic", "google", "openai"});
  const std::string data = base64_encode(kPng);
  const std::string fenced = "```json\n{\"rows\":[{\"recipient\":\"박지훈\"}],\"unsure\":[0],\"why\":\"\"}\n```";
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({{{"body", {{"content", Json::array({{{"text", fenced}}})}}}}})));
  ASSERT_TRUE(sim_->answer("/v1beta/models/gemini-3.8-flash:generateContent",
                           Json::array({{{"body", {{"candidates", Json::array({{{"content",
                               {{"parts", Json::array({{{"text", "명단이 아닙니다 " + std::string(700, 'z')}}})}}}}})}}}}})));
  const std::string table = R"({"rows":[{"recipient":"박지훈","course":"","grade":"","date":"","number":"","note":""}],)"
                            R"("unsure":[0],"why":""})";
  EXPECT_EQ(read("anthropic", "cert_roster_photo", png_url()), table);
  const std::string failed = read("google", "cert_roster_photo", png_url());
  EXPECT_EQ(failed, "fail:" + std::string(kRosterUnreadText) + "\n\n명단이 아닙니다 " + std::string(591, 'z'));
  EXPECT_EQ(read("openai", "cert_roster_photo", png_url()), "fail:" + std::string(kRosterUnreadText) + "\n\nopenai says hi");

  const Json anthropic = sent(0);
  EXPECT_EQ(anthropic["max_tokens"], 4000);
  EXPECT_EQ(anthropic["system"], std::string(kRosterPhotoTaskPrompt));
  EXPECT_EQ(json_write(anthropic["messages"]),
            R"([{"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
                data + R"("}},{"type":"text","text":"이 명단을 표로 옮겨 주세요."}]}])");
  const Json gemini = sent(1);
  EXPECT_EQ(json_write(gemini["contents"]),
            R"([{"role":"user","parts":[{"inline_data":{"mime_type":"image/png","data":")" + data +
                R"("}},{"text":"이 명단을 표로 옮겨 주세요."}]}])");
  EXPECT_EQ(gemini["generationConfig"], (Json{{"responseMimeType", "application/json"}}));
  const Json openai = sent(2);
  EXPECT_EQ(openai["messages"][1]["content"], roster_openai_content("data:image/png;base64," + data));
  EXPECT_EQ(openai["response_format"]["type"], "json_object");
}

TEST_F(RosterReading, EmptyKeyGoesOutAndTheKeyIsHidden) {
  store_->put(keystore::ai_credential_service(), "anthropic", "");
  ASSERT_TRUE(sim_->answer("/v1/messages", Json::array({{{"body", {{"id", "m"}}}}})));
  EXPECT_EQ(read("anthropic", "cert_roster_photo", png_url()), "fail:" + std::string(kRosterUnreadText) + "\n\n");
  EXPECT_EQ(sim_->requests()[0]["headers"]["x-api-key"], "");
  EXPECT_EQ(roster_failure_text("a key-xyz-0123456789 b", "key-xyz-0123456789"),
            std::string(kRosterUnreadText) + "\n\na [키 가림] b");
}

}  // namespace
}  // namespace qs::ai
