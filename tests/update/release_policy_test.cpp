// The release policy: statements signed by minisign (each case also put to
// minisign itself when it is installed), the version order, the package-kind
// rule and the floor in "update-policy/minimum.json" under its lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "ledger/journal_lock.h"
#include "update/release_policy.h"
#include "update/semver.h"
#include "update/update_commands.h"
#include "support/data_home_test.h"

namespace qs::update {
namespace {

const std::string kSigned = std::string(QS_SOURCE_DIR) + "/tests/update/signed/";
const std::string kPubFile = std::string(QS_SOURCE_DIR) + "/tests/support/update-signer.pub";

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool minisign_installed() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

// minisign's own verdict, prehashed signatures required.
bool minisign_accepts(const std::string& message, const std::string& signature) {
  const std::string cmd = "minisign -V -H -q -p " + kPubFile + " -m " + message + " -x " + signature + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST(ReleaseStatements, CheckedAsMinisignChecksThem) {
  const std::string key = base64_encode(file_text(kPubFile));
  ASSERT_EQ(key.size(), 152u);
  struct Case {
    std::string statement, signature;
    std::string error;  // empty: the record reads
  };
  const std::vector<Case> cases = {
      {"release.json", "release.json.minisig", ""},
      {"trailing-space.json", "trailing-space.json.minisig", ""},
      {"exact-4096.json", "exact-4096.json.minisig", ""},
      {"release.json", "release.json.legacy.minisig", std::string(kMetadataSignatureMismatch)},
      {"release.json", "release.json.other.minisig", std::string(kMetadataSignatureMismatch)},
      {"release.json", "trailing-space.json.minisig", std::string(kMetadataSignatureMismatch)},
      {"missing-member.json", "missing-member.json.minisig", std::string(kReleaseMetadataError)},
      {"trailing-text.json", "trailing-text.json.minisig", std::string(kReleaseMetadataError)},
  };
  const bool reference = minisign_installed();
  if (!reference) std::fprintf(stderr, "minisign is not installed: its own verdicts are skipped\n");
  for (const Case& c : cases) {
    auto release = verify_release_statement(file_text(kSigned + c.statement), file_text(kSigned + c.signature), key);
    EXPECT_EQ(release ? std::string() : release.message(), c.error) << c.statement << " " << c.signature;
    if (reference) {
      EXPECT_EQ(minisign_accepts(kSigned + c.statement, kSigned + c.signature),
                c.error != kMetadataSignatureMismatch)
          << c.statement << " " << c.signature;
    }
  }
  auto release = verify_release_statement(file_text(kSigned + "release.json"),
                                          file_text(kSigned + "release.json.minisig"), key);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "0.9.11");
  EXPECT_EQ(release->sequence, 8u);
}

TEST(ReleaseStatements, RefusedBeforeTheSignature) {
  const std::string key = base64_encode(file_text(kPubFile));
  const std::string statement = file_text(kSigned + "release.json");
  const std::string sig = file_text(kSigned + "release.json.minisig");
  std::string broken_line = key;
  broken_line.insert(40, "\n");
  std::string unpadded = key;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  std::string swapped = sig;
  swapped.replace(swapped.find("trusted comment: "), 8, "trusted: ");
  struct Case {
    std::string statement, signature, key, error;
  };
  const std::vector<Case> cases = {
      {std::string(4097, ' '), sig, "not a key", std::string(kReleaseSizeError)},
      {statement, std::string(4097, 'x'), key, std::string(kReleaseSizeError)},
      {statement, sig, broken_line, std::string(kVerifyKeyError)},
      {statement, sig, unpadded, std::string(kVerifyKeyError)},
      {statement, sig, base64_encode("untrusted comment: x\nRWQ=\n"), std::string(kVerifyKeyError)},
      {statement, "untrusted comment: x\nsig\n", key, std::string(kMetadataSignatureFormatError)},
      {statement, swapped, key, std::string(kMetadataSignatureFormatError)},
  };
  for (const Case& c : cases) {
    auto r = verify_release_statement(c.statement, c.signature, c.key);
    EXPECT_EQ(r ? std::string() : r.message(), c.error) << c.key;
  }
  // A changed trusted comment breaks the global signature.
  std::string comment = sig;
  comment.replace(comment.find("release statement"), 7, "RELEASE");
  EXPECT_EQ(verify_release_statement(statement, comment, key).message(), kMetadataSignatureMismatch);
}

TEST(ReleaseVersions, SemanticVersionOrder) {
  const std::vector<std::string> ascending = {"0.9.9",       "0.9.10",      "1.0.0-alpha", "1.0.0-alpha.1",
                                              "1.0.0-alpha.beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                                              "1.0.0",       "1.0.0+b1",    "1.0.0+b2",    "1.2.0"};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = parse_version(ascending[i]), b = parse_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(compare_versions(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(*b, *a), 0);
    EXPECT_EQ(compare_versions(*a, *a), 0);
  }
  for (const char* bad : {"v1.0.0", " 1.0.0", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1..0",
                          "1.0.0-a..b", "1.0.x"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(ReleasePackages, KindAndStatus) {
  using O = std::optional<std::string>;
  struct Case {
    std::string target;
    O appimage;
    std::string url;
    bool manual;
  };
  const std::vector<Case> cases = {
      {"windows-x86_64", O{}, "https://x/Setup.MSI", true},
      {"windows-x86_64", O{}, "https://x/p.zip", true},
      {"windows-x86_64", O{}, "https://x/p.exe", false},
      {"windows-x86_64", O{}, "https://x/p.msi?x=1", false},
      {"linux-x86_64", O{}, "https://x/p.AppImage", true},
      {"linux-x86_64", O{""}, "https://x/p.AppImage", true},
      {"linux-x86_64", O{" /opt/q.AppImage"}, "https://x/p.AppImage", true},
      {"linux-x86_64", O{"/opt/q.AppImage"}, "https://x/p.AppImage", false},
      {"linux-x86_64", O{"/opt/q.AppImage"}, "https://x/p.DEB", true},
      {"linux-x86_64", O{"/opt/q.AppImage"}, "https://x/p.rpm", true},
      {"darwin-aarch64", O{}, "https://x/p.zip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(needs_manual_install(c.target, c.appimage, c.url), c.manual) << c.url;

  EXPECT_EQ(release_target(), "linux-x86_64");
  const O image{"/opt/q.AppImage"};
  Json reply = Json::object();
  EXPECT_EQ(signed_release_status("linux-arm64", reply, image, "a"), SignedReleaseStatus::unsupported_target);
  EXPECT_EQ(signed_release_status("linux-x86_64", reply, image, "a"), SignedReleaseStatus::unpublished);
  reply["signed_releases"]["linux-x86_64"] = {{"statement", Json::object()}, {"signature", "s"}};
  EXPECT_EQ(signed_release_status("linux-x86_64", reply, image, "a"), SignedReleaseStatus::unpublished);
  reply["signed_releases"]["linux-x86_64"]["statement"] = "";
  EXPECT_EQ(signed_release_status("linux-x86_64", reply, image, "a.AppImage"), SignedReleaseStatus::automatic);
  EXPECT_EQ(signed_release_status("linux-x86_64", reply, std::nullopt, "a.AppImage"), SignedReleaseStatus::manual);
}

class ReleaseFloor : public test::DataHomeTest {
 protected:
  std::filesystem::path floor_file() const { return path("update-policy/minimum.json"); }
};

TEST_F(ReleaseFloor, RaisedToTheRunningVersionNeverLowered) {
  const std::string sha(64, 'c');
  struct Case {
    std::string stored;   // empty: no file
    std::string running;
    std::string after;    // empty: the failure below and the file unchanged
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "0.9.10", R"({"version":"0.9.10","sequence":0,"sha256":""})", ""},
      {R"({"version":"0.9.9","sequence":4,"sha256":")" + sha + R"("})", "0.9.10",
       R"({"version":"0.9.10","sequence":4,"sha256":""})", ""},
      {R"({"version":"1.2.0","sequence":4,"sha256":")" + sha + R"(","extra":1})", "0.9.10",
       R"({"version":"1.2.0","sequence":4,"sha256":")" + sha + R"("})", ""},
      {R"({"version":"1.0.0-rc.1","sequence":2,"sha256":""})", "1.0.0",
       R"({"version":"1.0.0","sequence":2,"sha256":""})", ""},
      {R"({})", "0.9.10", "", std::string(kFloorDamaged)},
      {R"({"version":"1.0.0","sequence":"2","sha256":""})", "0.9.10", "", std::string(kFloorDamaged)},
      {"not json", "0.9.10", "", std::string(kFloorDamaged)},
      {R"({"version":"v1.0.0","sequence":2,"sha256":""})", "0.9.10", "", std::string(kVersionError)},
      {"", "0.9", "", std::string(kVersionError)},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(path("update-policy"));
    if (!c.stored.empty()) put("update-policy/minimum.json", c.stored);
    const Status s = record_minimum_version(c.running);
    EXPECT_EQ(s ? std::string() : s.message(), c.error) << c.stored;
    const std::string expected = c.error.empty() ? c.after : c.stored;
    if (expected.empty()) {
      EXPECT_FALSE(exists("update-policy/minimum.json"));
    } else {
      EXPECT_EQ(content("update-policy/minimum.json"), expected) << c.stored;
    }
  }
  // A damaged floor is told from one that cannot be read by its kind.
  put("update-policy/minimum.json", "not json");
  EXPECT_EQ(record_minimum_version("0.9.10").error_kind(), ErrorKind::UnreadableNotSaved);
  std::filesystem::remove_all(path("update-policy"));
  std::filesystem::create_directories(floor_file());
  const Status unread = record_minimum_version("0.9.10");
  EXPECT_EQ(unread.message(), kFloorReadError);
  EXPECT_EQ(unread.error_kind(), ErrorKind::Failed);
}

TEST_F(ReleaseFloor, OneHolderOfTheInstallLockEvenInOneProcess) {
  auto held = ledger::acquire_ledger_lock(path("update-policy"), "install");
  ASSERT_TRUE(held);
  EXPECT_EQ(record_minimum_version("0.9.10").message(), "다른 프로세스가 원장을 처리 중입니다.");
  EXPECT_FALSE(exists("update-policy/minimum.json"));
}

TEST_F(ReleaseFloor, RecordedAtStart) {
  update_subsystem().setup();
  const Json floor = json_parse(content("update-policy/minimum.json")).value_or(Json());
  EXPECT_EQ(floor["sequence"], 0);
  EXPECT_EQ(floor["sha256"], "");
  EXPECT_TRUE(parse_version(floor["version"].get<std::string>()));
}

}  // namespace
}  // namespace qs::update
