#pragma once
// The owner's price services: "price-services.json" in the data home names
// the base address of any of the six services ("upbit", "bithumb",
// "binance", "okx", "frankfurter", "exchangerate_api"); a service it does
// not name keeps its built-in address.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "prices/price_services.h"

namespace qs::prices {

inline constexpr std::string_view kPriceServicesFile = "price-services.json";

struct PriceServicesRead {
  PriceServices services;
  // One line per member that was not used, and why.
  std::vector<std::string> refused;
};

// `base` with the addresses the file gives; a missing file changes nothing.
// A member is used when it is an http:// or https:// address with a host;
// its trailing slashes are dropped.
PriceServicesRead read_price_services_file(PriceServices base);

// Reads the file over the built-in addresses and installs the result; each
// refused member is logged.
void install_price_services_file();

// The services as the owner's card shows them: each with the address in
// use, the built-in one, whether the file names it (`own`) and whether the
// file's value for it could not be used (`refused`).
struct PriceServiceRow {
  std::string key;
  std::string label;
  std::string url;
  std::string built_in;
  bool own = false;
  bool refused = false;
};
const RecordForm<PriceServiceRow>& record_form(Tag<PriceServiceRow>);
struct PriceServicesView {
  std::vector<PriceServiceRow> services;
  std::optional<std::string> unreadable;  // the file exists but cannot be read
};
const RecordForm<PriceServicesView>& record_form(Tag<PriceServicesView>);

inline constexpr std::string_view kPriceServicesUnreadableText =
    "price-services.json 을 읽지 못해 기본 주소로 시세를 묻습니다.";
inline constexpr std::string_view kPriceServiceAddressText = ": http:// 또는 https:// 로 시작하는 주소를 적어 주세요.";

PriceServicesView price_services_view();
// Writes the addresses given ({service: address}; an empty one goes back
// to the built-in address) into the file, keeping what else it holds, and
// installs them. Refused whole, writing nothing, for an unknown service or
// an address that is not http(s), and for a file that cannot be read.
Result<PriceServicesView> save_price_services(const Json& given);

}  // namespace qs::prices
