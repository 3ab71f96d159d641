#include "devfee/devfee_address.h"

#include "base/never_destroyed.h"
#include "base/slot.h"
#include "base/text.h"

#ifndef QS_DEVFEE_ADDRESS
#error "QS_DEVFEE_ADDRESS (the developer-fee address, may be empty) is a build setting"
#endif

namespace qs::devfee {

namespace {

Slot<std::string>& address_override() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<std::string>> a;
  return *a;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string devfee_address() { return address_override().get().value_or(std::string(QS_DEVFEE_ADDRESS)); }

void set_devfee_address_for_tests(std::optional<std::string> address) {
  address_override().with([&](std::optional<std::string>& held) { held = std::move(address); });
}

bool fee_address_looks_valid(std::string_view address) {
  const std::string_view a = trim_unicode_ws(address);
  if (a.size() < 26 || a.size() > 42 || a.front() != 'R') return false;
  for (char c : a)
    if (!is_ascii_alnum(c) || c == '0' || c == 'O' || c == 'I' || c == 'l') return false;
  return true;
}

}  // namespace qs::devfee
