/*
 * Cleans, checks, stores, reports and deletes the providers' API keys. A pasted text passes
 * through normalize_api_key and then, under the AI key lock, goes to the secret store through
 * store_provider_key or to the device-encrypted entry through save_device_api_key. Both write the
 * new key before they lift the deleted marker, so a save that stops halfway does not lift it
 * early. The public operations here take the lock themselves, except store_provider_key, whose
 * callers here already hold it. The status report takes it too, because reading also tidies up
 * leftovers.
 */
#include "ai/api_keys.h"

#include "ai/ai_keys.h"
#include "ai/provider_texts.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"
#include "keystore/credential_backend.h"
#include "keystore/device_keys.h"
#include "keystore/owner_only.h"

namespace qs::ai {

namespace ks = keystore;

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Strips the quote characters (straight and curly) from both ends.
std::string_view strip_quotes(std::string_view s) {
  // Curly quotes are several bytes long in UTF-8, so whole sequences are compared, not single
  // chars. The passes repeat because the list has a fixed order: for '"abc"' the first pass
  // removes only the single quotes, the second the double ones, and the third finds nothing and
  // ends the loop.
  static constexpr std::string_view kQuotes[] = {"\"", "'", "\u2018", "\u2019", "\u201C", "\u201D"};
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view q : kQuotes) {
      if (s.starts_with(q)) s.remove_prefix(q.size()), changed = true;
      if (s.ends_with(q)) s.remove_suffix(q.size()), changed = true;
    }
  }
  return s;
}

// Over 4,096 bytes, or a control character: a key pasted with its line.
bool unusable_key_text(std::string_view key) { return key.size() > kKeyFileMax || has_control_char(key); }

std::string set_unavailable_text() { return ks::keystore_error_text("set", "unavailable"); }

Status ensure_home() {
  if (!ensure_owner_only_dir(app_home_dir())) return fail(std::string(kAiFolderFailedText));
  return {};
}

fs::path custom_json_path() { return app_home_dir() / "custom.json"; }

Json custom_record_json(const DeviceCustomConfig& c) {
  Json out = Json::object();
  out["label"] = c.label;
  out["base_url"] = c.base_url;
  out["model"] = c.model;
  return out;
}

}  // namespace

// Drops line breaks anywhere in the text, then peels quotes and at most one prefix per round until
// a round changes nothing. For "Bearer key=abc" in quotes, round one leaves key=abc, round two
// abc, and round three returns it. A round can only shorten the text, so the loop ends.
std::string normalize_api_key(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != '\n' && c != '\r') s.push_back(c);
  s = std::string(trim_unicode_ws(s));
  for (;;) {
    const std::string before = s;
    std::string_view v = trim_unicode_ws(strip_quotes(trim_unicode_ws(s)));
    // Seven bytes are the word and one space after it; "bearerabc" has no space there and is kept
    // whole.
    if (v.size() >= 7 && iequals_ascii(v.substr(0, 6), "bearer") && ascii_space(v[6])) {
      v = trim_unicode_ws(v.substr(6));
    } else if (v.size() >= 4 && iequals_ascii(v.substr(0, 4), "key=")) {
      v = trim_unicode_ws(v.substr(4));
    }
    s = std::string(v);
    if (s == before) return s;
  }
}

BOOST_DESCRIBE_STRUCT(KeyWarning, (), (warning))
const RecordForm<KeyWarning>& record_form(Tag<KeyWarning>) {
  static const RecordForm<KeyWarning> form = described_form<KeyWarning>("KeyWarning");
  return form;
}

// Expects the key lock to be held. Failures up to the removal of the device-encrypted entry fail
// the call; later ones, when the key is already stored, become warnings unless the deleted marker
// is left standing.
Result<KeyWarning> store_provider_key(std::string_view provider, std::string_view key) {
  if (unusable_key_text(key)) return fail(std::string(kKeyLineText));
  const std::string_view trimmed = trim_unicode_ws(key);
  if (key_for_other_provider(provider, trimmed)) return fail(std::string(kForeignKeyText));
  if (trimmed.empty()) return fail(std::string(kEmptyKeyText));
  // Counts characters, not bytes: 15 are refused and 16 pass.
  if (utf8_length(trimmed) < kKeyMinChars) return fail(std::string(kShortKeyText));
  const fs::path marker = provider_deleted_marker_path(provider);
  const fs::path key_file = provider_key_file_path(provider);
  // With both present, the plain file is a leftover of a deleted key. If it cannot be wiped, the
  // save stops here, before the secret store is touched.
  if (key_file_present(marker) && key_file_present(key_file))
    if (auto r = wipe_and_remove_file(key_file); !r) return std::move(r).take_error();
  if (auto r = set_key_in_backend(ks::open_credential_backend(provider), trimmed); !r) return std::move(r).take_error();
  // api_key_status looks for this entry before it asks the secret store, so a leftover would stand
  // in front of the new key.
  if (auto r = remove_key_file(ks::key_store_fallback_path(provider)); !r) return std::move(r).take_error();

  std::vector<std::string> warnings;
  if (auto r = remove_key_file(provider_last4_path(provider)); !r) warnings.push_back(r.message());
  if (auto r = wipe_and_remove_file(key_file); !r) warnings.push_back(r.message());
  // The marker is what keeps an old plain file from being served, so it is lifted only once that
  // file is really gone.
  if (!key_file_present(key_file))
    if (auto r = remove_key_file(marker); !r) warnings.push_back(r.message());
  // A standing marker would keep the new key from being served, so this is an error and not a
  // warning, although the secret store already holds the key.
  if (key_file_present(marker)) return fail(std::string(kMarkerLeftText));
  KeyWarning out;
  if (auto joined = joined_failures(warnings); !joined) out.warning = joined.message();
  return out;
}

Result<KeyWarning> save_api_key(std::string_view provider, std::string_view pasted) {
  if (!is_provider_name(provider)) return fail(std::string(kUnknownProviderText));
  const std::string key = normalize_api_key(pasted);
  auto lock = lock_ai_keys();
  if (!lock) return std::move(lock).take_error();
  if (auto r = ensure_home(); !r) return std::move(r).take_error();
  const std::string_view trimmed = trim_unicode_ws(key);
  // An empty key passes here and is left to store_provider_key, which has its own text for it.
  if (!trimmed.empty() && utf8_length(trimmed) < kKeyMinChars) return fail(std::string(kShortKeyText));
  if (provider == "custom") {
    const auto record = read_custom_provider();
    if (!record) return fail(std::string(kCustomUnsetText));
    if (auto url = check_ai_base_url(record->base_url, record->model, key); !url) return std::move(url).take_error();
  }
  return store_provider_key(provider, key);
}

// Stores the key in the device-encrypted entry, and only with the owner's consent. Unlike
// store_provider_key it gives no warnings: the first failing step, cleanup included, ends the call
// with its error.
Status save_device_api_key(std::string_view provider, std::string_view pasted, bool consent,
                           const std::optional<DeviceCustomConfig>& custom) {
  if (!consent || !is_provider_name(provider)) return fail(set_unavailable_text());
  const std::string key = normalize_api_key(pasted);
  if (unusable_key_text(key) || utf8_length(key) < kKeyMinChars || key_for_other_provider(provider, key))
    return fail(std::string(kKeyLineText));
  auto lock = lock_ai_keys();
  if (!lock) return std::move(lock).take_error();

  std::optional<DeviceCustomConfig> record;
  if (provider == "custom") {
    // A configuration passed in wins over the saved one.
    const auto config = custom ? custom : read_custom_provider();
    if (!config) return fail(std::string(kCustomUnsetText));
    auto url = check_ai_base_url(config->base_url, config->model, key);
    if (!url) return std::move(url).take_error();
    // Keeps the address as check_ai_base_url returned it, not as it was typed.
    record = DeviceCustomConfig{config->label, *url, config->model};
    // The key and the address change in separate files. The marker goes up before either, so a
    // failure in between leaves the provider marked as deleted instead of pairing a key with the
    // wrong address.
    if (auto r = ks::write_private_file_atomic(provider_deleted_marker_path(provider), "deleted"); !r) return r;
  }

  auto generation = ks::read_key_generation_metadata(provider);
  if (auto* e = std::get_if<ks::KeyStoreError>(&generation)) return fail(ks::keystore_error_text(*e, "set"));
  const std::uint32_t g = std::get<std::uint32_t>(generation);
  // Keeps g + 1 within kMaxKeyGeneration: one below the limit may still rise to it, the limit
  // itself is refused.
  if (g >= ks::kMaxKeyGeneration) return fail(set_unavailable_text());
  // The raised number is on disk before the entry is written: from 4, the file says 5 when
  // key_store_set runs. A failure there does not put the 4 back.
  if (auto r = ks::write_private_file_atomic(ks::generation_file_path(provider), std::to_string(g + 1)); !r) return r;
  if (auto r = ks::key_store_set(provider, ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())); !r)
    return r;
  // Written after the key, so a failed key write leaves the previous custom.json in place.
  if (record)
    if (auto r = ks::write_private_file_atomic(custom_json_path(), json_write(custom_record_json(*record))); !r)
      return r;
  if (auto r = wipe_and_remove_file(provider_key_file_path(provider)); !r) return r;
  if (auto r = remove_key_file(provider_last4_path(provider)); !r) return r;
  return remove_key_file(provider_deleted_marker_path(provider));
}

BOOST_DESCRIBE_STRUCT(ApiKeyStatus, (),
                      (configured, has_key, available, anthropic, openai, google, groq, xai, meta, custom, custom_label,
                       last4, warning, storage_errors, storage_sources, platform))
const RecordForm<ApiKeyStatus>& record_form(Tag<ApiKeyStatus>) {
  using S = ApiKeyStatus;
  static const RecordForm<S> form = described_form<S>("ApiKeyStatus");
  return form;
}

// Reports on every provider and never fails as a whole: a provider's trouble goes into
// storage_errors and the loop goes on. It also changes files, since it removes ".last4" files,
// wipes leftovers of deleted keys and may move a plain key into the secret store.
ApiKeyStatus api_key_status() {
  ApiKeyStatus out;
  auto lock = lock_ai_keys();
  // Without the lock no key or record is read: each provider gets the "unavailable" error and the
  // custom one shows as not configured.
  const std::optional<DeviceCustomConfig> record = lock ? read_custom_provider() : std::nullopt;
  for (std::string_view id_view : kProviderNames) {
    const std::string id(id_view);
    std::string key;
    std::optional<std::string> error;
    std::string source = "none";
    if (!lock) {
      error = ks::keystore_error_text("get", "unavailable");
    } else if (key_file_present(ks::key_store_fallback_path(id))) {
      auto loaded = load_provider_key_with_source(id);
      if (loaded) {
        key = loaded->key;
        source = std::string(ai_key_source_text(loaded->source));
      } else if (loaded.error_kind() != ErrorKind::NotFound) {
        // NotFound only means there is no key, so the source stays "none" and no error is
        // recorded.
        error = loaded.message();
      }
      if (loaded || loaded.error_kind() == ErrorKind::NotFound) (void)remove_key_file(provider_last4_path(id));
    } else if (key_file_present(provider_deleted_marker_path(id))) {
      (void)wipe_and_remove_file(provider_key_file_path(id));
      (void)remove_key_file(provider_last4_path(id));
    } else {
      const auto backend = ks::open_credential_backend(id);
      // This call can fail although a key exists, because it also moves the plain file. The
      // backend is then read directly, and after that the plain file; an error is reported only
      // when all three give nothing.
      auto stored = read_provider_key_stored(id, backend);
      std::optional<std::string> found;
      bool answered = true;
      if (stored) {
        found = *stored;
      } else if (auto direct = ks::credential_backend_get(backend); std::holds_alternative<std::string>(direct)) {
        found = std::get<std::string>(direct);
      } else if (auto legacy = read_legacy_key_file(id)) {
        found = legacy;
      } else {
        answered = false;
        error = stored.message();
      }
      if (answered) {
        (void)remove_key_file(provider_last4_path(id));
        if (found && !found->empty()) {
          key = *found;
          // Looked at after the read: a plain file that was moved is gone by now and counts as
          // "keychain", one that still stands as "legacy-file".
          source = key_file_present(provider_key_file_path(id)) ? "legacy-file" : "keychain";
        }
      }
    }
    const bool has_key = !key.empty();
    const bool is_custom = id == "custom";
    const bool configured = is_custom ? record.has_value() : has_key;
    const bool available = is_custom ? record && (has_key || record->base_url.starts_with("http://")) : has_key;
    if (error) out.storage_errors.set(id, *error);
    out.storage_sources.set(id, source);
    out.has_key.set(id, has_key);
    out.last4.set(id, key_last4(key));
    out.configured.set(id, configured);
    out.available.set(id, available);
  }
  // The loop has set an entry for each name in kProviderNames, so these lookups rely on all six
  // names being in that list.
  out.anthropic = *out.available.find("anthropic");
  out.openai = *out.available.find("openai");
  out.google = *out.available.find("google");
  out.groq = *out.available.find("groq");
  out.xai = *out.available.find("xai");
  out.meta = *out.available.find("meta");
  out.custom = record.has_value();
  if (record) out.custom_label = record->label;
  if (!lock) {
    out.warning = lock.message();
  } else {
    // Runs after the loop, so files moved or wiped above no longer count. The text is the same for
    // each provider, so the first hit is enough.
    for (std::string_view id : kProviderNames)
      if (key_file_present(provider_key_file_path(id)) && !key_file_present(provider_deleted_marker_path(id))) {
        out.warning = std::string(kPlainKeyFileWarning);
        break;
      }
  }
  return out;
}

// Saves the custom provider's record and, when one is pasted, its key. A blank address removes the
// provider instead.
Result<KeyWarning> save_custom_provider(std::string_view label, std::string_view base_url, std::string_view model,
                                        std::string_view pasted) {
  const std::string key = normalize_api_key(pasted);
  auto lock = lock_ai_keys();
  if (!lock) return std::move(lock).take_error();
  if (!ensure_owner_only_dir(app_home_dir())) return fail(ks::keystore_error_text("set", "file-permission"));
  const std::string_view trimmed = trim_unicode_ws(key);
  if (!trimmed.empty() && utf8_length(trimmed) < kKeyMinChars) return fail(std::string(kShortKeyText));
  if (trim_unicode_ws(base_url).empty()) {
    // The keys go first: if that fails, custom.json stays and the provider is still listed for
    // another try.
    if (auto r = delete_provider_key_stores("custom"); !r) return std::move(r).take_error();
    if (auto r = remove_key_file(custom_json_path()); !r) return std::move(r).take_error();
    return KeyWarning{};
  }
  auto url = check_ai_base_url(base_url, model, key);
  if (!url) return std::move(url).take_error();
  const auto existing = read_custom_provider();
  const bool keep_key = existing && existing->base_url == *url && !url->starts_with("http://");
  if (!keep_key)
    if (auto r = delete_provider_key_stores("custom"); !r) return std::move(r).take_error();
  const std::string_view label_trimmed = trim_unicode_ws(label);
  // A blank label falls back to the address.
  const DeviceCustomConfig record{label_trimmed.empty() ? *url : std::string(label_trimmed), *url,
                                  std::string(trim_unicode_ws(model))};
  if (auto r = ks::write_private_file_atomic(custom_json_path(), json_write_pretty(custom_record_json(record))); !r)
    return std::move(r).take_error();
  if (trimmed.empty()) return KeyWarning{};
  // Also lifts the deleted marker that delete_provider_key_stores may have left above. If this
  // fails, the new record is already saved.
  return store_provider_key("custom", key);
}

Status delete_api_key(std::string_view provider) {
  if (!is_provider_name(provider)) return fail(std::string(kUnknownProviderText));
  auto lock = lock_ai_keys();
  if (!lock) return std::move(lock).take_error();
  // Both removals run whatever the first one gives, and their failures are reported together.
  std::vector<std::string> failures;
  if (auto r = delete_provider_key_stores(provider); !r) failures.push_back(r.message());
  if (provider == "custom")
    if (auto r = remove_key_file(custom_json_path()); !r) failures.push_back(r.message());
  return joined_failures(failures);
}

// Moves the key from the device-encrypted entry to the secret store: write, read back, compare,
// and only then remove the entry.
Status move_api_key_to_keychain(std::string_view provider) {
  if (!is_provider_name(provider)) return fail(std::string(kUnknownProviderText));
  auto lock = lock_ai_keys();
  if (!lock) return std::move(lock).take_error();
  // Checked first so that a deleted key is not brought back by the move.
  if (key_file_present(provider_deleted_marker_path(provider)))
    return fail(ErrorKind::NotFound, std::string(kNoKeySavedText));
  auto key = ks::key_store_get(provider);
  if (!key) return std::move(key).take_error();
  const auto backend = ks::open_credential_backend(provider);
  if (auto r = set_key_in_backend(backend, *key); !r) return r;
  auto back = ks::credential_backend_get(backend);
  const auto* copy = std::get_if<std::string>(&back);
  // get_if gives null when the read returned no string. In that case, or when the copy differs,
  // the encrypted entry stays, so the key is not lost.
  if (!copy || *copy != *key) return fail(ks::keystore_error_text("get", "unavailable"));
  return remove_key_file(ks::key_store_fallback_path(provider));
}

}  // namespace qs::ai
