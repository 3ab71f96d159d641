#include "phone_pages/phone_settings.h"

#include "app_config/description.h"
#include "base/never_destroyed.h"
#include "base/read_mostly.h"

namespace qs::phone_pages {

namespace {

// The web wallet's address when a setting names one; read for every
// customer page.
ReadMostly<std::string>& web_wallet_setting() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<ReadMostly<std::string>> url;
  return *url;
}

}  // namespace

std::string web_wallet_url() {
  if (const auto& url = web_wallet_setting().get()) return *url;
  return std::string(app_config::maker_origin()) + "/wallet";
}

void set_web_wallet_url(std::string url) {
  if (url.empty())
    web_wallet_setting().clear();
  else
    web_wallet_setting().put(std::move(url));
}

}  // namespace qs::phone_pages

