#pragma once
// What the intake tests share: a price source with set rates, a shop
// profile and its menu, and a data home of their own.
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record.h"
#include "crypto/base58.h"
#include "home/paths.h"
#include "ledger/ledger_book.h"
#include "net/http_server.h"
#include "orders/order_bodies.h"
#include "shop/price_source.h"
#include "shop_server/server_start.h"
#include "support/file_text.h"
#include "support/json_text.h"
#include "support/unvouched_addresses.h"

namespace qs::orders::test_intake {

// "rate" is the price of 1 RVN in the currency; an unknown currency or one
// in `failing` fails with its own text.
class RatePrices final : public shop::PriceSource {
 public:
  std::map<std::string, double> rates;
  std::set<std::string> failing;
  std::set<std::string> asked;
  Result<shop::PriceAnswer> rvn_price_in(std::string_view currency) override {
    const std::string c(currency);
    asked.insert(c);
    if (failing.contains(c) || !rates.contains(c)) return fail("시세를 가져오지 못했습니다 (" + c + ")");
    return shop::PriceAnswer{Json{{"currency", c},
                                  {"symbol", "₩"},
                                  {"rate", rates[c]},
                                  {"sources", 2},
                                  {"unstable", false},
                                  {"direct", true}},
                             now_unix()};
  }
};

inline std::shared_ptr<RatePrices> install_rates(std::map<std::string, double> rates) {
  auto source = std::make_shared<RatePrices>();
  source->rates = std::move(rates);
  shop::set_price_source(source);
  return source;
}

// Americano 4500, latte 3000, a 30-minute haircut at 20000, a group-buy box
// at 30000 closing on 2026-12-20 (5 in stock), a pie with 2 left.
inline Json cafe_menu() {
  return test::parse(R"([
    {"name": "아메리카노", "price": 4500},
    {"name": "라떼", "price": 3000},
    {"name": "커트", "price": 20000, "minutes": 30},
    {"name": "귤 상자", "price": 30000, "stock": 5,
     "group": {"pickup": "2026-12-28", "deadline": "2026-12-20", "min": 2}},
    {"name": "파이", "price": 5000, "stock": 2}
  ])");
}

inline Json cafe_profile(Json menu = cafe_menu()) {
  Json p = Json::object();
  p["name"] = "별빛 카페";
  p["currency"] = "KRW";
  p["menu"] = std::move(menu);
  return p;
}

inline Json line(const std::string& name, Json qty) { return Json{{"name", name}, {"qty", std::move(qty)}}; }

// An order's `items` as its body reads them.
inline SentItems sent_items(const Json& items) { return read_value<SentItems>(items).value(); }

// 2026-12-20 12:00:00 UTC.
inline constexpr int64_t kDeadlineNoon = 1'797'768'000;

inline void remove_books() {
  for (const char* name : {"groupbuy.json", "bookings.json", "pending.json", "order-state.json"})
    std::filesystem::remove(app_home_dir() / name);
}

// The shop server started for `state` as the program starts it, on a free
// loopback port with nothing else in its start: the options it took.
inline shop_server::ServerStartOptions start_loopback_shop(const shop_server::ServerState& state) {
  shop_server::server_start_slots() = {};
  shop_server::reset_periodic_flags_for_tests();
  shop_server::ServerStartOptions options;
  options.address = "127.0.0.1";
  HttpListener probe = HttpListener::bind("127.0.0.1", 0);
  options.port = probe.port();
  ::close(probe.release());
  options.probe_time = std::chrono::milliseconds(500);
  options.lan_address = [] { return std::optional<std::string>("192.168.0.7"); };
  auto started = shop_server::start_server_task(state, options);
  EXPECT_TRUE(started) << started.message();
  return options;
}

// The sales the ledger holds for the address around the clock's day.
inline int sales_for(const std::string& address) {
  int n = 0;
  const int64_t today = ledger::local_ymd(now_unix(), 0);
  for (const Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt))
    if (e.value("kind", "") == "sale" && e.value("address", "") == address) ++n;
  return n;
}

inline Json read_home_json(const char* name) {
  const std::optional<std::string> text = file_bytes(app_home_dir() / name);
  if (!text.has_value()) return Json();
  auto v = json_parse(*text);
  return v ? *v : Json();
}

using qs::test::unvouched_addresses;

}  // namespace qs::orders::test_intake
