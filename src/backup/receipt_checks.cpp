#include "backup/receipt_checks.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "records/json_members.h"

namespace qs::backup {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

Result<FileSizeAndDigest> file_size_and_sha256(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return fail("not a regular file");
  FileRead r = read_file(path);
  if (!r.ok()) return fail(r.missing() ? "missing" : r.error);
  const Hash256 digest = sha256(bytes_of(r.content));
  return FileSizeAndDigest{r.content.size(), hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()),
                                                                         digest.size()))};
}

bool receipt_files_match(const std::vector<Json>& files, const std::filesystem::path& folder,
                         const std::vector<std::string>& allowed_names) {
  for (const Json& f : files) {
    const std::string* name = member_str(f, "name");
    if (name == nullptr) return false;
    bool allowed = false;
    for (const std::string& a : allowed_names) allowed = allowed || a == *name;
    if (!allowed) return false;
    auto actual = file_size_and_sha256(folder / *name);
    if (!actual) return false;
    const auto size = member_u64(f, "size");
    if (!size || *size != actual->size || !member_text_is(f, "sha256", actual->sha256)) return false;
  }
  return true;
}

bool receipt_lists_wallet_file(const std::vector<Json>& files) {
  for (const Json& f : files)
    if (member_text_is(f, "name", "wallet.dat")) return true;
  return false;
}

std::optional<std::pair<std::string, std::filesystem::path>> backup_place_from_json(Json place) {
  const std::string* name = member_str(place, "name");
  const std::string* path = member_str(place, "path");
  if (name == nullptr || path == nullptr) return std::nullopt;
  return std::make_pair(*name, std::filesystem::path(*path));
}

std::vector<std::pair<std::string, std::filesystem::path>> backup_targets_from_json(std::vector<Json> places) {
  std::vector<std::pair<std::string, std::filesystem::path>> out;
  for (Json& p : places)
    if (auto place = backup_place_from_json(std::move(p))) out.push_back(std::move(*place));
  return out;
}

bool is_daily_backup_name(std::string_view n) {
  if (n.size() < 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? n[i] != '-' : !is_digit(n[i])) return false;
  }
  if (n.size() == 10) return true;
  constexpr std::string_view kRetry = "-retry-";
  if (n.size() < 18 || n.substr(10, kRetry.size()) != kRetry) return false;
  for (char c : n.substr(17))
    if (!is_hex(c)) return false;
  return true;
}

bool is_verified_daily_backup(const std::filesystem::directory_entry& entry,
                              const std::function<bool(const std::filesystem::path&)>& verify_against_receipt) {
  if (!is_daily_backup_name(entry.path().filename().string())) return false;
  return verify_against_receipt(entry.path());
}

}  // namespace qs::backup
