#pragma once
// The owner's group-buy commands. Each holds groupbuy_lock from its load
// to its save; a failed save leaves the old file.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "groupbuy/overview_rows.h"

namespace qs::groupbuy {

// The owner's overview of the group buys.
struct GbOverview {
  std::vector<GbItemRow> items;        // a row per group-buy item of the menu
  std::vector<GbProblemRow> problems;  // menu entries whose group-buy settings do not hold
  Json newly_offered;  // waiting-list entries offered a place by this look
  int64_t to_ship = 0;
  int64_t refund_due = 0;
  Json window_h;  // as the book keeps it (null when never set)
  Json carriers;
};
const RecordForm<GbOverview>& record_form(Tag<GbOverview>);

// A waybill as the book keeps it under its order.
struct GbShipEntry {
  std::string carrier;
  std::string number;  // the digits
  int64_t at = 0;
  Json url;  // the tracking link, null for another carrier
};
const RecordForm<GbShipEntry>& record_form(Tag<GbShipEntry>);

struct GbWindow {
  int64_t window_h = 0;
};
const RecordForm<GbWindow>& record_form(Tag<GbWindow>);

// Overview of the menu's group buys (a GbOverview); moves the waiting list
// on first.
Result<Json> gb_overview(const Json& menu, int64_t today, int64_t now);
// Stores and answers the waybill.
Result<GbShipEntry> gb_ship_set(const std::string& order, const std::string& carrier, const std::string& number,
                         int64_t now);
// Whether any paid line of the order and item was marked refunded.
Result<bool> gb_refund_mark(const std::string& order, const std::string& item);
Status gb_wait_cancel(int64_t id);
Result<GbWindow> gb_window_set(int64_t hours);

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
// The tracking link of a waybill, or null for another carrier name.
Json tracking_url(std::string_view carrier, std::string_view digits);

}  // namespace qs::groupbuy
