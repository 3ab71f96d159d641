/*
 * Keeps secrets in a map keyed by schema, service and user, and lets a test choose which calls
 * fail. A read, write or remove first takes a queued error for its operation and touches the map
 * only when none waits. Test code fills and inspects the same map directly, past the queues. One
 * mutex guards both, and the scoped holder installs the fake and takes it out again.
 */
#pragma once
// A secret store in memory in place of the Secret Service, with failures a
// test queues per operation ("write", "read", "remove"): each queued error
// answers one call, in order.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "keystore/credential_store.h"

namespace qs::test {

class FakeCredentialStore final : public keystore::CredentialStore {
 public:
  using Key = std::tuple<std::string, std::string, std::string>;

  keystore::KeyStoreResult<std::string> read(const keystore::CredentialEntry& e) override {
    std::lock_guard g(lock_);
    // A queued error wins even over a stored secret and is used up by the call: after one
    // fail_next("read", ...) the first read fails and the second looks in the map.
    if (auto f = next_fault("read")) return *f;
    auto it = items_.find(key(e));
    if (it == items_.end()) return keystore::key_store_plain(keystore::KeyStoreKind::no_entry);
    return it->second;
  }
  keystore::KeyStoreStatus write(const keystore::CredentialEntry& e, std::string_view, std::string_view secret) override {
    std::lock_guard g(lock_);
    // Returns before the map is touched, so a failed write leaves an earlier secret as it was.
    if (auto f = next_fault("write")) return f;
    items_[key(e)] = std::string(secret);
    return std::nullopt;
  }
  keystore::KeyStoreStatus remove(const keystore::CredentialEntry& e) override {
    std::lock_guard g(lock_);
    if (auto f = next_fault("remove")) return f;
    if (items_.erase(key(e)) == 0) return keystore::key_store_plain(keystore::KeyStoreKind::no_entry);
    return std::nullopt;
  }

  void fail_next(const std::string& op, keystore::KeyStoreKind kind) {
    std::lock_guard g(lock_);
    faults_[op].push_back(keystore::key_store_plain(kind));
  }
  // The secret of (service, user) under the AI schema, if stored.
  std::optional<std::string> secret(const std::string& service, const std::string& user) {
    std::lock_guard g(lock_);
    auto it = items_.find({std::string(keystore::kAiSchemaName), service, user});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& service, const std::string& user, const std::string& secret) {
    std::lock_guard g(lock_);
    // Stored under the AI schema only: a read of the same service and user under another schema
    // answers no_entry.
    items_[{std::string(keystore::kAiSchemaName), service, user}] = secret;
  }
  std::size_t size() {
    std::lock_guard g(lock_);
    return items_.size();
  }

 private:
  static Key key(const keystore::CredentialEntry& e) { return {e.schema, e.service, e.user}; }
  std::optional<keystore::KeyStoreError> next_fault(const std::string& op) {
    // The caller must hold lock_, which is not recursive. An operation with nothing queued yet
    // gets an empty queue here, which means no fault.
    auto& q = faults_[op];
    if (q.empty()) return std::nullopt;
    auto f = q.front();
    q.pop_front();
    return f;
  }
  std::mutex lock_;
  std::map<Key, std::string> items_;
  std::map<std::string, std::deque<keystore::KeyStoreError>> faults_;
};

// Puts a fresh fake in place for the test's life.
class ScopedFakeCredentialStore {
 public:
  ScopedFakeCredentialStore() : store_(std::make_shared<FakeCredentialStore>()) {
    keystore::set_credential_store_for_tests(store_);
  }
  // Sets null, not the store that was there before, so two of these must not overlap.
  ~ScopedFakeCredentialStore() { keystore::set_credential_store_for_tests(nullptr); }
  FakeCredentialStore* operator->() { return store_.get(); }
  FakeCredentialStore& operator*() { return *store_; }

 private:
  std::shared_ptr<FakeCredentialStore> store_;
};

}  // namespace qs::test
