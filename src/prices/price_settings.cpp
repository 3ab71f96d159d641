#include "prices/price_settings.h"

#include <utility>

#include "base/json_file.h"
#include "base/log.h"
#include "home/paths.h"

namespace qs::prices {

namespace {

// scheme://host[:port][/path], without spaces or a query.
bool usable_base(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) rest = url.substr(8);
  else if (url.starts_with("http://")) rest = url.substr(7);
  else return false;
  if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '?' || c == '#') return false;
  return true;
}

}  // namespace

PriceServicesRead read_price_services_file(PriceServices base) {
  PriceServicesRead out{std::move(base), {}};
  const fs::path path = app_home_dir() / kPriceServicesFile;
  JsonFileRead file = read_json_file(path);
  if (file.missing()) return out;
  if (!file.ok() || !file.value.is_object()) {
    out.refused.push_back(std::string(kPriceServicesFile) + ": " + (file.ok() ? "not an object" : file.error));
    return out;
  }
  const std::pair<std::string_view, std::string PriceServices::*> slots[] = {
      {"upbit", &PriceServices::upbit},
      {"bithumb", &PriceServices::bithumb},
      {"binance", &PriceServices::binance},
      {"okx", &PriceServices::okx},
      {"frankfurter", &PriceServices::frankfurter},
      {"exchangerate_api", &PriceServices::exchangerate_api},
  };
  for (const auto& [key, slot] : slots) {
    auto it = file.value.find(std::string(key));
    if (it == file.value.end()) continue;
    std::string url = it->is_string() ? it->get<std::string>() : std::string();
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    if (!usable_base(url)) {
      out.refused.push_back(std::string(key) + ": not an http(s) address");
      continue;
    }
    out.services.*slot = std::move(url);
  }
  return out;
}

void install_price_services_file() {
  PriceServicesRead read = read_price_services_file(price_services());
  for (const std::string& line : read.refused) log_line("prices", "price service setting left out: " + line);
  set_price_services(std::move(read.services));
}

}  // namespace qs::prices
