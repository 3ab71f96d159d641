#include "sales/auto_passphrase.h"

#include <mutex>

#include <sodium.h>

namespace qs::sales {

namespace {

std::mutex g_pass_mu;
std::optional<std::string>& pass_slot() {
  static std::optional<std::string> slot;
  return slot;
}

void wipe(std::optional<std::string>& s) {
  if (s && !s->empty()) sodium_memzero(s->data(), s->size());
  s.reset();
}

}  // namespace

std::optional<std::string> auto_passphrase() {
  std::lock_guard lock(g_pass_mu);
  return pass_slot();
}

void auto_passphrase_set(std::string passphrase) {
  std::lock_guard lock(g_pass_mu);
  wipe(pass_slot());
  pass_slot() = std::move(passphrase);
}

void auto_passphrase_clear() {
  std::lock_guard lock(g_pass_mu);
  wipe(pass_slot());
}

}  // namespace qs::sales
