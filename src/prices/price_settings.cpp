/*
 * Lets a JSON file override the base addresses of the price services, and shows and edits that
 * file. kServiceSlots ties each key in the file to its label and its PriceServices member, and
 * reading, viewing and saving all go through it. They also share service_base as the judge of an
 * address, so what a save accepts is what a later read uses. Changes take effect through
 * set_price_services, after the file has been read or written.
 */
#include "prices/price_settings.h"

#include <utility>

#include "base/json_file.h"
#include "base/log.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::prices {

namespace {

// scheme://host[:port][/path], without spaces or a query.
bool usable_base(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) rest = url.substr(8);
  else if (url.starts_with("http://")) rest = url.substr(7);
  else return false;
  // What follows the scheme must start with a host, not with a path or a port.
  if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
  // The cast matters where char is signed: bytes of 0x80 and above would be negative and be
  // refused as control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '?' || c == '#') return false;
  return true;
}

// The pointer to member lets one loop read or write whichever address a row stands for.
struct ServiceSlot {
  std::string_view key;
  std::string_view label;
  std::string PriceServices::*slot;
};
constexpr ServiceSlot kServiceSlots[] = {
    {"upbit", kUpbitLabel, &PriceServices::upbit},
    {"bithumb", kBithumbLabel, &PriceServices::bithumb},
    {"binance", kBinanceLabel, &PriceServices::binance},
    {"okx", kOkxLabel, &PriceServices::okx},
    {"frankfurter", "환율 (Frankfurter)", &PriceServices::frankfurter},
    {"exchangerate_api", "환율 (ExchangeRate-API)", &PriceServices::exchangerate_api},
};

fs::path price_services_path() { return app_home_dir() / kPriceServicesFile; }

// The address as kept: trailing slashes dropped; nothing when unusable.
std::optional<std::string> service_base(const Json& value) {
  // A value that is not a string becomes empty text, which usable_base refuses. Trailing slashes
  // go because the request paths begin with one: a base ending in "/api//" is kept ending in
  // "/api".
  std::string url = value.is_string() ? value.get<std::string>() : std::string();
  while (url.size() > 1 && url.back() == '/') url.pop_back();
  if (!usable_base(url)) return std::nullopt;
  return url;
}

// The file over the built-in addresses, keeping the current time limit.
PriceServices services_from_file() {
  // Starting from the built-in addresses is what brings one back when its member has been erased;
  // starting from those in use would keep the old address. The time limit is not in the file, so
  // it is carried over.
  PriceServices base;
  base.limit = price_services().limit;
  return read_price_services_file(std::move(base)).services;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(PriceServiceRow, (), (key, label, url, built_in, own, refused))
const RecordForm<PriceServiceRow>& record_form(Tag<PriceServiceRow>) {
  using R = PriceServiceRow;
  static const RecordForm<R> form = described_form<R>("PriceServiceRow");
  return form;
}

const RecordForm<PriceServicesView>& record_form(Tag<PriceServicesView>) {
  using V = PriceServicesView;
  static const RecordForm<V> form{"PriceServicesView",
                                  {{"services", &V::services}, {"unreadable", &V::unreadable, omit_absent}}};
  return form;
}

PriceServicesRead read_price_services_file(PriceServices base) {
  PriceServicesRead out{std::move(base), {}};
  const fs::path path = app_home_dir() / kPriceServicesFile;
  JsonFileRead file = read_json_file(path, kSettingsMost);
  if (file.missing()) return out;
  // An unreadable file is reported as one refusal and leaves every address of `base` as it was.
  if (!file.ok() || !file.value.is_object()) {
    out.refused.push_back(std::string(kPriceServicesFile) + ": " + (file.ok() ? "not an object" : file.error));
    return out;
  }
  for (const ServiceSlot& s : kServiceSlots) {
    auto it = file.value.find(std::string(s.key));
    if (it == file.value.end()) continue;
    std::optional<std::string> url = service_base(*it);
    // A bad member costs only itself: its service keeps the address from `base` and the loop goes
    // on.
    if (!url) {
      out.refused.push_back(std::string(s.key) + ": not an http(s) address");
      continue;
    }
    out.services.*s.slot = std::move(*url);
  }
  return out;
}

// `url` comes from the services installed now, but `own` and `refused` from the file as it is on
// disk, so a file edited by hand shows in the flags before its addresses are in use.
PriceServicesView price_services_view() {
  PriceServicesView view;
  const JsonFileRead file = read_json_file(price_services_path(), kSettingsMost);
  const bool readable = file.ok() && file.value.is_object();
  if (!file.missing() && !readable) view.unreadable = std::string(kPriceServicesUnreadableText);
  const PriceServices built_in;
  const PriceServices used = price_services();
  for (const ServiceSlot& s : kServiceSlots) {
    PriceServiceRow row{
        .key = std::string(s.key), .label = std::string(s.label), .url = used.*s.slot, .built_in = built_in.*s.slot};
    if (readable) {
      auto it = file.value.find(std::string(s.key));
      row.own = it != file.value.end();
      // `own` is tested first because `it` may be the end iterator, which must not be
      // dereferenced.
      row.refused = row.own && !service_base(*it);
    }
    view.services.push_back(std::move(row));
  }
  return view;
}

// All changes are made to a copy in memory and written once at the end, so an error in any member
// returns before the file is touched.
Result<PriceServicesView> save_price_services(const Json& given) {
  if (!given.is_object()) return fail(std::string("시세를 묻는 곳을 읽지 못했습니다."));
  auto stored = load_json_file(price_services_path(), kSettingsMost, Json::object());
  // Going on here would overwrite contents that could not be read.
  if (!stored || !stored->is_object()) return unreadable_not_saved();
  Json file = std::move(*stored);
  for (auto it = given.begin(); it != given.end(); ++it) {
    const ServiceSlot* slot = nullptr;
    for (const ServiceSlot& s : kServiceSlots)
      if (s.key == it.key()) slot = &s;
    if (slot == nullptr) return fail("알 수 없는 시세 서비스입니다: " + it.key());
    // Only blank text means going back to the built-in address: {"okx": "  "} erases that member,
    // while null or a number is refused below.
    const bool blank = it->is_string() && trim_unicode_ws(it->get<std::string>()).empty();
    if (blank) {
      file.erase(it.key());
      continue;
    }
    std::optional<std::string> url =
        it->is_string() ? service_base(Json(std::string(trim_unicode_ws(it->get<std::string>())))) : std::nullopt;
    if (!url) return fail(std::string(slot->label) + std::string(kPriceServiceAddressText));
    file[it.key()] = *url;
  }
  if (Status saved = save_json_file(price_services_path(), file, {}, JsonStyle::Pretty); !saved)
    return fail("시세를 묻는 곳을 저장하지 못했습니다: " + saved.message());
  // Reached only after a successful save, so a failed one leaves the services in use unchanged.
  set_price_services(services_from_file());
  return price_services_view();
}

void install_price_services_file() {
  PriceServicesRead read = read_price_services_file(price_services());
  for (const std::string& line : read.refused) log_line("prices", "price service setting left out: " + line);
  set_price_services(std::move(read.services));
}

}  // namespace qs::prices
