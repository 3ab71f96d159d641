#include "keystore/locked_backup_open.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"
#include "keystore_home.h"

namespace qs::keystore {
namespace {

using test::slurp;
using test::spit;

// Locked backups of this computer and of another one, opened for a restore.
class LockedBackupOpen : public ::testing::Test {
 protected:
  // A locked file of `plain` under `key`, with the envelope copy when given.
  std::filesystem::path locked(const std::string& name, const SecretKey& key, const std::string& plain,
                               const std::optional<Bytes>& envelope = std::nullopt) {
    auto bytes = lock_bytes(bytes_of(plain), key, random_array<16>(), random_array<12>(),
                            envelope ? std::optional<ByteView>(*envelope) : std::nullopt);
    const auto path = home_ / name;
    spit(path, std::string(bytes->begin(), bytes->end()));
    return path;
  }
  test::KeystoreHome home_;
  const std::filesystem::path out_ = home_ / "backup.zip";
};

TEST_F(LockedBackupOpen, EachKeyInItsTurn) {
  auto own = load_or_create_backup_key();
  ASSERT_TRUE(own);
  const SecretKey other = random_secret<32>();
  const std::string other_paper = to_upper_unicode(backup_key_paper_text(other));
  auto envelope = wrap_backup_key_with_pass(other, "  spaced password");
  ASSERT_TRUE(envelope);

  const auto mine = locked("mine.qnlock", *own, "mine");
  const auto theirs = locked("theirs.qnlock", other, "theirs");
  const auto theirs_with_pass = locked("pass.qnlock", other, "with pass", *envelope);
  std::string altered = slurp(theirs_with_pass);
  altered[40] ^= 1;
  spit(home_ / "altered.qnlock", altered);
  spit(home_ / "plain.zip.qnlock", "PK\x03\x04 not locked at all, only named so");

  struct Case {
    const char* what;
    std::filesystem::path file;
    std::string typed;
    std::string_view error;  // empty: opens to `content`
    std::string content;
  };
  const Case cases[] = {
      {"own key, nothing typed", mine, "", "", "mine"},
      {"their paper key, upper case with spaces", theirs, " " + other_paper + " ", "", "theirs"},
      {"their file, nothing typed", theirs, "  ", kOtherComputerNeedsPassText, ""},
      {"their file without envelope, a password", theirs, "some password", kNoPasswordPathHintText, ""},
      {"their password, spaces kept", theirs_with_pass, "  spaced password", "", "with pass"},
      {"their password trimmed", theirs_with_pass, "spaced password", kWrongPasswordText, ""},
      {"right password, altered body", home_ / "altered.qnlock", "  spaced password", kPasswordRightFileDamagedText,
       ""},
      {"plain archive named locked, nothing typed", home_ / "plain.zip.qnlock", "", kOtherComputerNeedsPassText, ""},
      {"plain archive named locked, typed", home_ / "plain.zip.qnlock", "x", kNoPasswordPathHintText, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(out_);
    auto r = open_locked_backup_with_any_key(c.file, out_, c.typed);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.message();
      EXPECT_EQ(slurp(out_), c.content) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.message(), c.error) << c.what;
    }
  }
  // A failed paper-key try leaves no archive behind.
  const SecretKey third = random_secret<32>();
  std::filesystem::remove(out_);
  EXPECT_EQ(open_locked_backup_with_any_key(theirs, out_, backup_key_paper_text(third)).message(),
            kNoPasswordPathHintText);
  EXPECT_FALSE(std::filesystem::exists(out_));
}

}  // namespace
}  // namespace qs::keystore
