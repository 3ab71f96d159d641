/*
 * Checks the reader and writer of the node's settings file in temporary folders, comparing exact
 * text, permission bits and the JSON answers. The writer replaces the managed settings and keeps
 * other lines; the reader splits the file into managed values and other lines, following the
 * node's own rules. The last tests cover the two helpers beneath: conf_number, which turns text
 * into a number, and conf_values_with, which lays changes over current values.
 */
#include "base/json.h"
#include "node/node_conf.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/answer_json.h"
#include "support/temp_dir.h"

namespace qs::node {
namespace {

// Binary mode keeps \r and other bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The stream is a temporary, so the text is written and the file closed before the next statement
// runs.
void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

mode_t mode_of(const fs::path& p) {
  // Zeroed first, so the result is 0 if stat fails.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Dereferences the parse result without a check, so the text must be valid JSON.
Json obj(std::string_view text) { return *json_parse(text); }

struct WriterCase {
  const char* name;
  const char* old_text;  // nullptr: no file
  const char* values;
  const char* expected;
};

class ConfWriterTest : public ::testing::TestWithParam<WriterCase> {};

// The mode must be 0600 whether the file existed before or is created here, and no temporary file
// may remain.
TEST_P(ConfWriterTest, WritesExactText) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto conf = dir / "dorod.conf";
  if (c.old_text) put(conf, c.old_text);
  auto r = test::answer_json(conf_write_at(conf, obj(c.values)));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(slurp(conf), c.expected);
  EXPECT_EQ(mode_of(conf), 0600u);
  EXPECT_FALSE(fs::exists(dir / "dorod.conf.tmp"));
}

// Settings are written in a fixed order, whatever the order in the object. In kept_lines,
// prune=550 goes, the four new lines land above [main], and the dbcache line below the header
// stays. In odd_values_are_zero, values that are not whole signed 64-bit numbers become 0, while
// -1 is kept. Blank lines at the end stay when settings follow them, but shrink to one line end
// when none do.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfWriterTest,
    ::testing::Values(
        // Unmanaged lines verbatim (spaces, comments, sections), the
        // managed settings the node reads dropped wherever they stood, new
        // ones in order above the first section, where the node reads them.
        WriterCase{"kept_lines",
                   "# mine\n  rpcuser=alice  \nprune=550\n[main]\n\tdbcache = 300\nrpcpassword=s3cret\n",
                   R"({"upnp":1,"server":1,"dbcache":450,"prune":5000})",
                   "# mine\n  rpcuser=alice  \nprune=5000\ndbcache=450\nserver=1\nupnp=1\n[main]\n\tdbcache = 300\n"
                   "rpcpassword=s3cret\n"},
        WriterCase{"repeated_and_commented",
                   "  dbcache = 300\ndbcache=600\n#dbcache=100\n", R"({"dbcache":700})", "#dbcache=100\ndbcache=700\n"},
        WriterCase{"empty_object_removes_all", "prune=1\nserver=1\nfoo=bar\n\n\n", "{}", "foo=bar\n"},
        WriterCase{"not_an_object_counts_as_empty", "server=1\n", "[1,2]", "\n"},
        WriterCase{"null_removes_line", "prune=550\n", R"({"prune":null,"server":1})", "server=1\n"},
        WriterCase{"odd_values_are_zero", "",
                   R"({"server":true,"dbcache":"450","maxconnections":450.5,"prune":-1,"maxmempool":18446744073709551615,"upnp":[1]})",
                   "prune=-1\ndbcache=0\nmaxconnections=0\nmaxmempool=0\nserver=0\nupnp=0\n"},
        WriterCase{"other_case_and_no_equals_stay", "DBCACHE=300\ndbcache\n", R"({"dbcache":1})",
                   "DBCACHE=300\ndbcache\ndbcache=1\n"},
        WriterCase{"crlf_becomes_lf", "a=1\r\nprune=3\r\n b \r\n", R"({"server":1})", "a=1\n b \nserver=1\n"},
        WriterCase{"bom_line_is_not_managed", "\xEF\xBB\xBFprune=550\nprune=1\n", R"({})",
                   "\xEF\xBB\xBFprune=550\n"},
        WriterCase{"written_above_a_section", "x=1\n[test]", R"({"server":1})", "x=1\nserver=1\n[test]\n"},
        WriterCase{"negated_and_commented_settings_go", "noassetindex=1\nprune=550 # small\n", R"({"assetindex":1})",
                   "assetindex=1\n"},
        WriterCase{"missing_file", nullptr, R"({"server":1})", "server=1\n"},
        WriterCase{"nothing_left", "prune=1\n", "{}", "\n"},
        WriterCase{"trailing_blanks_kept_before_settings", "a=1\n\n\n", R"({"server":1})", "a=1\n\n\nserver=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfWriter, AnswersWhatItWroteAndKeepsOneBackup) {
  test::TempDir dir;
  const auto conf = dir / "dorod.conf";
  put(conf, "rpcpassword=pw\nprune=1\n");
  ::chmod(conf.c_str(), 0644);
  // "other" is not a managed setting, so it appears neither in the answer nor in the file. prune
  // is listed before server although the object names it second.
  auto r = test::answer_json(conf_write_at(conf, obj(R"({"server":1,"prune":550,"other":7})")));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(json_write(*r), R"({"wrote":[{"key":"prune","value":550},{"key":"server","value":1}],"backup":")" +
                                (dir / "dorod.conf.bak").string() + R"(","needs_restart":true})");
  EXPECT_EQ(slurp(dir / "dorod.conf.bak"), "rpcpassword=pw\nprune=1\n");
  // The RPC password is inside: both files owner-only whatever they were.
  EXPECT_EQ(mode_of(conf), 0600u);
  EXPECT_EQ(mode_of(dir / "dorod.conf.bak"), 0600u);

  // One generation: the second write keeps the first write's result.
  ASSERT_TRUE(test::answer_json(conf_write_at(conf, obj("{}"))));
  // This is the first write's result, which also shows that "other" was not written.
  EXPECT_EQ(slurp(dir / "dorod.conf.bak"), "rpcpassword=pw\nprune=550\nserver=1\n");
}

// A mode stricter than 0600 is not widened. An ordinary owner cannot open a 0400 file for writing,
// yet the content must change and the mode stay.
TEST(ConfWriter, StricterModeIsKeptAndStaleTempReplaced) {
  test::TempDir dir;
  const auto conf = dir / "dorod.conf";
  put(conf, "a=1\n");
  ::chmod(conf.c_str(), 0400);
  put(dir / "dorod.conf.tmp", "stale");
  ASSERT_TRUE(test::answer_json(conf_write_at(conf, obj(R"({"server":1})"))));
  EXPECT_EQ(slurp(conf), "a=1\nserver=1\n");
  EXPECT_EQ(mode_of(conf), 0400u);
  EXPECT_FALSE(fs::exists(dir / "dorod.conf.tmp"));
}

TEST(ConfWriter, FailuresLeaveTheFileAlone) {
  test::TempDir dir;
  // No node data folder: the writer does not create it.
  auto missing = test::answer_json(conf_write_at(dir / "nowhere" / "dorod.conf", obj(R"({"server":1})")));
  ASSERT_FALSE(missing);
  // rfind with position 0 tests only the start of the message, as the rest depends on the system
  // error.
  EXPECT_EQ(missing.message().rfind("쓰지 못했습니다: ", 0), 0u);
  // Error 2 is ENOENT, so the message must carry the real cause.
  EXPECT_NE(missing.message().find("(os error 2)"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  // A file that exists but cannot be read is not replaced by one started
  // from nothing.
  if (::geteuid() != 0) {
    const auto conf = dir / "dorod.conf";
    put(conf, "rpcpassword=keep\n");
    ::chmod(conf.c_str(), 0000);
    auto r = test::answer_json(conf_write_at(conf, obj(R"({"server":1})")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message().rfind("쓰지 못했습니다: ", 0), 0u);
    ::chmod(conf.c_str(), 0600);
    // Needs the mode restored just above; with 0000, slurp would return an empty string.
    EXPECT_EQ(slurp(conf), "rpcpassword=keep\n");
  }
}

TEST(ConfReader, ReadsManagedValuesAndOtherLines) {
  test::TempDir dir;
  const auto conf = dir / "dorod.conf";
  put(conf,
      "dbcache = 450\r\nassetindex=0\n  # prune=1\nprune=550 # small\n[main]\nserver=1\n"
      "rpcuser=alice\nassetindex=1\nupnp=+7\nmaxmempool=-5\nmaxconnections=99999999999999999999\n"
      "addressindex=true\n\xE3\x80\x80rpcport=8766\xC2\xA0\n");
  Json r = test::answer_json(conf_read_at(conf));
  EXPECT_EQ(r["path"], conf.string());
  EXPECT_EQ(r["exists"], true);
  // As the node reads them: the first line of a key, a comment cut off,
  // nothing below a section header.
  EXPECT_EQ(json_write(r["values"]), R"({"dbcache":450,"assetindex":0,"prune":550})");
  // Lines below the header land here even when their key is managed, and comment lines are left
  // out. Trimming also covers Unicode spaces, as the rpcport line shows.
  EXPECT_EQ(json_write(r["others"]),
            R"(["[main]","server=1","rpcuser=alice","assetindex=1","upnp=+7","maxmempool=-5",)"
            R"("maxconnections=99999999999999999999","addressindex=true","rpcport=8766"])");
  // The same odd values without a section header now count as settings. Overflow and "true" read
  // as 0, and the first of the two server lines wins.
  put(conf, "upnp=+7\nmaxmempool=-5\nmaxconnections=99999999999999999999\naddressindex=true\nserver=1\nserver=0\n");
  EXPECT_EQ(json_write(test::answer_json(conf_read_at(conf))["values"]),
            R"({"upnp":7,"maxmempool":-5,"maxconnections":0,"addressindex":0,"server":1})");

  Json none = test::answer_json(conf_read_at(dir / "absent.conf"));
  EXPECT_EQ(none["exists"], false);
  EXPECT_TRUE(none["values"].empty());
  EXPECT_TRUE(none["others"].empty());

  // Not UTF-8: read as empty, though it exists.
  put(dir / "bad.conf", "server=1\n\xFF\n");
  Json bad = test::answer_json(conf_read_at(dir / "bad.conf"));
  EXPECT_EQ(bad["exists"], true);
  // One bad byte discards the whole text, so the valid server=1 before it is not reported either.
  EXPECT_TRUE(bad["values"].empty());
}

// Both ends of the signed 64-bit range are read exactly. One past the end gives 0 and is not
// clamped, and so does text that is not a whole number, such as "1.0" or a lone sign.
TEST(ConfReader, NumbersFollowTheSignedRule) {
  EXPECT_EQ(conf_number("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(conf_number("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(conf_number("9223372036854775808"), 0);
  EXPECT_EQ(conf_number("+"), 0);
  EXPECT_EQ(conf_number(""), 0);
  EXPECT_EQ(conf_number("+-1"), 0);
  EXPECT_EQ(conf_number("1.0"), 0);
}

TEST(ConfOverlay, NullRemovesAndUnnamedKeysStay) {
  Json current = obj(R"({"assetindex":1,"upnp":1,"prune":550,"dbcache":300})");
  Json next = conf_values_with(current, obj(R"({"server":1,"dbcache":450,"prune":null})"));
  // dbcache gets its new value in its old place, prune is removed, and the new key server goes to
  // the end.
  EXPECT_EQ(json_write(next), R"({"assetindex":1,"upnp":1,"dbcache":450,"server":1})");
  // A null current value counts as an empty object, while changes that are not an object leave the
  // current values as they were.
  EXPECT_EQ(json_write(conf_values_with(Json(), obj(R"({"a":1})"))), R"({"a":1})");
  EXPECT_EQ(json_write(conf_values_with(current, Json("x"))), json_write(current));
}

}  // namespace
}  // namespace qs::node
