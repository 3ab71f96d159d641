/*
 * Swaps the system's error text at the end of a failure for Korean words chosen by its OS code,
 * and logs the original first.
 */
#include "backup/storage_words.h"

#include <cerrno>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/log.h"

namespace qs::backup {

namespace {

std::optional<std::string_view> condition_words(int os_code) {
  switch (os_code) {
    case ENOSPC:
    case EDQUOT: return kDiskFullWords;
    case EROFS: return kReadOnlyWords;
    case EACCES:
    case EPERM: return kNoWriteRightWords;
    case EIO: return kDeviceFailedWords;
    default: return std::nullopt;
  }
}

}  // namespace

Error in_owner_words(Error failure, std::string_view topic) {
  const auto words = condition_words(failure.os_code);
  if (!words) return failure;
  const std::string system = os_error_text(failure.os_code);
  // Without this exact ending there is no known stretch to replace.
  if (!failure.message.ends_with(system)) return failure;
  log_line(topic, failure.message);
  // Only the tail changes; the caller's own sentence before it stays.
  failure.message.replace(failure.message.size() - system.size(), system.size(), *words);
  return failure;
}

}  // namespace qs::backup
