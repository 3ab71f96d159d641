/*
 * Tries up to three keys in turn, each through read_locked_file, which reads and decrypts the file
 * afresh and writes output only after decryption succeeds, so a key that does not fit falls
 * through to the next.
 */
#include "keystore/locked_backup_open.h"

#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"

namespace qs::keystore {

Status open_locked_backup_with_any_key(const fs::path& locked, const fs::path& zip_out, std::string_view typed) {
  // Read up front so that an unreadable file is reported before a key is tried; the same bytes
  // later supply the envelope.
  Result<std::string> file = read_lock_source(locked);
  if (!file) return std::move(file).take_error();

  if (auto own = load_or_create_backup_key(); own && read_locked_file(locked, zip_out, *own)) return {};

  if (trim_unicode_ws(typed).empty()) return fail(std::string(kOtherComputerNeedsPassText));

  if (auto paper = parse_paper_key(typed)) {
    if (read_locked_file(locked, zip_out, *paper)) return {};
    std::error_code ignored;
    fs::remove(zip_out, ignored);
  }

  const auto split = split_envelope_trailer(bytes_of(*file));
  if (!split.envelope) return fail(std::string(kNoPasswordPathHintText));
  auto key = unwrap_backup_key_with_pass(*split.envelope, typed);
  if (!key) return std::move(key).take_error();
  if (!read_locked_file(locked, zip_out, *key)) return fail(std::string(kPasswordRightFileDamagedText));
  return {};
}

}  // namespace qs::keystore
