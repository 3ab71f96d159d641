#include "phone_pages/phone_settings.h"

#include <mutex>
#include <optional>
#include <vector>

#include "app_config/description.h"

namespace qs::phone_pages {

namespace {

const std::vector<std::string> kDefaultRelays = {"wss://relay.damus.io", "wss://nos.lol", "wss://relay.primal.net"};

struct PhoneSettings {
  std::mutex lock;
  std::optional<std::string> web_wallet;
  std::vector<std::string> relays = kDefaultRelays;
};

bool relay_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
         c == '[' || c == ']';
}

bool relay_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' ||
         c == '~' || c == '/';
}

PhoneSettings& phone_settings() {
  static PhoneSettings settings;
  return settings;
}

}  // namespace

std::string web_wallet_url() {
  PhoneSettings& s = phone_settings();
  std::lock_guard lock(s.lock);
  if (s.web_wallet) return *s.web_wallet;
  return std::string(app_config::maker_origin()) + "/wallet";
}

void set_web_wallet_url(std::string url) {
  PhoneSettings& s = phone_settings();
  std::lock_guard lock(s.lock);
  if (url.empty())
    s.web_wallet.reset();
  else
    s.web_wallet = std::move(url);
}

}  // namespace qs::phone_pages

namespace qs::phone_pages {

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

std::vector<std::string> nostr_relays() {
  PhoneSettings& s = phone_settings();
  std::lock_guard lock(s.lock);
  return s.relays;
}

void set_nostr_relays(std::vector<std::string> relays) {
  std::erase_if(relays, [](const std::string& r) { return !relay_address_ok(r); });
  PhoneSettings& s = phone_settings();
  std::lock_guard lock(s.lock);
  s.relays = relays.empty() ? kDefaultRelays : std::move(relays);
}

}  // namespace qs::phone_pages
