// The pure rules of the wizard: the details check, the dates, the printout
// file names.
#include <gtest/gtest.h>

#include "base/json.h"
#include "creation/entry_details.h"
#include "creation/printouts.h"

namespace qs::creation {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

const Json kFifty = [] {
  Json a = Json::array();
  for (int i = 0; i < 47; ++i) a.push_back("n" + std::to_string(i));
  for (int i = 0; i < 3; ++i) a.push_back("");
  return a;
}();

TEST(EntryDetails, CheckedForm) {
  struct Case {
    std::string kind;
    Json details;
    std::string answer;  // the checked object, or the error text
  } cases[] = {
      {"certificate", nullptr, R"({"template":"course","recipients":[]})"},
      {"ticket", Json::array(), "{}"},
      {"work", "text", R"({"recipients":[]})"},
      {"ticket", Json{{"template", "award"}}, "양식을 다시 골라 주세요."},
      {"work", Json{{"template", "proof"}, {"photo_slot", true}, {"rows", {{{"course", "x"}}}}}, R"({"recipients":[]})"},
      {"certificate", Json{{"recipients", nullptr}}, "받는 사람 목록을 확인해 주세요."},
      {"certificate", Json{{"recipients", Json(std::vector<std::string>(51, "a"))}}, "받는 사람은 한 번에 50명까지예요."},
      {"certificate", Json{{"recipients", {"a\tb"}}}, "받는 사람 이름에는 줄바꿈이나 제어 문자를 넣을 수 없어요."},
      {"certificate", Json{{"recipients", {"ab\n"}}}, "받는 사람 이름에는 줄바꿈이나 제어 문자를 넣을 수 없어요."},
      {"certificate", Json{{"recipients", {"a\xc2\x85"}}}, "받는 사람 이름에는 줄바꿈이나 제어 문자를 넣을 수 없어요."},
      {"certificate", Json{{"recipients", {3}}}, "받는 사람 이름을(를) 확인해 주세요."},
      {"certificate", Json{{"recipients", {"", " 김 ", nullptr, ""}}, {"template", "thanks"}},
       R"({"template":"thanks","recipients":["","김"]})"},
      {"ticket", Json{{"recipients", {"a"}}, {"lang", "fr"}, {"issued_on", 20240105}}, "{}"},
      {"work", Json{{"issued_on", "2024-02-31"}, {"lang", "ja"}}, R"({"recipients":[],"issued_on":"2024-02-31","lang":"ja"})"},
      {"work", Json{{"issued_on", "1999-12-31"}}, "발급일을 확인해 주세요."},
      {"work", Json{{"issued_on", "2024-13-01"}}, "발급일을 확인해 주세요."},
      {"work", Json{{"issued_on", "2024-1-05"}}, "발급일을 확인해 주세요."},
      {"ticket", Json{{"issuer", " " + std::string(80, 'i') + " "}}, R"({"issuer":")" + std::string(80, 'i') + R"("})"},
      {"ticket", Json{{"issuer", std::string(81, 'i')}}, "발급자 이름은(는) 80자까지 적을 수 있어요."},
      {"ticket", Json{{"signer", repeat("가", 61)}}, "서명 이름은(는) 60자까지 적을 수 있어요."},
      {"ticket", Json{{"signer", repeat("가", 60)}}, R"({"signer":")" + repeat("가", 60) + R"("})"},
      {"ticket", Json{{"display_title", ""}, {"file_name", 5}}, "파일 이름을(를) 확인해 주세요."},
      {"ticket", Json{{"description", "한 줄\n두 줄 "}}, R"({"description":"한 줄\n두 줄"})"},
      {"ticket", Json{{"description", "a\rb"}}, "설명에는 제어 문자를 넣을 수 없어요."},
      {"ticket", Json{{"description", "   "}, {"display_title", ""}}, R"({"display_title":""})"},
      {"ticket", Json{{"description", std::string(401, 'd')}}, "설명은(는) 400자까지 적을 수 있어요."},
      {"certificate", Json{{"rows", {Json::object(), Json::object()}}, {"photo_slot", 1}},
       R"({"template":"course","recipients":[]})"},
      {"certificate", Json{{"rows", {Json::object(), {{"note", "n"}}, {{"date", "2024-02-30"}, {"grade", 1}}}}},
       "등급을(를) 확인해 주세요."},
      {"certificate", Json{{"rows", {Json::object(), 7, {{"date", "2024-00-01"}}}}}, "3번째 줄 발급일을 확인해 주세요."},
      {"certificate", Json{{"rows", {Json::object(), {{"note", " n "}, {"date", "2100-01-01"}}}}, {"photo_slot", false}},
       R"({"template":"course","recipients":[],"photo_slot":false,"rows":[{},{"note":"n","date":"2100-01-01"}]})"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind + " " + json_write(k.details));
    auto r = check_entry_details(k.details, k.kind);
    EXPECT_EQ(r ? json_write(*r) : r.error(), k.answer);
  }
  // Fifty with the last three empty keep 47 names.
  auto fifty = check_entry_details(Json{{"recipients", kFifty}}, "work");
  ASSERT_TRUE(fifty);
  EXPECT_EQ((*fifty)["recipients"].size(), 47u);
}

// Which names are printouts, which go with the whole-list files, and that
// removing one entry's files leaves the others' sheets.
TEST(PrintoutNames, Grammar) {
  const std::string a = "0123456789abcdef0123456789ABCDEF";
  struct Case {
    std::string name;
    bool printout, temporary, list;
  } cases[] = {
      {"certificate-" + a + ".html", true, false, false},
      {"certificate-" + a + "-1.html", true, false, false},
      {"certificate-" + a + "-999.html", true, false, false},
      {"certificate-" + a + "-0.html", false, false, false},
      {"certificate-" + a + "-01.html", false, false, false},
      {"certificate-" + a + "-1000.html", false, false, false},
      {"certificate-" + a + "-all.html", true, false, true},
      {"certificate-" + a + "-list.xlsx", true, false, true},
      {"certificate-" + a + "-list.csv", true, false, true},
      {"certificate-" + a + "-list.pending-0123456789abcdef", true, true, true},
      {"certificate-" + a + ".pending-0123456789ABCDEF", true, true, false},
      {"certificate-" + a + "-12.pending-0123456789abcdef", true, true, false},
      {"certificate-" + a + ".pending-0123456789abcde", false, false, false},
      {"certificate-" + a + "-x.pending-0123456789abcdef", false, false, false},
      {"certificate-" + a.substr(0, 31) + "g.html", false, false, false},
      {"certificate-" + a.substr(0, 31) + "\xea\xb0\x80.html", false, false, false},
      {"certificate-" + a + ".htm", false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto parsed = parse_printout_file_name(k.name);
    ASSERT_EQ(parsed.has_value(), k.printout);
    if (!parsed) continue;
    EXPECT_EQ(parsed->id, a);
    EXPECT_EQ(parsed->temporary, k.temporary);
    EXPECT_EQ(is_list_printout_tail(parsed->tail), k.list);
  }
}

}  // namespace
}  // namespace qs::creation
