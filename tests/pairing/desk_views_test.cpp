/*
 * Checks what the desk shows a phone about its wallet, its sales and its certificates. The plain
 * tests pass parsed JSON straight to the converting functions; those on DeskViewsHome first store
 * a history or a ledger and then read it back through the view. Results are compared as written
 * text, which fixes the order of keys and the difference between 3 and 3.0 as well as the values.
 * Fields of the wrong type turn into zero, null or an empty list, while an unreadable history file
 * is an error.
 */
#include "pairing/desk_views.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "creation/create_history.h"
#include "ledger/ledger_book.h"
#include "support/data_home_test.h"

namespace qs::pairing {
namespace {

// The parse result is used unchecked, so pass only valid JSON.
Json parsed(const std::string& text) { return *json_parse(text); }

TEST(PhoneWalletView, OwnerTokensLeftOutNamesByBytesAmountsAsFloats) {
  // "GEM!" is left out as an owner token. "GB" sorts before "Gb" because the capital B is the
  // lower byte. An amount that is not a number keeps its asset in the list, at 0.0.
  const Json assets = parsed(R"({"Gb":1,"GEM!":1,"GB":2.5,"A":3,"Z":"x"})");
  struct Case {
    Json balance;
    Result<Json> assets;
    std::string want;
  } cases[] = {
      {parsed("12.5"), assets,
       R"({"balance_rvn":12.5,"assets":[{"name":"A","amount":3.0},{"name":"GB","amount":2.5},)"
       R"({"name":"Gb","amount":1.0},{"name":"Z","amount":0.0}]})"},
      {parsed("0"), parsed("[]"), R"({"balance_rvn":0.0,"assets":[]})"},
      {parsed(R"("5")"), fail("listmyassets failed"), R"({"balance_rvn":0.0,"assets":[]})"},
      {parsed("7"), parsed(R"({"ONLY!":1})"), R"({"balance_rvn":7.0,"assets":[]})"},
  };
  // The third case has a text balance and a failed asset call, and still yields a complete view
  // with zero and an empty list.
  for (const Case& c : cases) EXPECT_EQ(json_write(phone_wallet_view_of(c.balance, c.assets)), c.want);
  // The unsorted list keeps the node's order.
  EXPECT_EQ(json_write(phone_asset_list(assets)),
            R"([{"name":"Gb","amount":1.0},{"name":"GB","amount":2.5},{"name":"A","amount":3.0},{"name":"Z","amount":0.0}])");
}

TEST(SalesTotal, ReadsTheSummaryWithoutConverting) {
  // The amount may be an integer or a float, the count only an integer: 3.0 gives 0, and so does
  // 18446744073709551615, which does not fit a signed 64-bit number. A negative count is passed on
  // as it is.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"total_rvn":2.5,"sales":3})", R"({"rvn":2.5,"count":3})"},
      {R"({"total_rvn":4,"sales":3.0})", R"({"rvn":4.0,"count":0})"},
      {R"({"sales":-2})", R"({"rvn":0.0,"count":-2})"},
      {R"({"total_rvn":"1","sales":18446744073709551615})", R"({"rvn":0.0,"count":0})"},
      {R"({"total_rvn":null,"sales":"3"})", R"({"rvn":0.0,"count":0})"},
      {"[]", R"({"rvn":0.0,"count":0})"},
  };
  for (const auto& [summary, want] : cases) EXPECT_EQ(json_write(sales_total_entry(parsed(summary))), want) << summary;
}

TEST(CertificateList, OnlyCertificatesWithDatesInMilliseconds) {
  // The kind must match exactly, case included. Seconds are multiplied by 1000, so -2 becomes
  // -2000; a fraction, or a value whose product would overflow, gives 0. The id and count pass
  // through with whatever type they have, and missing ones become null.
  const Json history = parsed(R"([
    {"kind":"certificate","id":"a1","title":"Gold","done_at":1700000000,"count":3,"extra":1},
    {"kind":"Certificate","id":"a2","title":"x","done_at":1},
    {"kind":"certificates","id":"a3","title":"x","done_at":1},
    {"kind":"asset","id":"a4","title":"x","done_at":1},
    {"kind":"certificate","done_at":1.5},
    {"kind":"certificate","id":7,"title":"","done_at":-2,"count":"many"},
    {"kind":"certificate","id":"big","done_at":9223372036854775807},
    "certificate",
    {"title":"no kind"}
  ])");
  EXPECT_EQ(json_write(certificate_list_for_phone(history)),
            R"([{"id":"a1","name":"Gold","date":1700000000000,"count":3},)"
            R"({"id":null,"name":null,"date":0,"count":null},)"
            R"({"id":7,"name":"","date":-2000,"count":"many"},)"
            R"({"id":"big","name":null,"date":0,"count":null}])");
  EXPECT_EQ(json_write(certificate_list_for_phone(parsed(R"({"kind":"certificate"})"))), "[]");
}

class DeskViewsHome : public test::DataHomeTest {};

// Only finished entries of the creation history reach the phone.
TEST_F(DeskViewsHome, CertificatesComeFromTheFinishedHistory) {
  // No history has been saved yet, and that counts as an empty list, not a failure.
  auto empty = desk_certificates();
  ASSERT_TRUE(empty) << empty.message();
  EXPECT_EQ(json_write(*empty), "[]");
  Json history = creation::new_create_history();
  history["entries"] = parsed(R"([
    {"id":"c1","kind":"certificate","status":"done","title":"Gold","done_at":10,"count":1},
    {"id":"c2","kind":"certificate","status":"sending","title":"Half","done_at":11,"count":1}
  ])");
  ASSERT_TRUE(creation::save_create_history(history));
  auto listed = desk_certificates();
  ASSERT_TRUE(listed) << listed.message();
  EXPECT_EQ(json_write(*listed), R"([{"id":"c1","name":"Gold","date":10000,"count":1}])");
  // A file that cannot be parsed must be reported, or the phone would take it for a shop without
  // certificates.
  test::touch(creation::create_history_path(), "{broken");
  EXPECT_FALSE(desk_certificates());
}

// The day and the month at the shop's offset: 00:30 on the first of a
// month counts that one day for both; an hour earlier the month is the
// whole previous one.
TEST_F(DeskViewsHome, SalesDayAndMonthFollowTheOffset) {
  constexpr int64_t kApril1At0030Kst = 1711899000;  // 2024-03-31 15:30 UTC
  // The amounts 1, 4, 2 and 8 have a different sum for every selection, so a total tells which
  // sales were counted: 14 can only be 8 + 4 + 2.
  for (const char* line : {R"({"kind":"sale","at":1711897800,"rvn":1})",    // 04-01 00:10 KST
                           R"({"kind":"sale","at":1711896600,"rvn":4})",    // 03-31 23:50 KST
                           R"({"kind":"sale","at":1710460800,"rvn":2})",    // 03-15
                           R"({"kind":"sale","at":1709220600,"rvn":8})"})   // 03-01 00:30 KST
    ASSERT_TRUE(ledger::ledger_append(parsed(line)));
  struct Case {
    int64_t now_s;
    int64_t tz;
    // In the second case the time is 23:30 and the sale of 23:50 is counted all the same: the day
    // is taken whole and not cut at the present moment.
    std::string want;
  } cases[] = {
      {kApril1At0030Kst, 540, R"({"today":{"rvn":1.0,"count":1},"month":{"rvn":1.0,"count":1}})"},
      {kApril1At0030Kst - 3600, 540, R"({"today":{"rvn":4.0,"count":1},"month":{"rvn":14.0,"count":3}})"},
      // At UTC the same moment is still the 31st of March, and the sale of
      // 00:30 on the first of March fell in February.
      {kApril1At0030Kst, 0, R"({"today":{"rvn":5.0,"count":2},"month":{"rvn":7.0,"count":3}})"},
  };
  // The time goes in as milliseconds, the offset as minutes, 540 being nine hours.
  for (const Case& c : cases)
    EXPECT_EQ(json_write(desk_sales_summary(c.now_s * 1000, c.tz)), c.want) << c.now_s << " " << c.tz;
}

}  // namespace
}  // namespace qs::pairing
