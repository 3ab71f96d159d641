#include "home/public_relays.h"

#include <mutex>

#include "base/never_destroyed.h"

namespace qs {

namespace {

struct RelaySetting {
  std::mutex lock;
  std::vector<std::string> relays{kDefaultPublicRelays.begin(), kDefaultPublicRelays.end()};
};

RelaySetting& relay_setting() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<RelaySetting> setting;
  return *setting;
}

bool relay_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
         c == '[' || c == ']';
}

bool relay_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' ||
         c == '~' || c == '/';
}

}  // namespace

bool relay_address_ok(std::string_view address) {
  std::string_view rest = address;
  if (rest.starts_with("wss://"))
    rest.remove_prefix(6);
  else if (rest.starts_with("ws://"))
    rest.remove_prefix(5);
  else
    return false;
  const size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (host.empty() || address.size() > 200) return false;
  for (char c : host)
    if (!relay_host_char(c)) return false;
  if (slash != std::string_view::npos)
    for (char c : rest.substr(slash))
      if (!relay_path_char(c)) return false;
  return true;
}

std::vector<std::string> public_relays() {
  RelaySetting& s = relay_setting();
  std::lock_guard lock(s.lock);
  return s.relays;
}

void set_public_relays(std::vector<std::string> relays) {
  std::erase_if(relays, [](const std::string& r) { return !relay_address_ok(r); });
  if (relays.empty()) relays.assign(kDefaultPublicRelays.begin(), kDefaultPublicRelays.end());
  RelaySetting& s = relay_setting();
  std::lock_guard lock(s.lock);
  s.relays = std::move(relays);
}

}  // namespace qs
