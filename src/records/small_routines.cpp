/*
 * Collects file steps for backups and locked appending, lookups in asset metadata and records, and
 * small text readers and writers. open_append_locked hands its descriptor to a LockedAppendFile,
 * whose lifetime is that of the lock. The other functions keep nothing between calls.
 */
#include "records/small_routines.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs {
namespace {

// The certificate pages' own escape: exactly these five characters.
std::string cert_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string backup_write_error(const std::filesystem::path& partial_file) {
  std::error_code ignored;
  // The error_code overload reports failure through its argument, so a file that is absent or
  // cannot be removed does not throw.
  std::filesystem::remove(partial_file, ignored);
  return "백업 파일을 쓰지 못했어요.";
}

LockedAppendFile::~LockedAppendFile() {
  // A moved-from object holds -1 and closes nothing, so the descriptor is closed once. Closing it
  // also releases the lock, provided no duplicate of it is open.
  if (fd_ >= 0) ::close(fd_);
}

std::variant<LockedAppendFile, AppendLockFailure> open_append_locked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return AppendLockFailure{AppendLockStep::opening};
  // Zeroed fields matter: start 0 with length 0 covers the whole file however far it grows, and
  // this kind of lock requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The lock belongs to this open file, not to the process, so a second open within the same
  // program conflicts too. F_OFD_SETLK fails at once instead of waiting.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return AppendLockFailure{AppendLockStep::locking};
  }
  return LockedAppendFile(fd);
}

bool file_content_equals(const std::filesystem::path& path, std::string_view expected) {
  FileRead r = read_file(path);
  // An unreadable file therefore matches when expected is empty.
  const std::string_view content = r.ok() ? std::string_view(r.content) : std::string_view();
  return content == expected;
}

std::optional<std::string> metadata_text(const Json* other_data, const Json* asset_data, std::string_view lang,
                                         std::string_view key) {
  if (other_data != nullptr) {
    // For key "name" and lang "ko" the member looked up is "name_ko".
    std::string localized(key);
    localized.append("_").append(lang);
    if (const std::string* s = member_str(*other_data, localized)) return *s;
  }
  if (asset_data != nullptr)
    if (const std::string* s = member_str(*asset_data, key)) return *s;
  return std::nullopt;
}

bool asset_member_matches(const Json& record, std::string_view asset) {
  const std::string* s = member_str(record, "asset");
  // Only the record's side is normalized; the caller must pass asset already trimmed and in upper
  // case.
  return s != nullptr && to_upper_unicode(trim_unicode_ws(*s)) == asset;
}

bool has_foreign_name_byte(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return true;
  }
  return false;
}

std::optional<std::string> digest_param(std::string_view challenge, std::string_view name) {
  const std::string pattern = std::string(name) + "=";
  const size_t at = challenge.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = challenge.substr(at + pattern.size());
  while (rest.starts_with('"')) rest.remove_prefix(1);
  // From realm="shop", the opening quote is gone by now and the text stops at the closing one,
  // giving shop. With no comma or quote left, the rest is taken whole.
  return std::string(rest.substr(0, rest.find_first_of(",\"")));
}

std::string cert_detail_row(std::string_view label, std::string_view value, bool small) {
  if (value.empty()) return {};
  std::string out = "<div><dt>" + cert_escape(label) + "</dt><dd";
  if (small) out += " class=\"small\"";
  out += ">" + cert_escape(value) + "</dd></div>";
  return out;
}

}  // namespace qs
