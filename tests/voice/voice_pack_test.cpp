// The voice pack on disk: the manifest and its refusals, the complete-pack
// rule, the free-space need, the file checks, the pack's commands that need
// no download, and the speech engine's reads by key.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "support/data_home_test.h"
#include "support/sha256_hex.h"
#include "voice/voice_commands.h"
#include "voice/voice_download.h"
#include "voice/voice_pack.h"
#include "voice/voice_speech.h"

namespace qs::assistant {
namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as an empty one is found at every place
// and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The built-in manifest with the same digest in every place.
std::string filled_manifest(const std::string& digest = std::string(64, 'a')) {
  // The pattern accepts a digest of any length, even an empty one. The loader wants 64 digits, so
  // a caller passing 63 gets a manifest that is refused.
  return std::regex_replace(std::string(voice_pack_manifest_text_for_tests()), std::regex(R"("sha256": "[0-9a-f]*")"),
                            R"("sha256": ")" + digest + "\"");
}

class VoicePackFiles : public test::DataHomeTest {
 protected:
  void TearDown() override { set_voice_pack_settings({}); }
  // Every file of the pack at its size (sparse: no space taken), the licence
  // with text of its own.
  void lay_pack(const fs::path& folder) {
    // Right sizes with wrong contents: enough for whatever goes by size, but not for the digest
    // check.
    for (const VoicePackFile& row : kVoicePackFiles) {
      const fs::path p = folder / std::string(row.path);
      fs::create_directories(p.parent_path());
      if (row.key == "license") {
        test::touch(p, license_text());
      } else {
        test::touch(p, "");
        // The file must exist before it can be resized, hence the empty write above.
        fs::resize_file(p, row.size);
      }
    }
  }
  static std::string license_text(char fill = 'L') { return std::string(kVoiceLicenseSize, fill); }
  fs::path pack() const { return path("tavik-voice"); }
  // Without an argument the free space is unknown, which differs from 0, a full disk. The resource
  // folder lies inside the test's own data home, so licence copies can be laid there.
  void use_settings(std::optional<uint64_t> free = std::nullopt) {
    VoicePackSettings s;
    s.manifest_text = filled_manifest();
    s.resource_dir = path("res").string();
    // Captured by value, because the settings keep the function after this call has returned.
    s.free_bytes = [free](const fs::path&) { return free; };
    set_voice_pack_settings(s);
  }
};

TEST_F(VoicePackFiles, ManifestLoadsOnlyWithThePacksRows) {
  // The built-in text holds every file of the publisher's pack.
  auto doc = json_parse(voice_pack_manifest_text_for_tests());
  ASSERT_TRUE(doc) << doc.message();
  EXPECT_EQ((*doc)["files"].size(), 19u);
  uint64_t all = 0;
  for (const Json& f : (*doc)["files"]) all += f["size"].get<uint64_t>();
  EXPECT_EQ(all, (*doc)["totalBytes"].get<uint64_t>());
  // The first line ends in CR LF, so the built-in text keeps its line endings. A text without any
  // line end fails here too, as the right side then wraps to 0.
  EXPECT_EQ(voice_pack_manifest_text_for_tests().find('\n'), voice_pack_manifest_text_for_tests().find("\r\n") + 1);

  auto filled = load_voice_manifest(filled_manifest());
  ASSERT_TRUE(filled) << filled.message();
  EXPECT_EQ(filled->source_revision, "aafc6e32416a594460b32413efc49d7fe4ce6d46");
  // The document lists 19 files, but the loaded manifest holds just the rows of the table, in the
  // table's order, and the total below is the sum of those rows.
  ASSERT_EQ(filled->files.size(), std::size(kVoicePackFiles));
  for (size_t i = 0; i < filled->files.size(); ++i) EXPECT_EQ(filled->files[i].path, kVoicePackFiles[i].path);
  EXPECT_EQ(voice_manifest_total(*filled), 398'668'255u);

  const auto with = [](const std::string& from, const std::string& to) {
    return replace_all(filled_manifest(), from, to);
  };
  struct Case {
    std::string text;
    std::string error;  // empty: it loads
  };
  // A revision needs at least seven hexadecimal digits: six are refused, seven load, and eight
  // with a g among them are refused. Paths are compared with their case, and a size must be a
  // whole number equal to the table's, so 15007.0 fails although its value is right.
  const std::vector<Case> cases = {
      {"{", "manifest"},
      {with("aafc6e32416a594460b32413efc49d7fe4ce6d46", "aafc6e"), "revision"},
      {with("aafc6e32416a594460b32413efc49d7fe4ce6d46", "aafc6e3"), ""},
      {with("aafc6e32416a594460b32413efc49d7fe4ce6d46", "aafc6e3g"), "revision"},
      {with(R"("files": [)", R"("files": {"x": [)"), "manifest"},
      {with(R"("path": "onnx/tts.json")", R"("path": "onnx/TTS.json")"), "missing-in-manifest"},
      {with(R"("size": 15007,)", R"("size": 15007.0,)"), "size-differs"},
      {with(R"("size": 8253,)", R"("size": -8253,)"), "size-differs"},
      {with(R"("size": 8253,)", R"("size": 8254,)"), "size-differs"},
      {std::string(voice_pack_manifest_text_for_tests()), ""},
      {filled_manifest(std::string(63, 'a')), "sha"},
      {replace_all(std::string(voice_pack_manifest_text_for_tests()),
                   "085de76dd8e8d5836d6ca66826601f615939218f90e519f70ee8a36ed2a4c4ba", ""),
       "sha"},
  };
  for (const Case& c : cases) {
    auto m = load_voice_manifest(c.text);
    // A manifest that loads is compared as an empty message, so an unexpected refusal shows its
    // reason.
    EXPECT_EQ(m ? std::string() : m.message(), c.error) << c.text.substr(0, 200);
  }
  EXPECT_EQ(load_voice_manifest(R"({"sourceRevision":"abcdef0","files":5})").message(), "files");
}

TEST_F(VoicePackFiles, CompletenessSpaceAndFileChecks) {
  use_settings(500ull << 20);
  EXPECT_FALSE(voice_pack_complete(pack()));
  // An empty folder needs half as much again as the whole pack, and is made.
  const auto manifest = load_voice_manifest();
  ASSERT_TRUE(manifest);
  auto short_of = check_voice_space(pack(), manifest->files);
  ASSERT_TRUE(short_of);
  // 398668255 * 3 / 2 is 598002382.5, rounded down. A result comes back when space is short, and
  // here 500 MiB, 524288000 bytes, is less than the need.
  EXPECT_EQ(short_of->need, 598'002'382u);
  EXPECT_EQ(short_of->have, 500ull << 20);
  EXPECT_TRUE(fs::is_directory(pack()));

  lay_pack(pack());
  // Sizes alone decide: the files hold filler that matches no digest of the manifest, and the pack
  // still counts as complete.
  EXPECT_TRUE(voice_pack_complete(pack()));
  EXPECT_EQ(tavik_voice_search_dirs(), std::optional<fs::path>(pack()));
  // Nothing needed: no folder made, no space asked.
  EXPECT_FALSE(check_voice_space(pack(), manifest->files));
  // With all files in place the free space must not even be asked for; this function fails the
  // test if it is called.
  set_voice_pack_settings(
      {.manifest_text = filled_manifest(), .free_bytes = [](const fs::path&) -> std::optional<uint64_t> {
         ADD_FAILURE() << "free space asked";
         return 0;
       }});
  EXPECT_FALSE(check_voice_space(pack(), manifest->files));
  // No free byte at all, so any need, however small, would be reported.
  use_settings(0);
  // A finished file with a leftover part needs nothing; a part longer than
  // its file counts as nothing needed either.
  test::touch(voice_part_path(pack() / "LICENSE"), "x");
  // One byte short of 8253, so this file has to be fetched again and its part is what counts. The
  // part of 9000 bytes leaves less than nothing to fetch, which must come out as 0 and not wrap to
  // a huge unsigned number.
  fs::resize_file(pack() / "onnx/tts.json", 8252);
  test::touch(voice_part_path(pack() / "onnx/tts.json"), std::string(9000, 'p'));
  EXPECT_FALSE(check_voice_space(pack(), manifest->files));
  fs::resize_file(voice_part_path(pack() / "onnx/tts.json"), 8000);
  // 8253 - 8000 leaves 253 bytes, and half as much again, rounded down, is 379.
  EXPECT_EQ(check_voice_space(pack(), manifest->files)->need, 253u * 3 / 2);
  EXPECT_FALSE(voice_pack_complete(pack()));

  EXPECT_EQ(voice_part_path("/x/LICENSE"), fs::path("/x/LICENSE.part"));
  // The ending is added behind the whole name and does not replace .json, so files that differ in
  // their extension alone keep separate parts.
  EXPECT_EQ(voice_part_path("/x/onnx/tts.json"), fs::path("/x/onnx/tts.json.part"));

  // Size first, then the digest, written as lower-case hexadecimal.
  const std::string text = license_text('Q');
  test::touch(pack() / "LICENSE", text);
  VoiceFile licence{"LICENSE", test::sha256_hex(text), kVoiceLicenseSize};
  EXPECT_TRUE(voice_file_verified(pack() / "LICENSE", licence));
  // The digests are compared as text, so the same value in capitals does not match.
  licence.sha256 = to_upper_unicode(licence.sha256);
  EXPECT_FALSE(voice_file_verified(pack() / "LICENSE", licence));
  licence.sha256 = test::sha256_hex(text);
  // The content and its digest fit again; one byte more in the expected size is enough to refuse
  // the file.
  licence.size = kVoiceLicenseSize + 1;
  EXPECT_FALSE(voice_file_verified(pack() / "LICENSE", licence));

  // The hasher comes back already fed with the bytes on disk, which lets a resumed download add
  // just the rest. Finished at once, it gives the digest of the file as it stands.
  auto hasher = voice_part_hasher(pack() / "LICENSE");
  ASSERT_TRUE(hasher);
  const Hash256 digest = hasher->finish();
  EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)), test::sha256_hex(text));
  EXPECT_FALSE(voice_part_hasher(pack() / "nothing"));

  // The licence check wants the exact size, so one byte less and one byte more both fail. The text
  // itself is not looked at, as the filler below passes.
  for (uint64_t size : {kVoiceLicenseSize - 1, kVoiceLicenseSize + 1}) {
    test::touch(path("lic/LICENSE"), std::string(size, 'x'));
    EXPECT_FALSE(voice_license_ok(path("lic"))) << size;
  }
  test::touch(path("lic/LICENSE"), license_text());
  EXPECT_TRUE(voice_license_ok(path("lic")));
}

TEST_F(VoicePackFiles, CommandsOfThePackWithoutADownload) {
  use_settings(500ull << 20);
  test::SubsystemShell shell{voice_subsystem()};
  const auto run = [&](std::string_view command) { return json_write(shell.run_json(command, Json::object()).value); };
  const std::string idle_status =
      R"({"installed":false,"removable":false,"downloading":false,"done":0,"total":398668255,"last":null})";
  EXPECT_EQ(run("tavik_voice_pack_status"), idle_status);
  fs::create_directories(pack());
  // An empty folder is nothing to remove; a single leftover part is, even though no file of the
  // pack is finished.
  EXPECT_EQ(run("tavik_voice_pack_status"), idle_status);
  test::touch(pack() / "LICENSE.part", "x");
  EXPECT_EQ(json_write(shell.run_json("tavik_voice_pack_status", Json::object()).value["removable"]), "true");

  // The part's one byte is taken off first: 398668254 * 3 / 2 = 598002381 bytes, which is 570
  // whole megabytes of 1048576 bytes.
  EXPECT_EQ(run("tavik_voice_download"), R"({"ok":false,"reason":"nospace","needMb":570,"haveMb":500})");
  EXPECT_EQ(run("tavik_voice_cancel"), R"({"ok":true,"idle":true})");
  set_voice_pack_settings({.manifest_text = "{}"});
  // The manifest is loaded before the space is looked at. The status still answers without a
  // usable manifest, with a total of 0.
  EXPECT_EQ(run("tavik_voice_download"), R"({"ok":false,"reason":"manifest"})");
  EXPECT_EQ(json_write(shell.run_json("tavik_voice_pack_status", Json::object()).value["total"]), "0");

  lay_pack(pack());
  // Whole at its sizes: already there, without the manifest or the space.
  EXPECT_EQ(run("tavik_voice_download"), R"({"ok":true,"already":true})");
  EXPECT_EQ(json_write(shell.run_json("tavik_voice_pack_status", Json::object()).value["installed"]), "true");

  EXPECT_EQ(run("tavik_voice_remove"), R"({"ok":true})");
  EXPECT_FALSE(fs::exists(pack()));
  // Removing a pack that is not there succeeds as well, so the command can be repeated.
  EXPECT_EQ(run("tavik_voice_remove"), R"({"ok":true})");
  use_settings(1ull << 40);
  EXPECT_EQ(run("tavik_voice_pack_status"), idle_status);
}

TEST_F(VoicePackFiles, SpeechFilesReadByKey) {
  use_settings();
  test::SubsystemShell shell{voice_subsystem()};
  const auto read = [&](const std::string& key, uint64_t offset, uint64_t len) {
    return shell.run_json("tavik_tts_read", Json{{"key", key}, {"offset", offset}, {"len", len}});
  };
  // Missing files are told by their keys, in the order of the table.
  EXPECT_EQ(json_write(shell.run_json("tavik_tts_status", Json::object()).value),
            R"({"ok":false,"missing":["dp","enc","vec","voc","cfg","indexer","style","license"]})");
  EXPECT_EQ(read("dp", 0, 10).error, "missing");

  // The licence before the pack is whole: the first resource copy of the
  // right size, then the pack folder.
  test::touch(path("res/tavik-voice/LICENSE"), std::string(kVoiceLicenseSize - 1, 'a'));
  test::touch(path("res/resources/tavik-voice/LICENSE"), license_text('b'));
  InvokeAnswer lic = read("license", 0, 3);
  ASSERT_EQ(lic.kind, InvokeAnswer::Kind::bytes) << lic.error;
  EXPECT_EQ(std::string(lic.bytes.begin(), lic.bytes.end()), "bbb");
  // The copy left in the first resource folder is one byte short and is passed over, and the pack
  // folder holds no licence yet.
  fs::remove(path("res/resources/tavik-voice/LICENSE"));
  EXPECT_EQ(read("license", 0, 3).error, "missing");
  test::touch(pack() / "LICENSE", license_text('c'));
  // Two bytes are left from this offset, so a request for ten is cut to the end of the file.
  EXPECT_EQ(read("license", kVoiceLicenseSize - 2, 10).bytes, std::vector<uint8_t>({'c', 'c'}));
  // While the pack is incomplete, any key but the exact license gets missing. Once it is whole,
  // the same wrong key is answered with key, as the cases below show.
  EXPECT_EQ(read("LICENSE", 0, 1).error, "missing");

  lay_pack(pack());
  // One byte short of its size, the file counts as missing, and the status then names it without
  // giving any sizes.
  fs::resize_file(pack() / "onnx/vector_estimator.onnx", 256'534'780);
  EXPECT_EQ(json_write(shell.run_json("tavik_tts_status", Json::object()).value), R"({"ok":false,"missing":["vec"]})");
  fs::resize_file(pack() / "onnx/vector_estimator.onnx", 256'534'781);
  EXPECT_EQ(json_write(shell.run_json("tavik_tts_status", Json::object()).value),
            R"({"ok":true,"sizes":[["dp",3700147],["enc",36416150],["vec",256534781],["voc",101424195],)"
            R"(["cfg",8253],["indexer",277676],["style",292046],["license",15007]]})");

  struct Case {
    std::string key;
    uint64_t offset, len;
    std::string error;  // empty: that many bytes
    uint64_t size;
  };
  // The last byte of vec is at 256534780, so ten bytes asked there give one. An offset equal to
  // the size, as 8253 for cfg, is already out of range, and so are a length of 0 and one above
  // kVoiceReadMax. Keys are compared with their case.
  const std::vector<Case> cases = {
      {"vec", 256'534'780, 10, "", 1},
      {"vec", 0, kVoiceReadMax, "", kVoiceReadMax},
      {"vec", 0, kVoiceReadMax + 1, "range", 0},
      {"vec", 0, 0, "range", 0},
      {"cfg", 8253, 1, "range", 0},
      {"Dp", 0, 1, "key", 0},
      {"LICENSE", 0, 1, "key", 0},
  };
  for (const Case& c : cases) {
    const InvokeAnswer a = read(c.key, c.offset, c.len);
    if (c.error.empty()) {
      ASSERT_EQ(a.kind, InvokeAnswer::Kind::bytes) << c.key << " " << a.error;
      EXPECT_EQ(a.bytes.size(), c.size) << c.key;
    } else {
      EXPECT_EQ(a.error, c.error) << c.key << " " << c.offset << " " << c.len;
    }
  }
  // Called directly, without the command's check for a whole pack, so failures of the file itself
  // show: here there is no file to open.
  EXPECT_EQ(read_voice_chunk(path("elsewhere"), "dp", 0, 1).message(), "open");
  test::touch(path("short/onnx/tts.json"), "tiny");
  // The file holds 4 bytes where the pack has 8253, so the 100 bytes asked for are within range
  // but cannot all be read. That is an error and not a shorter answer.
  EXPECT_EQ(read_voice_chunk(path("short"), "cfg", 0, 100).message(), "read");
  EXPECT_TRUE(read("cfg", 0, 1).is_error() == false);
  // A negative offset is refused instead of being turned into a huge unsigned one.
  EXPECT_TRUE(shell.run_json("tavik_tts_read", Json{{"key", "cfg"}, {"offset", -1}, {"len", 1}}).is_error());
}

}  // namespace
}  // namespace qs::assistant
