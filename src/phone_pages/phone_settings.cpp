#include "phone_pages/phone_settings.h"

#include <mutex>
#include <optional>
#include <vector>

#include "app_config/description.h"

namespace qs::phone_pages {

namespace {

struct PhoneSettings {
  std::mutex lock;
  std::optional<std::string> web_wallet;
};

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

