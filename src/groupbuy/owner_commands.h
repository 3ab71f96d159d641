#pragma once
// The owner's group-buy commands. Each holds groupbuy_lock from its load
// to its save; a failed save leaves the old file.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::groupbuy {

// Overview of the menu's group buys; moves the waiting list on first.
Result<Json> gb_overview(const Json& menu, int64_t today, int64_t now);
Result<Json> gb_ship_set(const std::string& order, const std::string& carrier, const std::string& number,
                         int64_t now);
Result<Json> gb_refund_mark(const std::string& order, const std::string& item);
Status gb_wait_cancel(int64_t id);
Result<Json> gb_window_set(int64_t hours);

// The five known carriers in the overview's order.
Json carrier_names();

// The public https tracking site of each known carrier (settings; the
// program stores links to them and never calls them).
struct CarrierHosts {
  std::string korea_post = "https://service.epost.go.kr";
  std::string cj = "https://trace.cjlogistics.com";
  std::string lotte = "https://www.lotteglogis.com";
  std::string hanjin = "https://www.hanjin.com";
  std::string logen = "https://www.ilogen.com";
};
void set_carrier_hosts(CarrierHosts hosts);
// The tracking link of a waybill, or null for another carrier name.
Json tracking_url(std::string_view carrier, std::string_view digits);

}  // namespace qs::groupbuy
