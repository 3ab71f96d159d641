/*
 * Tests how a computer's identity is derived, kept in node.json, renamed and rebuilt. Most tests
 * send node_identity or node_rename through the fixture's shell and then compare both the answer
 * and the exact text on disk. The id follows from the machine text and the home path alone, so it
 * can be derived again after the file is lost, while the name lives only in the file. An existing
 * record is believed over a fresh derivation, and one that cannot be opened is left alone.
 */
#include "recovery/node_identity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include "identity_fixture.h"
#include "recovery/save_error.h"
#include "support/failing_opens.h"

namespace qs::recovery::identity_test {
namespace {

namespace fs = std::filesystem;

// The exact bytes of a new record: two-space indent, id before name, no final line break. The id
// goes in unescaped, which is enough for hex digits.
std::string new_record_text(const std::string& id) { return "{\n  \"id\": \"" + id + "\",\n  \"name\": \"\"\n}"; }

TEST(NodeIdentityId, DerivedFromMachineAndHome) {
  // SHA-256 of "<machine>-<home>", first 12 hex digits (values from Python's hashlib).
  struct Case {
    const char* machine;
    const char* home;
    const char* id;
  } cases[] = {
      {"abc123", "/home/tester", "df11134571c3"},
      {"", "/home/tester", "2d224d3a4f3b"},
      {"abc123", "/home/other", "ce2e77fb9543"},
      {"0f1e2d3c4b5a69788796a5b4c3d2e1f0", "/home/점주", "5ecc2b7e6bef"},
  };
  // An empty machine text still leaves "-/home/tester" to hash, so an id exists even then.
  for (const Case& c : cases) EXPECT_EQ(node_id_for(c.machine, c.home), c.id) << c.machine << " " << c.home;
}

TEST_F(IdentityHome, MachineIdentifierFallsBackInOrder) {
  const fs::path first = etc_ / "first", second = etc_ / "second";
  struct Case {
    const char* name;
    // nullopt means the file does not exist, while " \n" is a file with nothing but blanks; both
    // make the search go on to the next file.
    std::optional<std::string> first, second;
    std::string id;
  } cases[] = {
      {"first wins", "aaa\n", "bbb\n", "aaa"},
      {"first missing", std::nullopt, " bbb \n", "bbb"},
      {"first blank", " \n", "bbb", "bbb"},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // The cases share two paths, so files of the previous case must go first. Removing one that
    // does not exist is no error.
    fs::remove(first);
    fs::remove(second);
    if (c.first) qs::test::touch(first, *c.first);
    if (c.second) qs::test::touch(second, *c.second);
    set_machine_id_files_for_tests({first, second});
    EXPECT_EQ(machine_identifier(), c.id) << c.name;
  }
}

TEST_F(IdentityHome, FirstCallCreatesTheFileAndLaterCallsReadIt) {
  ASSERT_FALSE(fs::exists(node_file()));
  // The fixture's machine file holds "  abc123\n" and own_id() uses "abc123", so this also shows
  // that the blanks around it are dropped.
  auto first = run("node_identity");
  ASSERT_FALSE(first.is_error()) << first.error;
  EXPECT_EQ(json_write(first.value), R"({"id":")" + own_id() + R"(","name":""})");
  // Indented, no final line break.
  EXPECT_EQ(file_text(node_file()), new_record_text(own_id()));

  // What the file says is answered, even when the computer changed.
  qs::test::touch(machine_file(), "another-machine");
  // Deriving again would now give another id, so an equal answer must have come from the file.
  EXPECT_EQ(json_write(run("node_identity").value), json_write(first.value));
}

TEST_F(IdentityHome, LostFileComesBackWithTheSameIdAndNoName) {
  ASSERT_FALSE(run("node_rename", Json{{"name", "계산대"}}).is_error());
  const std::string id = run("node_identity").value["id"];
  fs::remove(node_file());
  auto again = run("node_identity");
  EXPECT_EQ(again.value["id"], id);
  EXPECT_EQ(again.value["name"], "");
}

TEST_F(IdentityHome, OtherHomeFolderOtherId) {
  const std::string here = run("node_identity").value["id"];
  TempDir other_home("qs-id-other-home"), other_data("qs-id-other-data");
  ScopedEnv home("HOME", other_home.path().string());
  // The data home has to change along with HOME: with the old one, the stored record would be
  // answered and the id would stay the same.
  ScopedEnv data("QUORN_DOROD_HOME", other_data.path().string());
  const std::string there = run("node_identity").value["id"];
  EXPECT_NE(here, there);
  EXPECT_EQ(there, node_id_for("abc123", other_home.path().string()));
}

TEST_F(IdentityHome, NoMachineIdentifierStillGivesTwelveHexDigits) {
  set_machine_id_files_for_tests({etc_ / "nothing-here"});
  EXPECT_EQ(load_or_create_node_json()["id"], node_id_for("", home_.path().string()));
}

TEST_F(IdentityHome, DamagedFileIsMovedAsideBeforeANewRecord) {
  // The suffix of the moved file is the clock in whole seconds: 1'700'000'000'123 ms becomes
  // 1700000000.
  set_test_clock_ms(1'700'000'000'123);
  qs::test::touch(node_file(), "{\"id\": \"abc\", ");
  auto answer = run("node_identity");
  EXPECT_EQ(answer.value["id"], own_id());
  EXPECT_EQ(file_text(node_file()), new_record_text(own_id()));
  EXPECT_EQ(file_text(data_ / "node.json.bad-1700000000"), "{\"id\": \"abc\", ");

  // Text after the value is no JSON either.
  qs::test::touch(node_file(), "{} x");
  // 100 seconds later, so the second damaged file gets a name of its own, ending in 1700000100.
  set_test_clock_ms(1'700'000'100'000);
  EXPECT_EQ(run("node_identity").value["name"], "");
  EXPECT_EQ(file_text(data_ / "node.json.bad-1700000100"), "{} x");
}

TEST_F(IdentityHome, RecordThatIsNotAnObjectStaysAsItIs) {
  qs::test::touch(node_file(), "[1, \"two\"]\n");
  EXPECT_EQ(json_write(run("node_identity").value), R"([1,"two"])");
  auto renamed = run("node_rename", Json{{"name", "till"}});
  ASSERT_FALSE(renamed.is_error()) << renamed.error;
  EXPECT_EQ(json_write(renamed.value), R"([1,"two"])");
  // The rename finds no object to put a name in, yet it writes the value back: the elements are
  // the same, only the layout becomes the indented one.
  EXPECT_EQ(file_text(node_file()), "[\n  1,\n  \"two\"\n]");
}

TEST_F(IdentityHome, RenameTrimsAndKeepsEveryOtherMember) {
  struct Case {
    const char* given;
    // Trimming covers more than ASCII blanks: the ideographic space U+3000 and the no-break space
    // U+00A0 go too. A blank name is stored as an empty text and is not refused.
    const char* stored;
  } cases[] = {
      {"  계산대 1 \t", "계산대 1"},
      {"   ", ""},
      {"\u3000창가\u00a0", "창가"},
      {"", ""},
  };
  // The first round creates the record and the later ones rename it, so the id must stay the same
  // throughout.
  for (const Case& c : cases) {
    auto r = run("node_rename", Json{{"name", c.given}});
    ASSERT_FALSE(r.is_error()) << r.error;
    EXPECT_EQ(r.value["name"], c.stored);
    EXPECT_EQ(file_text(node_file()), "{\n  \"id\": \"" + own_id() + "\",\n  \"name\": \"" + c.stored + "\"\n}");
  }

  // An existing name is replaced where it stands, between a and id; in the record further down
  // that has none, it is added at the end. Members the program does not know, even a null one, are
  // kept.
  qs::test::touch(node_file(), R"({"a": 1, "name": "old", "id": "x", "z": [true]})");
  auto kept = run("node_rename", Json{{"name", "new"}});
  EXPECT_EQ(json_write(kept.value), R"({"a":1,"name":"new","id":"x","z":[true]})");
  EXPECT_EQ(file_text(node_file()),
            "{\n  \"a\": 1,\n  \"name\": \"new\",\n  \"id\": \"x\",\n  \"z\": [\n    true\n  ]\n}");

  qs::test::touch(node_file(), R"({"id": "x", "extra": null})");
  EXPECT_EQ(json_write(run("node_rename", Json{{"name", "n"}}).value), R"({"id":"x","extra":null,"name":"n"})");
}

TEST_F(IdentityHome, RenameArgumentMustBeAText) {
  // Missing, null and a number are all refused, and the error names both the argument and the
  // command.
  for (Json payload : {Json::object(), Json{{"name", nullptr}}, Json{{"name", 5}}}) {
    auto r = run("node_rename", payload);
    ASSERT_TRUE(r.is_error()) << payload;
    EXPECT_NE(r.error.find("`name`"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("node_rename"), std::string::npos) << r.error;
  }
  // Refused before the body: nothing was created.
  EXPECT_FALSE(fs::exists(node_file()));
}

TEST_F(IdentityHome, FailedWritesAreToldOrIgnored) {
  // A data home that is a file: nothing can be written under it.
  qs::test::touch(data_ / "plain-file");
  // node.json would lie below a regular file, so the system answers ENOTDIR. Loading swallows that
  // and answers the derived record, while a rename has to report that nothing was kept.
  ScopedEnv data("QUORN_DOROD_HOME", (data_ / "plain-file").string());
  // Loading still answers the record.
  EXPECT_EQ(run("node_identity").value["id"], own_id());
  auto r = run("node_rename", Json{{"name", "x"}});
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error, "저장하지 못했습니다: " + os_error_text(ENOTDIR));
}

TEST(SaveErrorText, PrefixesTheSystemText) {
  // Success passes through unchanged; only a failure gets the prefix.
  EXPECT_TRUE(save_error_text(Status{}));
  EXPECT_EQ(save_error_text(fail(os_error_text(EACCES))).message(), "저장하지 못했습니다: " + os_error_text(EACCES));
}

TEST_F(IdentityHome, ShopNameShort) {
  // Each of these syllables takes 3 bytes in UTF-8, so the expected cut from 75 to 60 bytes shows
  // that the limit of 20 counts characters, not bytes.
  std::string syllables25;
  for (int i = 0; i < 25; ++i) syllables25 += "가";
  std::string syllables20;
  for (int i = 0; i < 20; ++i) syllables20 += "가";
  struct Case {
    const char* name;
    std::optional<std::string> shop_json;
    // A name that is a text but blank gives an empty text; nullopt means there was no usable name
    // at all, be it missing, a number or in a broken profile.
    std::optional<std::string> expected;
  } cases[] = {
      {"25 syllables", json_write(Json{{"name", syllables25}}), syllables20},
      {"blanks only", R"({"name": "   "})", ""},
      {"trimmed", R"({"name": " 달빛 카페 "})", "달빛 카페"},
      {"number", R"({"name": 7})", std::nullopt},
      {"no name", R"({"asset": "X"})", std::nullopt},
      {"no profile", std::nullopt, std::nullopt},
      {"broken profile", "{", std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove(data_ / "shop.json");
    if (c.shop_json) qs::test::touch(data_ / "shop.json", *c.shop_json);
    EXPECT_EQ(shop_name_short(), c.expected) << c.name;
  }
}

// A node record that cannot be opened is not damaged: it is neither moved
// aside nor replaced by a new record, and a rename is refused.
TEST_F(IdentityHome, ARecordThatCannotBeOpenedIsNeitherMovedAsideNorReplaced) {
  const std::string kept = "{\"id\": \"abc\", \"name\": \"계산대\"}";
  qs::test::touch(node_file(), kept);
  {
    // Opens of node.json fail only inside this block, so the checks after it can read the file
    // again.
    qs::test::FailingOpens full({"node.json"});
    EXPECT_EQ(run("node_identity").value["id"], own_id());
    EXPECT_TRUE(run("node_rename", Json{{"name", "till"}}).is_error());
  }
  EXPECT_EQ(file_text(node_file()), kept);
  for (const auto& e : std::filesystem::directory_iterator(data_.path()))
    EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos) << e.path();
  // The derived record answered above was never stored, so the old name is back once the file
  // opens.
  EXPECT_EQ(run("node_identity").value["name"], "계산대");
}

}  // namespace
}  // namespace qs::recovery::identity_test
