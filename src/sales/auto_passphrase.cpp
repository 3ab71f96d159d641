#include "sales/auto_passphrase.h"

#include <sodium.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/never_destroyed.h"

namespace qs::sales {

namespace {

// The remembered passphrase in memory locked out of swap; wiped (by
// sodium_munlock) when replaced or cleared (the sales exit step clears it).
class LockedText {
 public:
  LockedText() = default;
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;
  ~LockedText() { clear(); }

  void set(std::string&& text) {
    clear();
    size_ = text.size();
    data_ = std::make_unique<char[]>(size_ + 1);
    locked_ = sodium_mlock(data_.get(), size_ + 1) == 0;
    std::copy(text.begin(), text.end(), data_.get());
    sodium_memzero(text.data(), text.size());
    text.clear();
  }
  void clear() {
    if (!data_) return;
    if (locked_)
      sodium_munlock(data_.get(), size_ + 1);
    else
      sodium_memzero(data_.get(), size_ + 1);
    data_.reset();
    size_ = 0;
    locked_ = false;
  }
  bool held() const { return data_ != nullptr; }
  std::string copy() const { return std::string(data_.get(), size_); }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  bool locked_ = false;
};

std::mutex& passphrase_mu() {
  static std::mutex mu;
  return mu;
}

LockedText& remembered() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<LockedText> text;
  return *text;
}

}  // namespace

std::optional<std::string> auto_passphrase() {
  std::lock_guard lock(passphrase_mu());
  if (!remembered().held()) return std::nullopt;
  return remembered().copy();
}

bool auto_passphrase_armed() {
  std::lock_guard lock(passphrase_mu());
  return remembered().held();
}

void auto_passphrase_set(std::string passphrase) {
  std::lock_guard lock(passphrase_mu());
  remembered().set(std::move(passphrase));
}

void auto_passphrase_clear() {
  std::lock_guard lock(passphrase_mu());
  remembered().clear();
}

}  // namespace qs::sales
