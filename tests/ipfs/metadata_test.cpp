/*
 * Covers the life of an asset's metadata document and the reading of files by CID. The plain tests
 * build a document from fields, write it as indented text and read it back for a chosen language,
 * comparing exact text each time. The fixture tests run the same steps as commands, then add files
 * to the daemon and fetch them through creator_cid_read. Those tests also look at the requests the
 * daemon recorded, to show which limits are applied before anything is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "ipfs/cid_read.h"
#include "ipfs/daemon_client.h"
#include "ipfs/metadata_document.h"
#include "support/answer_json.h"
#include "support/ipfs_daemon_fixture.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

// The parse result is dereferenced straight away, so the text passed in must be valid JSON.
Json meta_json(std::string_view text) { return *json_parse(text); }

// Each text as Python's json.dumps(value, indent=2, ensure_ascii=False)
// writes it (made with Python 3.11).
TEST(MetadataText, SameBytesAsPython) {
  struct Case {
    std::string json;
    std::string python;
  };
  // Floats switch to exponent form from 1e16 upwards and below 0.0001, with at least two exponent
  // digits: 1e15 becomes 1000000000000000.0 and 1e-5 becomes 1e-05. Empty objects and arrays stay
  // on one line even when nested. Control characters below 0x20 are escaped, but 0x7f and U+2028
  // go out raw, and a surrogate pair becomes one four-byte character. The largest unsigned and
  // smallest signed 64-bit integers keep all their digits.
  const std::vector<Case> cases = {
      {R"({"a":1e-5,"b":1e16,"c":1e15,"d":0.0001,"e":-0.0,"f":1.5,"g":123456789.123,"h":1e-7,"i":2.5e100,"j":100.0,"k":-1e-300})",
       "{\n  \"a\": 1e-05,\n  \"b\": 1e+16,\n  \"c\": 1000000000000000.0,\n  \"d\": 0.0001,\n  \"e\": -0.0,\n  \"f\": "
       "1.5,\n  \"g\": 123456789.123,\n  \"h\": 1e-07,\n  \"i\": 2.5e+100,\n  \"j\": 100.0,\n  \"k\": -1e-300\n}"},
      {R"(["tab\t nl\n cr\r bs\\ q\" ctl\u0001 del)" "\x7f" R"( 한글 \ud83d\ude00 \u2028"])",
       "[\n  \"tab\\t nl\\n cr\\r bs\\\\ q\\\" ctl\\u0001 del\x7f 한글 \xF0\x9F\x98\x80 \xE2\x80\xA8\"\n]"},
      {R"({"o":{},"a":[],"n":null,"t":true,"x":[1,[2,{}],{"k":[]}],"big":18446744073709551615,"neg":-9223372036854775808})",
       "{\n  \"o\": {},\n  \"a\": [],\n  \"n\": null,\n  \"t\": true,\n  \"x\": [\n    1,\n    [\n      2,\n      {}\n "
       "   ],\n "
       "   {\n      \"k\": []\n    }\n  ],\n  \"big\": 18446744073709551615,\n  \"neg\": -9223372036854775808\n}"},
      {"7", "7"},
      {R"("text")", "\"text\""},
  };
  for (const Case& c : cases) EXPECT_EQ(metadata_document_text(meta_json(c.json)), c.python) << c.json;
}

TEST(MetadataBuild, FieldsAndLanguages) {
  struct Case {
    MetadataFields fields;
    std::string doc;
  };
  // Name and description are written even when empty. Keywords or an issuer made of blanks,
  // including the wide space U+3000, are dropped, but text with content keeps its outer spaces. Of
  // the translations, the empty "ja" and the number under "fr" are skipped, and a names value that
  // is not an object is ignored. The admin_data and other_data sections appear when they have
  // something to hold.
  const std::vector<Case> cases = {
      {{.name = "", .description = ""}, R"({"rip0014":{"metadata":{"asset_data":{"name":"","description":""}}}})"},
      {{.name = "차", .description = "d", .keywords = " tea , cup "},
       R"({"rip0014":{"metadata":{"asset_data":{"name":"차","description":"d","keywords":" tea , cup "}}}})"},
      {{.name = "n", .description = "d", .keywords = " \t\u3000"},
       R"({"rip0014":{"metadata":{"asset_data":{"name":"n","description":"d"}}}})"},
      {{.name = "n", .description = "d", .issuer = "가게"},
       R"({"rip0014":{"metadata":{"asset_data":{"name":"n","description":"d"},"admin_data":{"issuer":"가게"}}}})"},
      {{.name = "n",
        .description = "d",
        .names = meta_json(R"({"en":"Tea","ja":"","fr":5,"ko":" 차 "})"),
        .descriptions = meta_json(R"({"en":"Hot"})"),
        .website = "https://x.example",
        .issuer = " "},
       R"({"rip0014":{"metadata":{"asset_data":{"name":"n","description":"d"},)"
       R"("admin_data":{"website_url":"https://x.example"},)"
       R"("other_data":{"name_en":"Tea","name_ko":" 차 ","description_en":"Hot"}}}})"},
      {{.name = "n", .description = "d", .names = meta_json(R"(["Tea"])"), .descriptions = Json("Hot")},
       R"({"rip0014":{"metadata":{"asset_data":{"name":"n","description":"d"}}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_write(build_asset_metadata(c.fields)), c.doc);
}

TEST(MetadataRead, LanguageAndFallbacks) {
  // Mixes usable values with wrong types: the keywords array and the numeric issuer must both read
  // as null, and icon_en must not replace the plain icon.
  const std::string inner =
      R"({"asset_data":{"name":"기본","description":"설명","icon":"i.png","keywords":["a"]},)"
      R"("admin_data":{"website_url":"https://w","issuer":5},)"
      R"("other_data":{"name_en":"Tea","description_en":"","name_fr":7,"icon_en":"x"},"ipfs_attachments":null})";
  struct Case {
    std::string doc;
    std::string lang;
    std::string result;
  };
  // This is the answer when nothing is found. Attachments default to an empty list when the key is
  // absent, whereas the explicit null in the document above stays null.
  const std::string nulls = R"({"name":null,"description":null,"icon":null,"keywords":null,"website":null,"issuer":null,"attachments":[]})";
  // The wrapped and the bare form of a document read the same. With "en", the empty description_en
  // wins over the base description, because it is still a string. With "fr", name_fr is the number
  // 7, so the base name is used.
  const std::vector<Case> cases = {
      {R"({"rip0014":{"metadata":)" + inner + "}}", "en",
       R"({"name":"Tea","description":"","icon":"i.png","keywords":null,"website":"https://w","issuer":null,"attachments":null})"},
      {inner, "en",
       R"({"name":"Tea","description":"","icon":"i.png","keywords":null,"website":"https://w","issuer":null,"attachments":null})"},
      {inner, "fr",
       R"({"name":"기본","description":"설명","icon":"i.png","keywords":null,"website":"https://w","issuer":null,"attachments":null})"},
      {inner, "", R"({"name":"기본","description":"설명","icon":"i.png","keywords":null,"website":"https://w","issuer":null,"attachments":null})"},
      {R"({"rip0014":{}})", "en", nulls},
      {R"("text")", "en", nulls},
      {"null", "en", nulls},
      {R"({"rip0014":{"metadata":{"ipfs_attachments":[{"cid":"Qm"}]}}})", "en",
       R"({"name":null,"description":null,"icon":null,"keywords":null,"website":null,"issuer":null,"attachments":[{"cid":"Qm"}]})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(json_write(qs::test::answer_json(read_metadata(meta_json(c.doc), c.lang))), c.result)
        << c.doc << " " << c.lang;
}

TEST_F(IpfsDaemon, MetadataCommandsAtOnce) {
  // An explicit null for keywords is treated like a missing field and leaves no key in the
  // document.
  auto built = run_text("build_metadata", R"({"name":"n","description":"d","names":{"en":"N"},"keywords":null})");
  ASSERT_FALSE(built.is_error()) << built.error;
  EXPECT_EQ(json_write(built.value),
            R"({"rip0014":{"metadata":{"asset_data":{"name":"n","description":"d"},"other_data":{"name_en":"N"}}}})");
  // The built document goes straight into the reader, so both sides must agree on the key name_en
  // for "N" to come back.
  auto read = run("read_metadata", Json{{"doc", built.value}, {"lang", "en"}});
  ASSERT_FALSE(read.is_error());
  EXPECT_EQ(read.value["name"], "N");
  // Here doc is missing and lang has the wrong type. The error must name doc, which fixes the
  // order in which arguments are checked.
  auto both_bad = run_text("read_metadata", R"({"lang":5})");
  ASSERT_TRUE(both_bad.is_error());
  EXPECT_NE(both_bad.error.find("`doc`"), std::string::npos) << both_bad.error;
  EXPECT_TRUE(run_text("build_metadata", R"({"name":"n"})").is_error());
}

TEST_F(IpfsDaemon, CidReadLimits) {
  // Stores and pins the bytes and returns their CID, so that the cases below can ask for content
  // of a known size.
  auto add = [](std::string_view bytes) {
    return (*qs::test::answer_json(ipfs_add_pinned("f", bytes)))["cid"].get<std::string>();
  };
  const std::string abc = add("abc");
  const std::string one = add("x");
  const std::string two = add("xy");
  const std::string million = add(std::string(1'000'001, 'm'));
  struct Case {
    std::string cid;
    std::string max;  // JSON, empty: absent
    std::string answer;
  };
  // Blanks around a CID are trimmed. A limit of 0 acts as 1: one byte passes and two are refused.
  // The limit in the refusal text is rounded down to whole megabytes, so 1000000 shows as 0MB.
  // Shape means 46 letters or digits starting with Qm; the row of 44 letters O meets that,
  // although base58 has no O, and fails later with the message for content that can't be fetched.
  const std::vector<Case> cases = {
      {abc, "", R"({"size":3,"data":"YWJj"})"},
      {" " + abc + "\n", "null", R"({"size":3,"data":"YWJj"})"},
      {one, "0", R"({"size":1,"data":"eA=="})"},
      {two, "0", "너무 커요(0MB 까지)."},
      {two, "2", R"({"size":2,"data":"eHk="})"},
      {million, "1000000", "너무 커요(0MB 까지)."},
      {add(""), "", R"({"size":0,"data":""})"},
      {"Qm" + std::string(43, 'a') + "-", "", "CID 모양이 아니에요(Qm… 46자)."},
      {"Qm" + std::string(43, 'a'), "", "CID 모양이 아니에요(Qm… 46자)."},
      {"zb" + std::string(44, 'a'), "", "CID 모양이 아니에요(Qm… 46자)."},
      {"Qm" + std::string(44, 'O'), "", "이 CID 를 지금 받을 수 없어요."},
  };
  for (const Case& c : cases) {
    Json payload = Json{{"cid", c.cid}};
    if (!c.max.empty()) payload["maxBytes"] = meta_json(c.max);
    auto a = run("creator_cid_read", payload);
    EXPECT_EQ(a.is_error() ? a.error : json_write(a.value), c.answer) << c.cid << " " << c.max;
  }
  (void)run("creator_cid_read", Json{{"cid", abc}, {"maxBytes", 50'000'000}});
  // The 50000000 asked for is cut to the ceiling of 26214400. One byte more is requested, so that
  // a file over the limit can be told from one that just fits.
  EXPECT_EQ(last_request()["query"], "arg=" + abc + "&length=26214401");
  const size_t before = requests().size();
  EXPECT_TRUE(run("creator_cid_read", Json{{"cid", abc}, {"maxBytes", -1}}).is_error());
  // A negative limit is refused before the daemon is contacted, so the request count stays the
  // same.
  EXPECT_EQ(requests().size(), before);
  // A reply that breaks off and a daemon that can't be reached have separate messages, so each is
  // provoked in turn.
  fault("cat", "cut");
  EXPECT_EQ(run("creator_cid_read", Json{{"cid", abc}}).error, "받는 중에 끊겼어요.");
  point_at_nothing();
  EXPECT_EQ(run("creator_cid_read", Json{{"cid", abc}}).error, "IPFS 에 닿지 못했어요. IPFS 가 켜져 있는지 확인해 주세요.");
}

TEST_F(IpfsDaemon, CidReadDefaultLimitIsTwentyFiveMegabytes) {
  // A file of exactly the default limit must come back whole, and one byte more must be refused.
  const std::string exact(kCidReadDefaultLimit, 'e');
  const std::string cid = (*qs::test::answer_json(ipfs_add_pinned("f", exact)))["cid"].get<std::string>();
  auto whole = run("creator_cid_read", Json{{"cid", cid}});
  ASSERT_FALSE(whole.is_error()) << whole.error;
  EXPECT_EQ(whole.value["size"], kCidReadDefaultLimit);
  const std::string over = (*qs::test::answer_json(ipfs_add_pinned("g", exact + "e")))["cid"].get<std::string>();
  EXPECT_EQ(run("creator_cid_read", Json{{"cid", over}}).error, "너무 커요(25MB 까지).");
}

}  // namespace
}  // namespace qs::ipfs
