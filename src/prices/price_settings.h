#pragma once
// The owner's price services: "price-services.json" in the data home names
// the base address of any of the six services ("upbit", "bithumb",
// "binance", "okx", "frankfurter", "exchangerate_api"); a service it does
// not name keeps its built-in address.
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace qs::prices
