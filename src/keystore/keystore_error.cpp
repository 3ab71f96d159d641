/*
 * Builds key-store failures as chains and turns them into the owner's text. keystore_error wraps a
 * failure in a stage and copies the root kind upward; keystore_error_json walks the chain down to
 * the plain error and adds earlier failures on the way back. The text functions and
 * keystore_failure all render through that walk.
 */
#include "keystore/keystore_error.h"

#include <array>

#include "base/json.h"

namespace qs::keystore {

namespace {

// Indexed by the enum's value, so the order must match KeyStoreKind; keystore_error_text also
// turns an index back into a kind.
constexpr std::array<std::string_view, 9> kKindTexts = {
    "no-entry", "unavailable", "access-denied", "cancelled", "keychain-locked",
    "corrupt",  "file-permission", "duplicate", "other"};

// Only these kinds ever carry a system code.
bool kind_has_code(KeyStoreKind kind) {
  switch (kind) {
    case KeyStoreKind::access_denied:
    case KeyStoreKind::cancelled:
    case KeyStoreKind::keychain_locked:
    case KeyStoreKind::duplicate:
    case KeyStoreKind::other:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view key_store_kind_text(KeyStoreKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

KeyStoreError key_store_plain(KeyStoreKind kind, std::optional<std::int64_t> code) {
  KeyStoreError e;
  e.kind = kind;
  if (kind_has_code(kind)) e.code = code;
  return e;
}

KeyStoreError keystore_error(KeyStoreError inner, std::string_view stage, std::optional<KeyStoreError> previous) {
  KeyStoreError e;
  // Must run before `inner` is moved into the shared pointer below.
  e.kind = root_kind(inner);
  e.stage = std::string(stage);
  e.inner = std::make_shared<const KeyStoreError>(std::move(inner));
  if (previous) e.previous = std::make_shared<const KeyStoreError>(std::move(*previous));
  return e;
}

KeyStoreKind root_kind(const KeyStoreError& error) {
  const KeyStoreError* e = &error;
  while (e->inner) e = e->inner.get();
  return e->kind;
}

// The `stage` argument counts for a plain error alone. An unavailable error wrapped in
// "generation-metadata" gives that stage, kind "unavailable" and a null code, whatever the caller
// passes. With several wrappers the innermost stage wins, and an outer `previous` replaces an
// inner one.
Json keystore_error_json(const KeyStoreError& error, std::string_view stage) {
  if (!error.staged()) {
    Json out = Json::object();
    out["stage"] = std::string(stage);
    out["kind"] = std::string(key_store_kind_text(error.kind));
    out["code"] = error.code ? Json(*error.code) : Json(nullptr);
    return out;
  }
  // A staged inner error keeps its own stage; a plain one takes this one's.
  Json out = keystore_error_json(*error.inner, error.stage);
  if (error.previous) out["previous"] = keystore_error_json(*error.previous, "set");
  return out;
}

std::string keystore_error_text(const KeyStoreError& error, std::string_view stage) {
  return "key-store:" + json_write(keystore_error_json(error, stage));
}

// A kind text not in the table is reported as "other".
std::string keystore_error_text(std::string_view stage, std::string_view kind) {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i)
    if (kKindTexts[i] == kind) return keystore_error_text(key_store_plain(static_cast<KeyStoreKind>(i)), stage);
  return keystore_error_text(key_store_plain(KeyStoreKind::other), stage);
}

Error keystore_failure(const KeyStoreError& error, std::string_view stage) {
  const ErrorKind kind = root_kind(error) == KeyStoreKind::unavailable ? ErrorKind::Unavailable : ErrorKind::Failed;
  return fail(kind, keystore_error_text(error, stage));
}

}  // namespace qs::keystore
