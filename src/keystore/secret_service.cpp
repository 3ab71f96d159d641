// The Secret Service side of the credential store. libsecret's (glib's)
// headers stay in this file.
#include <libsecret/secret.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "base/never_destroyed.h"
#include "keystore/credential_store.h"

namespace qs::keystore {

namespace {

// Freed (and for passwords wiped) on every way out.
struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
};

KeyStoreError map_secret_error(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED) return key_store_plain(KeyStoreKind::keychain_locked);
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return key_store_plain(KeyStoreKind::no_entry);
    return key_store_plain(KeyStoreKind::other);
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
    return key_store_plain(KeyStoreKind::cancelled);
  // The bus or the service could not be reached (no session bus, no
  // daemon owning the name, the bus refusing to start one).
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR)
    return key_store_plain(KeyStoreKind::unavailable);
  return key_store_plain(KeyStoreKind::other);
}

// The cutoff's cancellable of the calls on this thread (none: no cutoff).
thread_local GCancellable* t_cutoff = nullptr;

// One schema per name, made once and kept for the process (libsecret holds
// on to the pointer).
const SecretSchema* schema_for(const std::string& name) {
  static std::mutex lock;
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<std::vector<std::unique_ptr<std::pair<std::string, SecretSchema>>>> made;
  std::lock_guard guard(lock);
  for (const auto& s : *made)
    if (s->first == name) return &s->second;
  auto entry = std::make_unique<std::pair<std::string, SecretSchema>>(name, SecretSchema{});
  SecretSchema& schema = entry->second;
  schema.name = entry->first.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  made->push_back(std::move(entry));
  return &made->back()->second;
}

// The attribute table of an entry; the strings are the entry's own.
struct Attributes {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  explicit Attributes(const CredentialEntry& entry) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("user"), const_cast<char*>(entry.user.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};

// Whether the service holds no item for the entry, asked without a
// session: only the transfer of a secret needs one, and opening it sets up
// a key exchange and its cipher library. Most starts find no item at all.
std::optional<KeyStoreError> no_item_for(const CredentialEntry& entry, const Attributes& attrs) {
  GErrorHolder err;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, t_cutoff, &err.error);
  if (err.error) return map_secret_error(err.error);
  GList* items = secret_service_search_sync(service, schema_for(entry.schema), attrs.table, SECRET_SEARCH_NONE,
                                            t_cutoff, &err.error);
  g_object_unref(service);
  const bool none = !err.error && !items;
  g_list_free_full(items, g_object_unref);
  if (err.error) return map_secret_error(err.error);
  if (none) return key_store_plain(KeyStoreKind::no_entry);
  return std::nullopt;
}

class SecretServiceStore final : public CredentialStore {
 public:
  KeyStoreResult<std::string> read(const CredentialEntry& entry) override {
    Attributes attrs(entry);
    if (auto none = no_item_for(entry, attrs)) return *none;
    GErrorHolder err;
    gchar* secret = secret_password_lookupv_sync(schema_for(entry.schema), attrs.table, t_cutoff, &err.error);
    if (err.error) return map_secret_error(err.error);
    if (!secret) return key_store_plain(KeyStoreKind::no_entry);
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  KeyStoreStatus write(const CredentialEntry& entry, std::string_view label, std::string_view secret) override {
    Attributes attrs(entry);
    GErrorHolder err;
    const std::string label_text(label);
    std::string secret_text(secret);
    const gboolean ok = secret_password_storev_sync(schema_for(entry.schema), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                    label_text.c_str(), secret_text.c_str(), t_cutoff, &err.error);
    std::fill(secret_text.begin(), secret_text.end(), '\0');
    if (err.error) return map_secret_error(err.error);
    if (!ok) return key_store_plain(KeyStoreKind::other);
    return std::nullopt;
  }

  KeyStoreStatus remove(const CredentialEntry& entry) override {
    Attributes attrs(entry);
    GErrorHolder err;
    const gboolean removed = secret_password_clearv_sync(schema_for(entry.schema), attrs.table, t_cutoff, &err.error);
    if (err.error) return map_secret_error(err.error);
    if (!removed) return key_store_plain(KeyStoreKind::no_entry);
    return std::nullopt;
  }
};

std::mutex g_store_lock;
// Never destroyed: a key read on a runtime thread may still read it as the process ends.
std::shared_ptr<CredentialStore>& store_override() {
  static NeverDestroyed<std::shared_ptr<CredentialStore>> value;
  return *value;
}

}  // namespace

CallCutoff::CallCutoff() : cancellable_(g_cancellable_new()) {}

CallCutoff::~CallCutoff() { g_object_unref(static_cast<GCancellable*>(cancellable_)); }

void CallCutoff::cut() { g_cancellable_cancel(static_cast<GCancellable*>(cancellable_)); }

CallCutoff::Scope::Scope(const CallCutoff& cutoff) : previous_(t_cutoff) {
  t_cutoff = static_cast<GCancellable*>(cutoff.cancellable_);
}

CallCutoff::Scope::~Scope() { t_cutoff = static_cast<GCancellable*>(previous_); }

std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard guard(g_store_lock);
  if (store_override()) return store_override();
  static const NeverDestroyed<std::shared_ptr<CredentialStore>> service(std::make_shared<SecretServiceStore>());
  return *service;
}

void set_credential_store_for_tests(std::shared_ptr<CredentialStore> store) {
  std::lock_guard guard(g_store_lock);
  store_override() = std::move(store);
}

}  // namespace qs::keystore
