#pragma once
// Failures of the key stores (the desktop's secret store, the generation
// files, the device-encrypted entries) as one value. The owner sees it as
// "key-store:" and the value's compact JSON, never as the value itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::keystore {

enum class KeyStoreKind : std::uint8_t {
  no_entry,
  unavailable,
  access_denied,
  cancelled,
  keychain_locked,
  corrupt,
  file_permission,
  duplicate,
  other,
};
// "no-entry", "unavailable", "access-denied", ...
std::string_view key_store_kind_text(KeyStoreKind kind);

// A plain error (empty stage) or a staged one: the step that failed, the
// failure of that step and, optionally, the earlier failure it was
// recovering from. Staged parts are shared and never changed.
struct KeyStoreError {
  KeyStoreKind kind = KeyStoreKind::other;
  std::optional<std::int64_t> code;
  std::string stage;
  std::shared_ptr<const KeyStoreError> inner;
  std::shared_ptr<const KeyStoreError> previous;

  bool staged() const { return inner != nullptr; }
};

KeyStoreError key_store_plain(KeyStoreKind kind, std::optional<std::int64_t> code = std::nullopt);
KeyStoreError keystore_error(KeyStoreError inner, std::string_view stage,
                             std::optional<KeyStoreError> previous = std::nullopt);
// The kind at the bottom of a staged error.
KeyStoreKind root_kind(const KeyStoreError& error);

// {stage, kind, code[, previous]}; `stage` names the stage of a plain error.
Json keystore_error_json(const KeyStoreError& error, std::string_view stage);
// "key-store:" and keystore_error_json in compact form.
std::string keystore_error_text(const KeyStoreError& error, std::string_view stage);
// The text of a plain error of `kind` (its JSON text) without a code.
std::string keystore_error_text(std::string_view stage, std::string_view kind);
// A step's failure as the core's failure, its text keystore_error_text's: of
// kind Unavailable when the store itself is not there (no secret service:
// the key screen offers the encrypted file instead), else Failed.
Error keystore_failure(const KeyStoreError& error, std::string_view stage);

template <class T>
using KeyStoreResult = std::variant<T, KeyStoreError>;
// A step's failure, or nothing when it went through.
using KeyStoreStatus = std::optional<KeyStoreError>;

}  // namespace qs::keystore
