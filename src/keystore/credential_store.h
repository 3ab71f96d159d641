#pragma once
// The desktop's secret store (the Secret Service, through libsecret): one
// secret per entry, found by a schema name and two attributes, `service`
// and `user`. Tests put a store of their own in its place.
//
// Failures are plain key-store errors: no item is no-entry; no session bus
// or no service answering is unavailable; a locked collection is
// keychain-locked; a dismissed prompt is cancelled; anything else is other.
// There is no system number to carry, so `code` stays empty.
//
// Every call blocks on the bus: callers run it on the blocking pool.
#include <memory>
#include <string>
#include <string_view>

#include "keystore/keystore_error.h"

namespace qs::keystore {

// The schema of the AI keys' entries.
inline constexpr std::string_view kAiSchemaName = "se.tolm.quillstone.desktop.ai";

struct CredentialEntry {
  std::string schema;   // the schema's name
  std::string service;  // the attribute `service`
  std::string user;     // the attribute `user`
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual KeyStoreResult<std::string> read(const CredentialEntry& entry) = 0;
  // Adds the entry or replaces its secret; `label` is what the desktop's
  // key manager shows for it.
  virtual KeyStoreStatus write(const CredentialEntry& entry, std::string_view label, std::string_view secret) = 0;
  // No such entry is the plain no-entry error.
  virtual KeyStoreStatus remove(const CredentialEntry& entry) = 0;
};

// A way to cut off the Secret Service calls of one piece of work: a call
// to a service that does not answer waits the bus's limit (25 s) before it
// fails, and a work of several calls holds its joiner for minutes. Calls
// made on a thread while a Scope of this cutoff is alive there end as
// cancelled once cut() was called (those in flight at once), and so do the
// later ones. Tests' own stores need not heed it.
class CallCutoff {
 public:
  CallCutoff();
  ~CallCutoff();
  CallCutoff(const CallCutoff&) = delete;
  CallCutoff& operator=(const CallCutoff&) = delete;

  // From any thread; safe to call twice.
  void cut();

  class Scope {
   public:
    explicit Scope(const CallCutoff& cutoff);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    void* previous_;
  };

 private:
  void* cancellable_;  // GCancellable*
};

// The store in use: the Secret Service unless a test put another in place.
std::shared_ptr<CredentialStore> credential_store();
// Puts `store` in place for the process; nullptr brings the Secret Service
// back.
void set_credential_store_for_tests(std::shared_ptr<CredentialStore> store);

}  // namespace qs::keystore
