// Certificate sheets, documents, marks, photos and printouts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "creation/certificate_document.h"
#include "creation/certificate_files.h"
#include "creation/certificate_host.h"
#include "creation/certificate_marks.h"
#include "creation/certificate_print.h"
#include "creation/certificate_sheet.h"
#include "creation/printouts.h"
#include "creation_test_support.h"
#include "home/paths.h"
#include "ipfs/dropped_paths.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qs::creation {
namespace {

namespace fs = std::filesystem;
using test_support::CreationCommands;
using test_support::HistoryHome;
using test_support::output_of;

// Eight signature bytes plus six of filler, 14 in all. It is no real image, yet the tests below
// expect it to be taken as one, so they depend on the leading bytes alone.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kJpeg = std::string("\xFF\xD8\xFF", 3) + "jpeg";
// The size counts decoded bytes, not characters of the URL. Padding goes after the signature, and
// a size of 14 or less leaves kPng whole, so the result still passes as a PNG.
std::string png_url(std::size_t size = 0) {
  std::string bytes = kPng;
  if (size > bytes.size()) bytes.resize(size, 'p');
  return "data:image/png;base64," + base64_encode(bytes);
}

// The title and issuer hold <, > and & so that the sheets have something to escape. The single row
// names no course, which makes the title stand in wherever a course is printed.
Json small_entry(std::string kind, std::string template_name) {
  return Json{{"id", "0123456789abcdef0123456789abcdef"},
              {"kind", kind},
              {"template", template_name},
              {"title", "Pottery <Basics>"},
              {"rows", Json::array({Json{{"grade", "A"}, {"number", "No. 7"}, {"date", "2025-03-07"}}})},
              {"issuer", "Clay & Co"},
              {"signer", "Kim"},
              {"fingerprint", test_support::kPrint},
              {"photo_slot", true}};
}

// The verification host is shared by the whole process. The old value is read in the initializer
// list, before the constructor body replaces it, and is put back at scope end even when an ASSERT
// leaves the test early.
struct HostGuard {
  explicit HostGuard(std::string host) : old_(verification_host()) { set_verification_host(std::move(host)); }
  ~HostGuard() { set_verification_host(old_); }
  std::string old_;
};

// The fixed number holds a slash and a hash, two characters that must be percent-encoded in the QR
// address but are printed as they are on the sheet.
std::string page_of(const Json& entry, std::string_view tmpl, int lang, std::string name, CertificateMarks marks = {},
                    std::optional<std::string> photo = std::nullopt) {
  return render_certificate_page(entry, tmpl, lang, CertificatePage{"ACME/CERT#1", std::move(name), 0, photo}, marks);
}

// The QR drawing has a test of its own; the golden sheets leave it out.
TEST(CertificateSheet, EveryTemplateAndLanguageMatchesTheGoldenSheets) {
  // With an empty host the sheets carry neither address nor QR, so the golden text also stays
  // independent of the host set at build time.
  HostGuard host("");
  std::string sheets;
  // The order here, with languages as the inner loop, is the order of pages in the golden file.
  // Reordering the pairs changes the expected text even if no page has changed.
  const std::pair<std::string, std::string> kinds[] = {
      {"certificate", "course"}, {"certificate", "thanks"}, {"certificate", "proof"}, {"work", "proof"}};
  for (const auto& [kind, tmpl] : kinds)
    for (int lang = 0; lang < kLangCount; ++lang) sheets += page_of(small_entry(kind, tmpl), tmpl, lang, "홍길동") + "\n";
  const fs::path golden = fs::path(QS_SOURCE_DIR) / "tests/creation/golden/certificate_sheets.html";
  // Setting the variable to any value, even an empty one, rewrites the golden file from the
  // current output, and the comparison below then passes by construction. The temporary stream is
  // closed at the end of this statement, so the file is complete before it is read back.
  if (std::getenv("QS_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << sheets;
  EXPECT_EQ(sheets, file_text(golden));
}

TEST(CertificateSheet, NameFittingDatesAndFacts) {
  HostGuard host("verify.example");
  const Json entry = small_entry("certificate", "course");
  // Searches for an unclosed class attribute so that the tag is found whatever size or script
  // class follows. If the paragraph is missing, substr throws on npos and the test fails.
  const auto name_tag = [&](const std::string& name) {
    const std::string page = page_of(entry, "course", 0, name);
    const auto at = page.find("<p class=\"name");
    return page.substr(at, page.find('>', at) - at + 1);
  };
  // Each repeat adds one character but three bytes, so the cases below also show that fitting goes
  // by character: ten of them are 30 bytes and still get the normal size.
  const auto hangul = [](int n) {
    std::string s;
    while (n-- > 0) s += "가";
    return s;
  };
  // Widths are sums over characters: a Hangul syllable counts 1, the lowercase letters 0.52 and
  // the capitals 0.66. A sum of 10 keeps the normal size, 10.56 and 17 give long, 18 to 24 give
  // xlong and 25 gives xxlong. The latin class needs a name without Hangul and disappears once a
  // size class applies, as with the 16 capitals.
  struct NameCase {
    std::string name, tag;
  } names[] = {
      {"abcdefghij", "<p class=\"name latin\">"},       // 5.2
      {"abcdefghij한", "<p class=\"name\">"},
      {"홍길동", "<p class=\"name\">"},
      {hangul(25), "<p class=\"name xxlong\">"},
      {hangul(24), "<p class=\"name xlong\">"},         // exactly 24
      {hangul(18), "<p class=\"name xlong\">"},
      {hangul(17), "<p class=\"name long\">"},
      {hangul(10), "<p class=\"name\">"},               // exactly 10
      {"ABCDEFGHIJKLMNO", "<p class=\"name latin\">"},  // 9.9
      {"ABCDEFGHIJKLMNOP", "<p class=\"name long\">"},  // 10.56
      {"", "<p class=\"name\">"},
  };
  for (const auto& c : names) EXPECT_EQ(name_tag(c.name), c.tag) << c.name;
  // An empty name leaves a blank element to write on instead of an empty paragraph.
  EXPECT_NE(page_of(entry, "course", 0, "").find("<span class=\"blank\"></span>"), std::string::npos);

  // Language 0 is Korean, 1 English and 2 Japanese, and 3 shares the layout of 2. Leading zeros
  // are dropped, so 03-07 becomes 3 and 7. Text that is not in the year-month-day form with
  // hyphens, such as 2025/03/07 or 2025-03, is printed exactly as given.
  struct DateCase {
    std::string date;
    int lang;
    std::string shown;
  } dates[] = {{"2025-03-07", 0, "2025년 3월 7일"}, {"2025-03-07", 1, "March 7, 2025"},
               {"2025-03-07", 2, "2025年3月7日"},   {"2025-03-07", 3, "2025年3月7日"},
               {"2025/03/07", 1, "2025/03/07"},     {"2025-03", 0, "2025-03"}};
  for (const auto& c : dates) {
    // A fresh copy for each case keeps the changed row out of the shared entry.
    Json e = entry;
    e["rows"][0]["date"] = c.date;
    EXPECT_NE(page_of(e, "course", c.lang, "x").find("<span class=\"v\">" + c.shown + "</span>"), std::string::npos)
        << c.date << " " << c.lang;
  }
  // Without a row this entry has no other source for a date, so the cell keeps its label and shows
  // a ruled line in place of the value.
  Json no_date = entry;
  no_date["rows"] = Json::array();
  EXPECT_NE(page_of(no_date, "course", 0, "x").find("<div class=\"cell date\"><span class=\"label\">발급일</span><span "
                                                    "class=\"v\"><span class=\"line\"></span>"),
            std::string::npos);

  // A course named in the row takes precedence over the title. Thirty characters (90 bytes) keep
  // the normal size, and the thirty-first switches the fact to the small class.
  for (const auto& [course, small] : {std::pair{hangul(30), false}, std::pair{hangul(31), true}}) {
    Json e = entry;
    e["rows"][0]["course"] = course;
    const std::string row = std::string("<div><dt>과정</dt><dd") + (small ? " class=\"small\"" : "") + ">" + course;
    EXPECT_NE(page_of(e, "course", 0, "x").find(row), std::string::npos) << small;
  }
}

TEST(CertificateSheet, BodyMarksFingerprintAndEnglishTitle) {
  HostGuard host("verify.example");
  Json entry = small_entry("certificate", "course");
  // Both placeholders are filled in and the results escaped. No row names a course, so {course}
  // becomes the title, and the name's ampersand arrives as &amp; once, not twice.
  entry["description"] = "{name} finished {course}.";
  const std::string page = page_of(entry, "course", 0, "Kim & Lee");
  EXPECT_NE(page.find("<p class=\"name latin\">Kim &amp; Lee</p>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"body\">Kim &amp; Lee finished Pottery &lt;Basics&gt;.</p>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"eyebrow\">Certificate of Completion</p><h1 class=\"doc\">수료증</h1>"),
            std::string::npos);
  // The Korean sheet shows the English title as a small line above its own heading. On the English
  // sheet that line would repeat the heading, so it is left out.
  const std::string english = page_of(entry, "course", 1, "x");
  EXPECT_EQ(english.find("eyebrow"), std::string::npos);
  EXPECT_NE(english.find("<h1 class=\"doc latin\">Certificate of Completion</h1>"), std::string::npos);

  // Dropping the fingerprint and signer reaches the fallback forms: a fingerprint label marked
  // none, and a signature cell whose value is empty but which still takes the stamp.
  Json bare = small_entry("certificate", "thanks");
  bare.erase("fingerprint");
  bare.erase("signer");
  // The style text is empty while both flags are set, which shows that the flags alone decide
  // whether the logo and stamp elements are written. The pictures themselves come through CSS.
  const std::string stamped = page_of(bare, "thanks", 0, "x", CertificateMarks{"", true, true});
  EXPECT_NE(stamped.find("<dt class=\"fpk none\">"), std::string::npos);
  EXPECT_NE(stamped.find("확인할 수 있어요.</p>"), std::string::npos);
  EXPECT_NE(stamped.find("<div class=\"cell sig\"><span class=\"label\">서명</span><span class=\"v\"></span><span "
                         "class=\"seal\"><i class=\"stamp\"></i></span></div>"),
            std::string::npos);
  EXPECT_NE(stamped.find("<div class=\"wm\" aria-hidden=\"true\"><i class=\"logo\"></i></div>"), std::string::npos);
  // An open photo slot with no photo still draws its frame, with a caption inside.
  EXPECT_NE(stamped.find("<figure class=\"photo empty\"><span>사진</span></figure>"), std::string::npos);
  const std::string photo = page_of(bare, "thanks", 0, "x", {}, png_url());
  EXPECT_NE(photo.find("<figure class=\"photo\"><img src=\"" + png_url() + "\" alt=\"\"></figure>"), std::string::npos);
  // A slot that is switched off wins over a supplied photo: no figure is drawn at all.
  bare["photo_slot"] = false;
  EXPECT_EQ(page_of(bare, "thanks", 0, "x", {}, png_url()).find("<figure"), std::string::npos);
}

// The QR of a sheet, read back from its drawing, is the code that qrencode
// makes of the verification address.
TEST(CertificateSheet, QrCodeCarriesTheEncodedNumber) {
  // The slash becomes %2F and the hash %23. Left bare, the hash would start a URL fragment and cut
  // the number short.
  EXPECT_EQ(verification_url("verify.example", "ACME/CERT#1"), "https://verify.example/verify/?a=ACME%2FCERT%231");
  // These marks stay as they are, the same set that JavaScript's encodeURIComponent leaves alone.
  EXPECT_EQ(verification_url("h", "AB-c_.!~*'()9"), "https://h/verify/?a=AB-c_.!~*'()9");
  // Other characters are encoded byte by byte from UTF-8, so this one syllable gives three
  // escapes.
  EXPECT_EQ(verification_url("h", "가"), "https://h/verify/?a=%EA%B0%80");

  HostGuard host("verify.example");
  const std::string page = page_of(small_entry("work", "proof"), "proof", 0, "x");
  // Found by place, not by a pattern: the standard regex recurses once per
  // character, and over the whole drawing that overflows a sanitizer
  // build's stack.
  const std::string open = R"(<div class="qr"><svg role="img" aria-label="QR" version="1.1" width=")";
  const std::size_t at = page.find(open);
  ASSERT_NE(at, std::string::npos);
  // A module is 8 units wide, so a width of 232 would mean 29 modules. Eight characters are enough
  // for the digits, and stoi stops at the closing quote.
  const int width = std::stoi(page.substr(at + open.size(), 8)) / 8;
  // The search starts after the end of the svg's own tag, so it finds the path data and not part
  // of an attribute on the svg itself.
  const std::size_t d = page.find("d=\"", page.find('>', at + open.size()));
  ASSERT_NE(d, std::string::npos);
  const std::string path = page.substr(d + 3, page.find('"', d + 3) - (d + 3));
  // Starts with all modules light. Rows are indexed by y and columns by x, to line up with the
  // text that qrencode prints.
  std::vector<std::string> drawn(static_cast<std::size_t>(width), std::string(static_cast<std::size_t>(width), ' '));
  // Each dark module is expected as its own closed 8 by 8 square. Matches this short keep the
  // regex recursion shallow. If the drawing ever merged neighbouring modules into longer runs,
  // they would no longer match and the grid would stay light there.
  const std::regex module("M(\\d+) (\\d+)h8v8h-8z");
  // The path gives x first and y second, so the groups are swapped for the row index: "M16
  // 8h8v8h-8z" marks row 1, column 2.
  for (auto it = std::sregex_iterator(path.begin(), path.end(), module); it != std::sregex_iterator(); ++it)
    drawn[std::stoul((*it)[2]) / 8][std::stoul((*it)[1]) / 8] = '#';
  // Skipping here still leaves the address checks and the search for the drawing in force. What is
  // lost without the tool is the module-by-module comparison.
  if (std::system("command -v qrencode >/dev/null") != 0) GTEST_SKIP() << "qrencode is not installed";
  // Error level M and a margin of 0 must agree with how the sheet draws its code. Another level
  // changes the modules, and a margin would shift them all.
  const std::string ascii =
      output_of("qrencode -l M -m 0 -t ASCII 'https://verify.example/verify/?a=ACME%2FCERT%231'");
  std::vector<std::string> expected;
  std::string line;
  for (char c : ascii) {
    if (c != '\n') {
      line += c;
      continue;
    }
    std::string row;
    // qrencode's ASCII form prints every module as two equal characters, so taking every other one
    // gives one character per module, the same scale as the drawn grid.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) row += line[i];
    expected.push_back(row);
    line.clear();
  }
  EXPECT_EQ(drawn, expected);
}

TEST(CertificateSheet, NoHostPrintsNeitherTheAddressNorTheQr) {
  for (int lang = 0; lang < kLangCount; ++lang) {
    {
      // The inner block ends this guard before the next one begins, so the second one saves and
      // restores the host that was there before the test.
      HostGuard host("");
      const std::string page = page_of(small_entry("work", "proof"), "proof", lang, "x");
      EXPECT_EQ(page.find("class=\"qr\""), std::string::npos) << lang;
      EXPECT_EQ(page.find("/verify"), std::string::npos) << lang;
      // The explanation of how to check goes away together with the address, since it would point
      // nowhere.
      EXPECT_EQ(page.find("class=\"how\""), std::string::npos) << lang;
      EXPECT_NE(page.find("<dd>ACME/CERT#1</dd>"), std::string::npos) << "the number still printed";
    }
    HostGuard host("verify.example");
    const std::string page = page_of(small_entry("work", "proof"), "proof", lang, "x");
    EXPECT_NE(page.find("<dd>verify.example/verify</dd>"), std::string::npos) << lang;
    EXPECT_NE(page.find("<div class=\"qr\"><svg"), std::string::npos) << lang;
  }
}

// A sheet whose entry names no date or issuer (the wizard's own) is dated
// the day its issue finished and issued by its brand.
TEST(CertificateSheet, DateAndIssuerFromTheFinishedIssue) {
  HostGuard host("");
  Json entry = small_entry("work", "proof");
  // Emptying the rows and removing the issuer leaves done_at and brand as the sources for the two
  // cells.
  entry["rows"] = Json::array();
  entry.erase("issuer");
  entry["brand"] = "DALBIT";
  std::tm day{};
  // tm counts years from 1900 and months from 0, so 11 is December.
  day.tm_year = 2026 - 1900;
  day.tm_mon = 11;
  day.tm_mday = 19;
  // Noon local time is far enough from midnight that an hour's shift cannot change the day. The -1
  // below lets mktime work out for itself whether daylight saving applies.
  day.tm_hour = 12;
  day.tm_isdst = -1;
  entry["done_at"] = static_cast<std::int64_t>(std::mktime(&day));
  const std::string page = page_of(entry, "proof", 0, "x");
  EXPECT_NE(page.find("<span class=\"label\">발급일</span><span class=\"v\">2026년 12월 19일</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<span class=\"label\">발급자</span><span class=\"v\">DALBIT</span>"), std::string::npos);
  // Named ones win.
  entry["issued_on"] = "2025-01-02";
  // done_at and brand are still set at this point, so the checks below show precedence: issued_on
  // beats the finishing time and issuer beats the brand.
  entry["issuer"] = "Clay & Co";
  const std::string named = page_of(entry, "proof", 0, "x");
  EXPECT_NE(named.find("2025년 1월 2일"), std::string::npos);
  EXPECT_NE(named.find("Clay &amp; Co"), std::string::npos);
}

TEST(CertificateDocument, ThePrintKeysAreCtrlP) {
  for (int lang = 0; lang < kLangCount; ++lang) {
    // The arguments are the language, the title, the finished sheets, their count, the preview
    // flag and extra CSS. The print hint sits in the bar, which is drawn when the preview flag is
    // off.
    const std::string doc = wrap_certificate_document(lang, "t", "<section></section>", 1, false, "");
    EXPECT_NE(doc.find("<b>Ctrl+P</b>"), std::string::npos) << lang;
    EXPECT_EQ(doc.find("⌘"), std::string::npos) << lang;
  }
}

TEST(CertificateDocument, BarPreviewAndFontRules) {
  // The count is passed in and not derived from the markup: one section is given here, yet the bar
  // says 3.
  const std::string doc = wrap_certificate_document(2, "A&B", "<section></section>", 3, false, ":root{--logo:x}");
  EXPECT_TRUE(doc.starts_with("<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\">"));
  EXPECT_NE(doc.find("<title>A&amp;B</title>"), std::string::npos);
  EXPECT_NE(doc.find("<div class=\"bar\"><span>3枚</span>"), std::string::npos);
  // The extra CSS comes last in the style element, directly before it closes.
  EXPECT_NE(doc.find(":root{--logo:x}</style></head><body><div class=\"bar\">"), std::string::npos);
  // A preview drops both the bar and the embedded fonts, leaving just the sheets inside main.
  const std::string preview = wrap_certificate_document(0, "t", "<section></section>", 1, true, "");
  EXPECT_NE(preview.find("<body class=\"preview\"><main><section></section></main></body></html>"), std::string::npos);
  EXPECT_EQ(preview.find("@font-face"), std::string::npos);
  EXPECT_EQ(preview.find("class=\"bar\""), std::string::npos);

  const std::string& css = certificate_font_css();
  // Equal addresses mean that both calls return a reference to one stored string and not a fresh
  // copy, so the large base64 text is kept once.
  EXPECT_EQ(&css, &certificate_font_css());
  // Five rules in table order, each a WOFF2 font (its "wOF2" signature).
  const std::vector<std::string> table = {"QS Cert Serif\";font-weight:400;font-style:normal",
                                          "QS Cert Serif\";font-weight:700;font-style:normal",
                                          "QS Cert Serif\";font-weight:800;font-style:normal",
                                          "Cormorant Garamond\";font-weight:300 700;font-style:normal",
                                          "Cormorant Garamond\";font-weight:300 700;font-style:italic"};
  std::vector<std::string> rules;
  // Collects the text before each newline. A last rule without its newline would be missed here,
  // which is why the ending is checked separately below.
  for (std::size_t start = 0, nl; (nl = css.find('\n', start)) != std::string::npos; start = nl + 1)
    rules.push_back(css.substr(start, nl - start));
  ASSERT_EQ(rules.size(), table.size());
  EXPECT_TRUE(css.ends_with("\n"));
  const std::string source = ";font-display:block;src:url(data:font/woff2;base64,";
  // A table row begins inside the quoted family name and carries the closing quote itself, so the
  // opening quote is added in front of it here.
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::string head = "@font-face{font-family:\"" + table[i] + source;
    ASSERT_TRUE(rules[i].starts_with(head)) << i;
    ASSERT_TRUE(rules[i].ends_with(") format(\"woff2\");}")) << i;
    // 19 is the length of the closing text checked just above. The two ASSERTs must come first:
    // they make sure that what remains between head and tail is the base64 data.
    const auto font = base64_decode(rules[i].substr(head.size(), rules[i].size() - head.size() - 19));
    ASSERT_TRUE(font) << i;
    EXPECT_TRUE(font->starts_with("wOF2")) << i;
  }
}

// The owner's verification host: saved in the data home, installed where
// the sheets read it, and back to the build setting when cleared.
using CertificateHostSetting = HistoryHome;
TEST_F(CertificateHostSetting, SavedReadBackInstalledAndCleared) {
  // The commands below change the process-wide host. This guard starts the test from the build
  // setting and puts the earlier value back afterwards.
  const HostGuard keep(build_verification_host());
  CreationCommands c;
  // outcome gives a command's result as JSON text, or "error: " followed by the message, so
  // success and refusal can be compared in the same way.
  EXPECT_EQ(c.outcome("certificate_verify_host"), R"({"host":")" + build_verification_host() + "\"}");
  // The spaces, the https scheme and the trailing slash are removed before the host is saved and
  // installed, and the reply shows the cleaned form.
  EXPECT_EQ(c.outcome("certificate_verify_host_set", Json{{"host", " https://verify.example.com/ "}}),
            R"({"host":"verify.example.com"})");
  EXPECT_EQ(verification_host(), "verify.example.com");
  EXPECT_EQ(json_parse(file_text(app_home_dir() / kCertificateSettingsFile)).value_or(Json()),
            Json({{"verify_host", "verify.example.com"}}));
  // Read again at the next start.
  set_verification_host("");
  // The value in memory has just been emptied, so the host that comes back can only have been read
  // from the settings file.
  install_certificate_host();
  EXPECT_EQ(verification_host(), "verify.example.com");

  // In order: a space, a plain http scheme, a path, a leading dot, an empty label, a port that is
  // not a number and a port of six digits. A four-digit port is accepted below.
  for (const char* bad : {"verify example.com", "http://verify.example.com", "verify.example.com/check", ".example",
                          "a..b", "host:port", "host:123456"})
    EXPECT_EQ(c.outcome("certificate_verify_host_set", Json{{"host", bad}}),
              "error: " + std::string(kVerifyHostFormText))
        << bad;
  EXPECT_EQ(c.outcome("certificate_verify_host_set", Json{{"host", "verify.example.com:8443"}}),
            R"({"host":"verify.example.com:8443"})");
  // An empty host is not an error. It clears the setting, and the reply names the build's host,
  // which is now in effect.
  EXPECT_EQ(c.outcome("certificate_verify_host_set", Json{{"host", ""}}),
            R"({"host":")" + build_verification_host() + "\"}");

  // A damaged file is never written over.
  std::ofstream(app_home_dir() / kCertificateSettingsFile, std::ios::trunc) << "{nope";
  EXPECT_EQ(c.outcome("certificate_verify_host_set", Json{{"host", "verify.example.com"}}),
            "error: " + std::string(kUnreadableNotSaved));
  EXPECT_EQ(file_text(app_home_dir() / kCertificateSettingsFile), "{nope");
}

class Printouts : public HistoryHome {
 protected:
  void SetUp() override {
    fs::create_directories(bin_.path());
    const fs::path opener = bin_.path() / "xdg-open";
    // The script writes its argument count and first argument to a .part file and then renames it.
    // The rename makes the finished file appear in one step, so a waiting test never reads half a
    // line.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> \"" << (bin_.path() / "opened").string()
                          << ".part\"\nmv \"" << (bin_.path() / "opened").string() << ".part\" \""
                          << (bin_.path() / "opened").string() << "\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    // The old PATH is kept behind the new directory because the script itself still needs mv.
    path_env_.emplace("PATH", bin_.path().string() + ":" + std::string(std::getenv("PATH")));
  }
  // What the fake opener was started with, once it has run.
  std::string opened() const {
    const fs::path file = bin_.path() / "opened";
    // The opener may still be running when the command returns, so this polls for up to 250 × 20
    // ms, or 5 seconds.
    for (int i = 0; i < 250 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return file_text(file);
  }
  // The names are the certificate numbers, one per sheet, while recipients is fixed at two people.
  // A third number therefore has no person to go with it.
  static Json done_entry(const std::string& id, Json names, std::string lang = "") {
    Json e = small_entry("certificate", "course");
    e["id"] = id;
    e["status"] = "done";
    e["names"] = std::move(names);
    e["recipients"] = Json::array({"홍길동", "Kim"});
    // The key is added only for a given language, so that a record without one can follow the
    // language of the request.
    if (!lang.empty()) e["lang"] = lang;
    return e;
  }
  void write_entries(const Json& entries) {
    write(json_write(Json{{"version", 1}, {"fingerprints", Json::array()}, {"entries", entries}}));
  }
  CreationCommands commands_;
  qs::test::TempDir bin_{"qs-bin"};
  // Members are destroyed in reverse order, so this goes before bin_, while the directory it puts
  // on PATH still exists.
  std::optional<qs::test::ScopedEnv> path_env_;
};

const std::string kId1 = "0123456789abcdef0123456789abcdef";
const std::string kId2 = "fedcba9876543210fedcba9876543210";

TEST_F(Printouts, PrintWritesTheSheetsAndOpensThemOnce) {
  Json pending = done_entry(kId2, Json::array({"X#1"}));
  pending["status"] = "started";
  // The 7 is not a string and is skipped, which leaves three sheets from four elements.
  write_entries(Json::array({done_entry(kId1, Json::array({"ACME#1", 7, "ACME#2", "ACME#3"}), "en"), pending}));
  // Photos are matched to recipients by position, and null means none: the first person has no
  // photo and the second has one.
  ASSERT_TRUE(save_recipient_photos(kId1, Json::array({nullptr, png_url()})));

  // The index counts from 0 but the file name counts from 1, so index 0 gives the suffix -1.
  const fs::path one = printouts_dir() / ("certificate-" + kId1 + "-1.html");
  EXPECT_EQ(commands_.outcome("create_print", Json{{"id", kId1}, {"lang", "ko"}, {"index", 0}}),
            json_write(Json{{"path", one.string()}}));
  EXPECT_EQ(opened(), "1:" + one.string() + "\n");
  const std::string sheet = file_text(one);
  // The request asked for Korean, but the record's own language wins.
  EXPECT_NE(sheet.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(sheet.find("<span>1 pages</span>"), std::string::npos);

  // The valid indexes are 0 to 2, because they count sheets and not raw elements. Had the 7 been
  // counted, 3 would have been the last valid one.
  EXPECT_EQ(commands_.outcome("create_print", Json{{"id", kId1}, {"lang", "ko"}, {"index", 3}}),
            "error: 그 차례의 증서가 없어요.");
  EXPECT_EQ(commands_.outcome("create_print", Json{{"id", kId2}, {"lang", "ko"}}),
            "error: 아직 다 만들지 않았어요. 만들기가 끝난 뒤에 인쇄할 수 있어요.");

  ASSERT_EQ(commands_.outcome("create_print", Json{{"id", kId1}, {"lang", "ko"}}).substr(0, 8), "{\"path\":");
  const std::string all = file_text(printouts_dir() / ("certificate-" + kId1 + ".html"));
  EXPECT_NE(all.find("<span>3 pages</span>"), std::string::npos);
  EXPECT_NE(all.find("<img src=\"" + png_url() + "\""), std::string::npos);
  EXPECT_NE(all.find("<p class=\"name\"><span class=\"blank\"></span></p>"), std::string::npos);  // third sheet
}

// The photos the screen saves, named by the dropped pictures' paths, reach
// the printed sheets of a record made without a photo slot, as the wizard
// makes them. A picture the core would refuse is refused by its name before
// anything is written.
TEST_F(Printouts, DroppedPhotosReachThePrintedSheets) {
  Json entry = done_entry(kId1, Json::array({"ACME#1", "ACME#2"}));
  // Without the key no slot is open at first. Saving photos has to open it, or the sheets would
  // leave them out.
  entry.erase("photo_slot");
  write_entries(Json::array({entry}));
  qs::test::TempDir drop{"qs-drop"};
  const fs::path folder = drop.path() / "사진";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "a.png", std::ios::binary) << kPng;
  std::ofstream(folder / "big.png", std::ios::binary) << kPng + std::string(409'601, 'p');
  std::ofstream(folder / "words.png", std::ios::binary) << "not a picture";
  std::ofstream(folder / "sub" / "c.png", std::ios::binary) << kPng;
  std::ofstream(drop.path() / "one.jpg", std::ios::binary) << kJpeg;
  std::ofstream(drop.path() / "elsewhere.png", std::ios::binary) << kPng;
  // Dropping a folder admits the files directly inside it, but not those in its subfolders or
  // beside it. A file dropped by itself is admitted by its own path.
  ipfs::remember_dropped_paths({folder.string(), (drop.path() / "one.jpg").string()});
  const auto save = [&](Json photos) {
    return commands_.outcome("create_photos_save", Json{{"id", kId1}, {"photos", std::move(photos)}});
  };
  const auto slot = [&] {
    return json_parse(commands_.outcome("create_history_get", Json{{"id", kId1}}))->value("photo_slot", false);
  };
  const struct {
    fs::path path;
    std::string refusal;
  } refused[] = {
      {drop.path() / "elsewhere.png", "error: 방금 창에 놓은 파일만 읽을 수 있어요."},
      {folder / "sub" / "c.png", "error: 방금 창에 놓은 파일만 읽을 수 있어요."},
      {folder / "big.png", "error: big.png: 그림 파일이 아니거나 너무 커요."},
      {folder / "words.png", "error: words.png: 그림 파일이 아니거나 너무 커요."},
      {folder / "gone.png", "error: gone.png: 파일을 찾지 못했어요."},
  };
  for (const auto& r : refused) {
    // A good picture goes first on purpose. Code that wrote each photo as soon as it was checked
    // would leave photo 0 behind, and the next check would catch it.
    EXPECT_EQ(save(Json::array({(folder / "a.png").string(), r.path.string()})), r.refusal) << r.path;
    EXPECT_FALSE(fs::exists(photo_path(kId1, 0))) << "nothing written";
  }
  EXPECT_FALSE(slot());

  // The reply is the number of photos saved.
  EXPECT_EQ(save(Json::array({(folder / "a.png").string(), (drop.path() / "one.jpg").string()})), "2");
  EXPECT_TRUE(slot());
  ASSERT_EQ(commands_.outcome("create_print", Json{{"id", kId1}, {"lang", "ko"}}).substr(0, 8), "{\"path\":");
  const std::string printed = file_text(printouts_dir() / ("certificate-" + kId1 + ".html"));
  EXPECT_NE(printed.find("<figure class=\"photo\"><img src=\"" + png_url() + "\""), std::string::npos);
  // The media type follows the picture, so the JPEG is embedded as image/jpeg and not under the
  // PNG label.
  EXPECT_NE(printed.find("<figure class=\"photo\"><img src=\"data:image/jpeg;base64," + base64_encode(kJpeg) + "\""),
            std::string::npos);
  // The list of dropped paths outlives the fixture, so it is emptied here to keep later tests from
  // inheriting it.
  ipfs::forget_dropped_paths_for_tests();
}

TEST_F(Printouts, PrintManyChecksEveryEntryFirst) {
  Json pending = done_entry(kId2, Json::array({"X#1"}));
  pending["status"] = "sending";
  write_entries(Json::array({done_entry(kId1, Json::array({"ACME#1", "ACME#2"})), pending}));
  const std::string limit = "error: 한 번에 기록 20건까지 묶어 인쇄할 수 있어요.";
  // An empty list and one of 21 get the same refusal. Repeats count towards the 20, as the list of
  // 21 equal ids below shows.
  EXPECT_EQ(commands_.outcome("create_print_many", Json{{"ids", Json::array()}, {"lang", "ko"}}), limit);
  EXPECT_EQ(commands_.outcome("create_print_many",
                              Json{{"ids", Json(std::vector<std::string>(21, kId1))}, {"lang", "ko"}}),
            limit);
  // The finished record comes first, so the missing output folder below shows that nothing is
  // written until each record has been checked.
  EXPECT_EQ(commands_.outcome("create_print_many", Json{{"ids", Json::array({kId1, kId2})}, {"lang", "ko"}}),
            "error: 아직 다 만들지 않았어요. 만들기가 끝난 뒤에 인쇄할 수 있어요.");
  EXPECT_FALSE(fs::exists(printouts_dir()));

  const fs::path all = printout_path(kId1, "all.html");
  // Repeated ids are kept, not merged: two sheets printed twice make the four in the bar.
  EXPECT_EQ(commands_.outcome("create_print_many", Json{{"ids", Json::array({kId1, kId1})}, {"lang", "ja"}}),
            json_write(Json{{"path", all.string()}}));
  EXPECT_EQ(opened(), "1:" + all.string() + "\n");
  EXPECT_NE(file_text(all).find("<span>4枚</span>"), std::string::npos);
}

TEST_F(Printouts, PreviewChecksTheForm) {
  const auto preview = [&](Json form) { return commands_.outcome("create_certificate_preview", Json{{"entry", form}, {"lang", "ko"}}); };
  std::string thirteen, fourteen;
  for (int i = 0; i < 13; ++i) thirteen += "가";
  // Thirteen syllables are accepted further down and this fourteenth is refused, so the two names
  // stand on either side of the limit.
  fourteen = thirteen + "가";
  const std::string name_text = "error: 미리보기 이름을 확인해 주세요.";
  EXPECT_EQ(preview(Json{{"kind", "certificate"}, {"names", Json::array({fourteen})}}), name_text);
  EXPECT_EQ(preview(Json{{"kind", "certificate"}, {"names", Json::array({""})}}), name_text);
  EXPECT_EQ(preview(Json{{"kind", "ticket"}, {"names", Json::array({"T"})}}),
            "error: 티켓은 인쇄 대신 판매 링크와 QR을 써요.");
  EXPECT_EQ(preview(Json{{"kind", "certificate"}, {"names", Json::array({"T"})}, {"preview_photo", png_url(409'601)}}),
            "error: 그림 파일이 아니거나 너무 커요.");
  // A title of 121 characters does not fail the preview. It is left out instead, as the search for
  // a run of t's shows.
  const std::string ok = preview(Json{{"kind", "certificate"},
                                      {"title", std::string(121, 't')},
                                      {"names", Json::array({thirteen})},
                                      {"preview_photo", png_url()}});
  // The page comes back as a JSON string, so it starts with a quote, and the quotes inside it are
  // escaped.
  ASSERT_EQ(ok.substr(0, 16), "\"<!doctype html>");
  EXPECT_NE(ok.find("body class=\\\"preview\\\""), std::string::npos);
  EXPECT_EQ(ok.find("ttttt"), std::string::npos);
  EXPECT_EQ(ok.find("@font-face"), std::string::npos);
}

TEST_F(Printouts, MarksAndPhotosKeepOnlyPictures) {
  const auto marks = [&](std::string_view cmd, Json args) { return commands_.outcome(cmd, std::move(args)); };
  EXPECT_EQ(marks("certificate_mark_save", Json{{"kind", "seal"}, {"image", "x"}}),
            "error: 로고나 도장만 넣을 수 있어요.");
  // The limit is 1,572,864 decoded bytes, or 1.5 MiB. This is one byte over, and the save below is
  // exactly on it.
  EXPECT_EQ(marks("certificate_mark_save", Json{{"kind", "logo"}, {"image", png_url(1'572'865)}}),
            "error: 그림 파일이 아니거나 너무 커요.");
  // The URL claims PNG but the bytes begin like a GIF. The decoded content decides, not the label.
  EXPECT_EQ(marks("certificate_mark_save",
                  Json{{"kind", "logo"}, {"image", "data:image/png;base64," + base64_encode("GIF89a....")}}),
            "error: 그림 파일이 아니거나 너무 커요.");
  EXPECT_EQ(marks("certificate_mark_save", Json{{"kind", "logo"}, {"image", png_url(1'572'864)}}),
            json_write(Json{{"logo", png_url(1'572'864)}, {"stamp", nullptr}}));
  // The file holds the decoded bytes and not the data URL, so its size equals the picture's.
  EXPECT_EQ(file_text(app_home_dir() / "cert-assets/logo.img").size(), 1'572'864u);
  // Clearing a mark that was never saved is no error, and the reply again gives the state of both
  // marks.
  EXPECT_EQ(marks("certificate_mark_clear", Json{{"kind", "stamp"}}),
            json_write(Json{{"logo", png_url(1'572'864)}, {"stamp", nullptr}}));
  const CertificateMarks style = read_marks_style();
  EXPECT_TRUE(style.has_logo && !style.has_stamp);
  EXPECT_EQ(style.style, ":root{--logo:url(" + png_url(1'572'864) + ")}");
  // A stored file that is no longer a picture reads as no mark at all, without an error.
  std::ofstream(app_home_dir() / "cert-assets/logo.img") << "not a picture";
  EXPECT_EQ(marks("certificate_marks", Json::object()), R"({"logo":null,"stamp":null})");

  // Three recipients but one number: four photos are refused and two accepted, so the limit comes
  // from the recipients.
  Json three = done_entry(kId1, Json::array({"A#1"}));
  three["recipients"] = Json::array({"a", "b", "c"});
  // Without recipients the limit falls back to the numbers. There is one here, so two photos are
  // refused and one is accepted.
  Json none = done_entry(kId2, Json::array({"A#1"}));
  none.erase("recipients");
  write_entries(Json::array({three, none}));
  const auto save = [&](const std::string& id, Json photos) {
    return marks("create_photos_save", Json{{"id", id}, {"photos", std::move(photos)}});
  };
  EXPECT_EQ(save(kId1, Json::array({png_url(), png_url(), png_url(), png_url()})), "error: 사진이 받는 사람보다 많아요.");
  EXPECT_EQ(save(kId2, Json::array({png_url(), png_url()})), "error: 사진이 받는 사람보다 많아요.");
  EXPECT_EQ(save(kId1, Json::array({png_url(), png_url(409'601)})), "error: 그림 파일이 아니거나 너무 커요.");
  EXPECT_FALSE(fs::exists(photo_path(kId1, 0)));
  EXPECT_EQ(save(kId1, Json::array({png_url(), png_url()})), "2");
  // A null removes the photo already stored in that place and is not counted, so the reply is 1.
  EXPECT_EQ(save(kId1, Json::array({nullptr, "data:image/jpeg;base64," + base64_encode(kJpeg)})), "1");
  EXPECT_FALSE(fs::exists(photo_path(kId1, 0)));
  EXPECT_EQ(read_recipient_photo(kId1, 1), "data:image/jpeg;base64," + base64_encode(kJpeg));
  EXPECT_EQ(save(kId2, Json::array({png_url()})), "1");
  EXPECT_EQ(save(kId1.substr(1), Json::array()), "error: 기록을 찾지 못했어요.");
  // Three characters are swapped for "../", which keeps the length at 32. The length alone cannot
  // refuse this id; its characters must be checked too.
  EXPECT_EQ(save("../" + kId1.substr(3), Json::array()), "error: 기록을 찾지 못했어요.");
  EXPECT_EQ(read_recipient_photo(kId1.substr(1), 1), std::nullopt);
}

TEST_F(Printouts, ListsAndSamplesAreSavedWithoutOverwriting) {
  Json pending = done_entry(kId2, Json::array({"X#1"}));
  pending["status"] = "started";
  write_entries(Json::array({done_entry(kId1, Json::array({"A#1"})), pending}));
  // The default data is base64 for "abc", which is what the saved files are compared with.
  const auto save = [&](std::string kind, std::string name, std::string data = "YWJj", bool open = false) {
    return commands_.outcome("certificate_file_save",
                             Json{{"kind", kind}, {"name", name}, {"data", data}, {"open", open}});
  };
  const fs::path list = printouts_dir() / ("certificate-" + kId1 + "-list.csv");
  EXPECT_EQ(save("list", kId1 + ".csv"), json_write(Json{{"path", list.string()}, {"where", printouts_dir().string()}}));
  EXPECT_EQ(file_text(list), "abc");
  // The extension is matched with its case, so .CSV is refused where .csv is accepted.
  EXPECT_EQ(save("list", kId1 + ".CSV"), "error: 파일 이름이 올바르지 않아요.");
  EXPECT_EQ(save("list", kId1 + ".xls"), "error: 파일 이름이 올바르지 않아요.");
  EXPECT_EQ(save("list", kId2 + ".xlsx"), "error: 아직 다 만들지 않았어요. 만들기가 끝난 뒤에 인쇄할 수 있어요.");
  // The line break inside the base64 is not skipped; the data is refused.
  EXPECT_EQ(save("list", kId1 + ".csv", "YW\nJj"), "error: 파일을 읽지 못했어요.");
  // This length is not a multiple of four, yet the answer concerns size, so the length is tested
  // before the text is decoded.
  EXPECT_EQ(save("list", kId1 + ".csv", std::string(11'184'819, 'A')), "error: 파일이 너무 커요.");
  EXPECT_EQ(save("poster", "x.csv"), "error: 알 수 없는 파일이에요.");
  EXPECT_EQ(save("sample", "샘플.xlsx"), "error: 샘플 파일 이름이 올바르지 않아요.");

  // Samples go to the desktop's download folder, else ~/Downloads, else home.
  qs::test::TempDir home{"qs-user"};
  // The new home has neither a Downloads folder nor a desktop setting yet, so the first sample
  // lands in the home folder itself.
  qs::test::ScopedEnv home_env("HOME", home.path().string());
  const std::string first = save("sample", "증서_명단_샘플.xlsx");
  EXPECT_EQ(first, json_write(Json{{"path", (home.path() / "증서_명단_샘플.xlsx").string()},
                                   {"where", home.path().string()}}));
  fs::create_directories(home.path() / "Downloads");
  fs::create_directories(home.path() / ".config");
  fs::create_directories(home.path() / "받은 파일");
  // The setting uses $HOME, which has to be expanded. Downloads exists by now as well, so this
  // also shows that the desktop's choice comes first.
  std::ofstream(home.path() / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/받은 파일\"\n";
  const fs::path got = home.path() / "받은 파일";
  // The name is already taken, so the next save must pick "(2)" and leave this text alone.
  std::ofstream(got / "증서_명단_샘플.xlsx") << "earlier";
  EXPECT_EQ(save("sample", "증서_명단_샘플.xlsx", "YWJj", true),
            json_write(Json{{"path", (got / "증서_명단_샘플 (2).xlsx").string()}, {"where", got.string()}}));
  EXPECT_EQ(opened(), "1:" + (got / "증서_명단_샘플 (2).xlsx").string() + "\n");
  EXPECT_EQ(file_text(got / "증서_명단_샘플.xlsx"), "earlier");
  EXPECT_EQ(file_text(got / "증서_명단_샘플 (2).xlsx"), "abc");

  // This file lies in the right folder under a sample's name, but it was not saved by the command,
  // so opening it is refused.
  EXPECT_EQ(commands_.outcome("certificate_sample_open", Json{{"path", (got / "증서_명단_샘플.xlsx").string()}}),
            "error: 방금 받은 샘플 파일만 열 수 있어요.");
  // The extra "." leads to the same file but makes a different path text. Paths are compared as
  // written, without being resolved first.
  EXPECT_EQ(commands_.outcome("certificate_sample_open", Json{{"path", (got / "." / "증서_명단_샘플 (2).xlsx").string()}}),
            "error: 방금 받은 샘플 파일만 열 수 있어요.");
  EXPECT_EQ(commands_.outcome("certificate_sample_open", Json{{"path", (got / "증서_명단_샘플 (2).xlsx").string()}}),
            "null");
  // The remembered list is emptied once it holds more than 20 paths.
  for (int n = 3; n <= 23; ++n) ASSERT_EQ(save("sample", "증서_명단_샘플.xlsx").substr(0, 8), "{\"path\":");
  // Two samples were remembered before the loop and it adds 21, which passes 20 on the way. The
  // list is emptied as a whole, so "(2)" is gone, while "(23)" was added afterwards and still
  // opens.
  EXPECT_EQ(commands_.outcome("certificate_sample_open", Json{{"path", (got / "증서_명단_샘플 (2).xlsx").string()}}),
            "error: 방금 받은 샘플 파일만 열 수 있어요.");
  EXPECT_EQ(commands_.outcome("certificate_sample_open", Json{{"path", (got / "증서_명단_샘플 (23).xlsx").string()}}),
            "null");
  // Takes every number from 3 to 99, and the plain name follows below, leaving "(2)" as the one
  // free place. The .xlsx samples do not count, since the extension differs.
  for (int n = 3; n <= 99; ++n) std::ofstream(got / ("증서_명단_샘플 (" + std::to_string(n) + ").csv")) << "";
  std::ofstream(got / "증서_명단_샘플.csv") << "";
  EXPECT_EQ(save("sample", "증서_명단_샘플.csv"), json_write(Json{{"path", (got / "증서_명단_샘플 (2).csv").string()},
                                                                 {"where", got.string()}}));
  // The save above took the last free name. The numbering ends at 99, so the command fails rather
  // than replace a file.
  EXPECT_EQ(save("sample", "증서_명단_샘플.csv"), "error: 다운로드 폴더에 샘플 파일을 만들지 못했어요.");
}

}  // namespace
}  // namespace qs::creation
