#pragma once
// Small routines with fixed rules and texts that their callers rely on.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace qs {

// Fixed failure texts (the step's own error is not shown).
inline std::string read_failed_error() { return "읽지 못했어요"; }
inline std::string check_file_read_error() { return "확인용 파일을 읽지 못했어요."; }
inline std::string backup_file_read_error() { return "백업 파일을 읽지 못했어요."; }
inline std::string new_file_create_error() {
  return "그 폴더에 새 파일을 만들지 못했어요(같은 이름이 있거나 쓸 수 없는 폴더예요).";
}
// Removes the partly written backup file (ignoring whether that works).
std::string backup_write_error(const std::filesystem::path& partial_file);
inline std::string refund_amount_unknown_error() { return "원 결제 금액을 확인하지 못했습니다. 사장님께 부탁하세요."; }
inline std::string io_error_text(const std::error_code& ec) { return ec.message(); }
inline Error text_error(std::string_view text) { return Error{std::string(text)}; }
// "파일을 열지 못했어요: " and the error's text.
inline std::string file_open_failure_text(const std::error_code& ec) { return "파일을 열지 못했어요: " + ec.message(); }

// An existing file opened for reading and appending (never created) with an
// exclusive whole-file lock taken without waiting; the failure says which
// step failed ("opening" or "locking") and leaves nothing open.
enum class AppendLockStep { opening, locking };
struct AppendLockFailure {
  AppendLockStep step;
};
class LockedAppendFile {
 public:
  explicit LockedAppendFile(int fd) : fd_(fd) {}
  LockedAppendFile(LockedAppendFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LockedAppendFile& operator=(LockedAppendFile&&) = delete;
  LockedAppendFile(const LockedAppendFile&) = delete;
  ~LockedAppendFile();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};
std::variant<LockedAppendFile, AppendLockFailure> open_append_locked(const std::filesystem::path& path);

// The file's bytes equal the expected ones; an unreadable file is empty.
bool file_content_equals(const std::filesystem::path& path, std::string_view expected);
// other_data[key_lang] when a text, else asset_data[key] when a text.
std::optional<std::string> metadata_text(const Json* other_data, const Json* asset_data, std::string_view lang,
                                         std::string_view key);
// The record's text `asset`, trimmed and upper-cased, equals the name.
bool asset_member_matches(const Json& record, std::string_view asset);
// A byte other than A-Z a-z 0-9 . _
bool has_foreign_name_byte(std::string_view name);

// The value of `name=` in a Digest challenge, quotes skipped, up to the
// next comma or quote.
std::optional<std::string> digest_param(std::string_view challenge, std::string_view name);
// <div><dt>label</dt><dd[ class="small"]>value</dd></div>, or "" for an
// empty value; both escaped for HTML (& < > " ').
std::string cert_detail_row(std::string_view label, std::string_view value, bool small);

}  // namespace qs
