#include "sales/auto_passphrase.h"

#include <sodium.h>

#include "base/slot.h"

namespace qs::sales {

namespace {

Slot<std::string>& passphrase_slot() {
  static Slot<std::string> slot;
  return slot;
}

void wipe(std::optional<std::string>& s) {
  if (s && !s->empty()) sodium_memzero(s->data(), s->size());
  s.reset();
}

}  // namespace

std::optional<std::string> auto_passphrase() { return passphrase_slot().get(); }

void auto_passphrase_set(std::string passphrase) {
  passphrase_slot().with([&](std::optional<std::string>& held) {
    wipe(held);
    held.emplace(std::move(passphrase));
  });
}

void auto_passphrase_clear() { passphrase_slot().with(wipe); }

}  // namespace qs::sales
