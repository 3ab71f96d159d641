// The pure rules of the wizard: the details check, the dates, the printout
// file names.
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "creation/creation_step.h"
#include "creation/entry_details.h"
#include "creation/image_data.h"
#include "creation/printouts.h"

namespace qs::creation {
namespace {

// Runs tables of inputs through the wizard's checking functions and compares each result, written
// out as text, with the exact JSON or error message expected. The tables cover entry details,
// printout file names, the node request for each creation step, and pictures as data URLs. Several
// rows carry more than one fault, so the expected message also fixes which check comes first;
// reordering checks in the tested code can therefore fail a row. The repeat helper builds strings
// of multi-byte characters, which shows that text limits count characters and not bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// Exactly fifty entries, the most allowed, of which the last three are empty and should be trimmed
// away.
const Json kFifty = [] {
  Json a = Json::array();
  for (int i = 0; i < 47; ++i) a.push_back("n" + std::to_string(i));
  for (int i = 0; i < 3; ++i) a.push_back("");
  return a;
}();

// Details that are no object count as empty, and each kind keeps its own fields: a certificate
// gets the default template course, a work drops template, photo_slot and rows, a ticket drops
// recipients. An unknown template is still an error for a ticket. In recipients, null becomes an
// empty name and trailing empties go, but a leading one stays: ["", " 김 ", null, ""] gives ["",
// "김"]. Control characters are looked for before trimming, since "ab\n" is refused; "\xc2\x85" is
// the two-byte form of U+0085.
TEST(EntryDetails, CheckedForm) {
  // Dates are checked by shape and range, not by calendar: 2024-02-31 passes, while month 13, the
  // year 1999 and a one-digit month fail. Length is measured after trimming, so 80 letters between
  // two spaces fit the issuer limit of 80. Sixty Hangul syllables, 180 bytes, fit the signer limit
  // of 60. An unknown lang or a numeric issued_on is dropped silently, but a numeric file_name is
  // an error. A blank description disappears, whereas an empty display_title is kept.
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
  // For rows, the place in the list matters: an empty row before a filled one is kept as {}, while
  // a list of nothing but empty rows is left out. The message names rows counting from 1, and the
  // non-object 7 still takes a place, so the bad date after it is reported for row 3. A photo_slot
  // of false is kept, but 1 is no boolean and is dropped.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind + " " + json_write(k.details));
    auto r = check_entry_details(k.details, k.kind);
    // Key order counts too: a row that gives recipients before template still expects template
    // first, so the order is the checker's and not the input's.
    EXPECT_EQ(r ? json_write(*r) : r.message(), k.answer);
  }
  // Fifty with the last three empty keep 47 names.
  auto fifty = check_entry_details(Json{{"recipients", kFifty}}, "work");
  ASSERT_TRUE(fifty);
  EXPECT_EQ((*fifty)["recipients"].size(), 47u);
}

// Which names are printouts, which go with the whole-list files, and that
// removing one entry's files leaves the others' sheets.
TEST(PrintoutNames, Grammar) {
  // An id is 32 hex digits in either case. The mixed case here shows that parsing returns the id
  // as written, without folding it.
  const std::string a = "0123456789abcdef0123456789ABCDEF";
  // A number after the id runs from 1 to 999 without leading zeros, so -0, -01 and -1000 are
  // refused. A temporary name ends in .pending- and 16 hex digits; 15 are too few. It may follow
  // the bare id, a number or -list, and only the last of these makes it a list file as well.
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
    // Stops the test on a mismatch, because the checks below dereference parsed.
    ASSERT_EQ(parsed.has_value(), k.printout);
    if (!parsed) continue;
    EXPECT_EQ(parsed->id, a);
    EXPECT_EQ(parsed->temporary, k.temporary);
    EXPECT_EQ(is_list_printout_tail(parsed->tail), k.list);
  }
}

// The requests the node gets for each step, and each refusal, first failure
// first.
TEST(CreationStep, RequestsAndRefusals) {
  // A well-formed fingerprint of 46 characters. The bad ones below keep that length and swap the
  // last character for l or O, which the base58 alphabet leaves out.
  const std::string fp = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
  // ABC#T0 to ABC#T49: the largest batch allowed, with no name repeated.
  const std::vector<std::string> fifty = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 50; ++i) v.push_back("ABC#T" + std::to_string(i));
    return v;
  }();
  using Names = std::vector<std::string>;
  using Opt = std::optional<std::string>;
  // A brand is issued as a single unit whatever the quantity, and the change address is not passed
  // on. A ticket passes on both, and the flag before the fingerprint tells whether there is one.
  // Uniques lose the "ABC#" prefix and repeat the one fingerprint for each name: two names give
  // two copies, and no fingerprint gives null instead of a list.
  struct Case {
    std::string step, brand;
    Names names;
    std::uint64_t qty;
    Opt print, change;
    std::string answer;  // "method params" or the error text
  } cases[] = {
      {"brand", "ABC", {}, 99, {}, Opt("Rchange"), R"(issue ["ABC",1,"","",0,true,false,""])"},
      {"brand", "ABCDEFGHIJ12", {}, 0, {}, {}, R"(issue ["ABCDEFGHIJ12",1,"","",0,true,false,""])"},
      {"brand", "RVNX", {}, 0, {}, {}, R"(issue ["RVNX",1,"","",0,true,false,""])"},
      {"ticket", "ABC", {"ABC/VIP1"}, 1'000'000, Opt(fp), Opt("Rchange"),
       R"(issue ["ABC/VIP1",1000000,"","Rchange",0,true,true,")" + fp + R"("])"},
      {"ticket", "ABC", {"ABC/VIP1"}, 1, {}, {}, R"(issue ["ABC/VIP1",1,"","",0,true,false,""])"},
      {"uniques", "ABC", {"ABC#A-1", "ABC#B"}, 0, Opt(fp), Opt("Rc"),
       R"(issueunique ["ABC",["A-1","B"],[")" + fp + R"(",")" + fp + R"("],"","Rc"])"},
      {"uniques", "ABC", {"ABC#A"}, 0, {}, {}, R"(issueunique ["ABC",["A"],null,"",""])"},
      {"uniques", "ABC", fifty, 0, {}, {}, "50"},
      {"brand", "AB", {}, 0, {}, {}, "브랜드 이름을 확인해 주세요."},
      {"brand", "ABCDEFGHIJ123", {}, 0, {}, {}, "브랜드 이름을 확인해 주세요."},
      {"brand", "RVN", {}, 0, {}, {}, "브랜드 이름을 확인해 주세요."},
      {"brand", "AbC", {}, 0, {}, {}, "브랜드 이름을 확인해 주세요."},
      {"brand", "A_C", {}, 0, {}, {}, "브랜드 이름을 확인해 주세요."},
      {"Brand", "A.C", {}, 0, {}, {}, "브랜드 이름을 확인해 주세요."},
      {"brand", "ABC", {}, 0, Opt(fp.substr(0, 45) + "l"), {}, "파일 지문 모양이 올바르지 않습니다."},
      {"brand", "ABC", {}, 0, Opt(fp.substr(0, 45) + "O"), {}, "파일 지문 모양이 올바르지 않습니다."},
      {"brand", "ABC", {"ABC/X"}, 0, {}, {}, "이름 등록에는 다른 것을 붙이지 않습니다."},
      {"brand", "ABC", {}, 0, Opt(fp), {}, "이름 등록에는 다른 것을 붙이지 않습니다."},
      {"ticket", "ABC", {"ABC/A", "ABC/B"}, 1, {}, {}, "티켓 이름은 하나여야 합니다."},
      {"ticket", "ABC", {"ABCD/T1"}, 1, {}, {}, "티켓 이름이 브랜드 아래에 있지 않습니다."},
      {"ticket", "ABC", {"ABC/"}, 1, {}, {}, "티켓 이름 모양을 확인해 주세요."},
      {"ticket", "ABC", {"ABC/T-1"}, 1, {}, {}, "티켓 이름 모양을 확인해 주세요."},
      {"ticket", "ABCDEFGHIJ12", {"ABCDEFGHIJ12/ABCDEFGHIJKLMNOPQR"}, 1, {}, {}, "티켓 이름 모양을 확인해 주세요."},
      {"ticket", "ABC", {"ABC/T"}, 0, {}, {}, "티켓은 1~1000000장까지 만들 수 있습니다."},
      {"ticket", "ABC", {"ABC/T"}, 1'000'001, {}, {}, "티켓은 1~1000000장까지 만들 수 있습니다."},
      {"uniques", "ABC", {}, 0, {}, {}, "한 번에 1~50장까지 만들 수 있습니다."},
      {"uniques", "ABC", {"ABC/A"}, 0, {}, {}, "작품 이름이 브랜드 아래에 있지 않습니다."},
      {"uniques", "ABC", {"ABC#-A"}, 0, {}, {}, "작품 이름 모양을 확인해 주세요."},
      {"uniques", "ABC", {"ABC#A-"}, 0, {}, {}, "작품 이름 모양을 확인해 주세요."},
      {"uniques", "ABC", {"ABC#ABCDEFGHIJKLMNOPQRS"}, 0, {}, {}, "작품 이름 모양을 확인해 주세요."},
      {"uniques", "ABC", {"ABC#A", "ABC#B", "ABC#A", "ABC#-"}, 0, {}, {}, "같은 이름이 두 번 들어 있습니다."},
      {"album", "ABC", {}, 0, {}, {}, "알 수 없는 만들기 단계입니다."},
  };
  // The brand is checked before the step, so "Brand" with A.C reports the brand name. A malformed
  // fingerprint is reported before the rule that a brand takes none. Unique names are taken in
  // turn: in A, B, A, "-" the repeated third name is reported before the badly shaped fourth is
  // reached. Hyphens are allowed inside a unique name but not at its ends, and a ticket name with
  // one is refused.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.step + " " + k.brand);
    auto r = check_creation_step(k.step, k.brand, k.names, k.qty, k.print, k.change);
    // The answer "50" marks the full batch, where only the number of names is compared instead of
    // a long parameter text.
    if (k.answer == "50") {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->params[1].size(), 50u);
      continue;
    }
    EXPECT_EQ(r ? r->method + " " + json_write(r->params) : r.message(), k.answer);
  }
  std::vector<std::string> many = fifty;
  // The added name is new and well formed, so the count of 51 is the only fault.
  many.push_back("ABC#X");
  EXPECT_EQ(check_creation_step("uniques", "ABC", many, 0, {}, {}).message(), "한 번에 1~50장까지 만들 수 있습니다.");
}

// Pictures as data URLs: the declared type, the size before and after
// decoding, and the signature.
TEST(ImageData, UrlsInAndOut) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  const std::string jpeg = "\xFF\xD8\xFFjpeg";
  const auto b64 = [](const std::string& b) { return base64_encode(b); };
  auto r = image_data_url("data:image/png;base64," + b64(png), kPhotoLimit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes, png);
  EXPECT_EQ(r->type, "image/png");
  // Seven bytes encode to 12 characters ending in "=="; cutting to 11 removes one "=", so
  // incomplete padding must still decode.
  EXPECT_EQ(image_data_url("data:image/jpeg;base64," + b64(jpeg).substr(0, 11), kPhotoLimit)->type, "image/jpeg");
  // The declared type must be exact, so image/jpg fails even with JPEG bytes, and a PNG label on
  // JPEG bytes fails on the signature. The long runs of A would be no picture either, but get the
  // size message, so the text length is checked first: 409,600 bytes need 546,136 characters, and
  // 546,142 is over. The last row has 409,601 bytes, which also encode to 546,136 characters, so
  // its excess shows only after decoding.
  struct Case {
    std::string url;
    std::size_t limit;
    std::string error;
  } cases[] = {
      {"data:image/jpg;base64," + b64(jpeg), kPhotoLimit, "PNG 나 JPG 그림만 넣을 수 있어요."},
      {"data:image/png;base64", kPhotoLimit, "PNG 나 JPG 그림만 넣을 수 있어요."},
      {"data:image/png;base64," + b64(jpeg), kPhotoLimit, "그림 파일이 아니거나 너무 커요."},
      {"data:image/png;base64,@@@@", kPhotoLimit, "그림을 읽지 못했어요."},
      {"data:image/png;base64," + std::string(546'142, 'A'), kPhotoLimit, "그림이 너무 커요(400KB 까지)."},
      {"data:image/png;base64," + std::string(2'097'161, 'A'), kMarkLimit, "그림이 너무 커요(1536KB 까지)."},
      {"data:image/png;base64," + b64(png + std::string(409'600 - png.size() + 1, 'x')), kPhotoLimit,
       "그림 파일이 아니거나 너무 커요."},
  };
  for (const Case& k : cases) {
    auto e = image_data_url(k.url, k.limit);
    // Only the first 40 characters are printed on failure, since some of these URLs run to
    // hundreds of thousands.
    ASSERT_FALSE(e) << k.url.substr(0, 40);
    EXPECT_EQ(e.message(), k.error) << k.url.substr(0, 40);
  }
  // Exactly at the limit passes; its text is under the early size bound.
  const std::string full = png + std::string(409'600 - png.size(), 'x');
  EXPECT_TRUE(image_data_url("data:image/png;base64," + b64(full), kPhotoLimit));
  // In this direction the type is read from the leading bytes. Two bytes of the JPEG signature are
  // too few, and a GIF yields no URL.
  EXPECT_EQ(image_bytes_data_url(png), "data:image/png;base64," + b64(png));
  EXPECT_EQ(image_bytes_data_url(jpeg), "data:image/jpeg;base64," + b64(jpeg));
  EXPECT_EQ(image_bytes_data_url("\xFF\xD8"), std::nullopt);
  EXPECT_EQ(image_bytes_data_url("GIF89a"), std::nullopt);
}

}  // namespace
}  // namespace qs::creation
