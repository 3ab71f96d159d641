#pragma once
// Small services shared by other topics: the OpenAI-compatible provider
// table, the in-memory passphrase for automatic delivery, a process-wide
// hand-back slot, and the two failure outcomes of the money-moving services.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qs {

struct ProviderDefaults {
  std::string_view base_url;
  std::string_view model;
};
// The provider id is compared exactly, case included.
std::optional<ProviderDefaults> provider_defaults(std::string_view provider_id);

// The passphrase that the owner leaves in memory for automatic delivery.
// Never written to a file; a replaced or cleared copy is wiped.
std::optional<std::string> auto_passphrase();
void auto_passphrase_set(std::string passphrase);
void auto_passphrase_clear();

// One process-wide slot holding at most one value behind its own lock.
template <class T>
class Slot {
 public:
  // Stores the value, dropping the one that was there.
  void put(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mu_);
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mu_;
  std::optional<T> value_;
};

// The two failure outcomes; to the interface both are a command error with
// the text.
struct ServiceFailure {
  enum class Kind { Fail, Refuse };
  Kind kind = Kind::Fail;
  std::string text;
};
inline ServiceFailure fail_with_text(std::string_view text) { return {ServiceFailure::Kind::Fail, std::string(text)}; }
inline ServiceFailure refuse_with_text(std::string_view text) { return {ServiceFailure::Kind::Refuse, std::string(text)}; }

}  // namespace qs
