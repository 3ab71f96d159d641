#include "ledger/ledger_summary.h"

#include "base/record_write.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_csv.h"
#include "ledger_home.h"
#include "support/answer_json.h"
#include "support/failing_opens.h"
#include "support/json_text.h"

namespace qs::ledger::test {
namespace {

class LedgerSummary : public LedgerHome {
 protected:
  void add(const std::string& line) { ASSERT_TRUE(ledger_append(parse(line))); }
};

constexpr int64_t kMar10 = 1710028800;  // 2024-03-10 00:00 UTC

TEST(SalesByAddress, LastSaleOfEachAddressInFirstSaleOrder) {
  const Json sales =
      sales_by_address(qs::test::parse_list(R"([{"kind":"sale","address":"A","n":1},{"kind":"sale","address":"B","n":2},
                                              {"kind":"sale","address":"A","n":3},{"kind":"refund","address":"A","n":4}])"));
  EXPECT_EQ(json_write(sales), R"({"A":{"kind":"sale","address":"A","n":3},"B":{"kind":"sale","address":"B","n":2}})");
}

TEST_F(LedgerSummary, NetsSalesAndRefundsPerDayAndItem) {
  add(R"({"kind":"sale","at":1710028800,"currency":"KRW","amount":100,"rvn":4,"rate_unstable":true,
         "items":[{"name":"Latte","qty":2,"price":50},{"name":"Cake","price":30},{"qty":1,"price":7},{"name":"","price":1}]})");
  add(R"({"kind":"refund","at":1710032400,"currency":"KRW","amount":-30,"rvn":-1.5})");
  add(R"({"kind":"tip","at":1710118800,"amount":5,"rvn":"x"})");
  put("ledger/2024-03.jsonl", content("ledger/2024-03.jsonl") + "{broken\n");
  const Json s = qs::test::answer_json(ledger_range(20240310, 20240311, 0, std::nullopt));
  EXPECT_EQ(s["sales"], 1);
  EXPECT_EQ(s["refunds"], 1);
  EXPECT_EQ(s["total"].get<double>(), 75.0);
  EXPECT_EQ(s["total_rvn"].get<double>(), 2.5);
  EXPECT_EQ(s["unstable_rows"], 1);
  EXPECT_EQ(s["unreadable_rows"], 1);
  EXPECT_EQ(s["rows"].size(), 4u);
  EXPECT_EQ(s["rows"][0]["kind"], "unreadable");
  EXPECT_EQ(json_write(s["by_item"]),
            R"([{"name":"Latte","qty":2.0,"amount":100.0},{"name":"Cake","qty":1.0,"amount":30.0},)"
            R"x({"name":"(이름 없음)","qty":1.0,"amount":7.0},{"name":"","qty":1.0,"amount":1.0}])x");
  EXPECT_EQ(json_write(s["by_day"]),
            R"([{"date":20240310,"amount":70.0,"rvn":2.5},{"date":20240311,"amount":5.0,"rvn":0.0}])");
  EXPECT_EQ(s["currency"], "KRW");
  EXPECT_EQ(s["mixed_currency"], false);  // a row without a currency text mixes nothing
}

// Lines the till writes, lines written otherwise (white space, escapes, a
// repeated key, number forms), a damaged line and another shop's: the text
// answer is the record's value written, byte for byte, and the record's rows
// are the lines' values.
TEST_F(LedgerSummary, TheAnswerTextIsTheRecordAsWritten) {
  const std::string lines[] = {
      R"({"kind":"sale","at":1710028800,"address":"RA","items":[{"name":"라떼","qty":2,"price":4500}],"amount":9000,"currency":"KRW","rvn":19.0,"rate":473.7,"shop":"본점"})",
      R"({"kind": "refund", "at": 1710032400, "amount": -4500.0, "rvn": -9.50, "reason": "\"별로\"\u0021"})",
      R"({"kind":"sale","at":1710040000,"at":1710030000,"amount":1e3,"currency":"KRW","rate_unstable":true})",
      R"({"kind":"sale","at":1710050000,"shop":" 역전점 ","amount":5})",
      R"({"kind":"sale","at":1710060000,"items":[{"name":"Cake"},7,{"name":"Cake","qty":0.5,"price":3000}]})",
      R"({"kind":"sale","at":17100)",
  };
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  put("ledger/2024-03.jsonl", file);
  // A second month, read in the same range, earlier in time than a March line.
  put("ledger/2024-04.jsonl", R"({"kind":"sale","at":1712000000,"amount":7,"currency":"KRW"})"
                              "\n"
                              R"({"kind":"sale","at":1709000000,"amount":3})"
                              "\n");
  struct Case {
    int64_t from, to, tz;
    std::optional<std::string> shop;
  };
  for (const Case& c :
       {Case{20240310, 20240310, 0, std::nullopt}, Case{20240310, 20240311, 540, std::nullopt},
        Case{20240301, 20240331, 0, std::string("본점")}, Case{20240301, 20240331, 0, std::string("역전점")},
        Case{20240401, 20240430, 0, std::nullopt}, Case{20240201, 20240430, 0, std::nullopt}}) {
    const std::string text = ledger_range_text(c.from, c.to, c.tz, c.shop).value();
    EXPECT_EQ(text, json_write(record_json(ledger_range(c.from, c.to, c.tz, c.shop)))) << c.from << " " << c.tz;
    EXPECT_EQ(text, json_write(qs::test::answer_json(ledger_range(c.from, c.to, c.tz, c.shop))));
  }
  const Json s = qs::test::answer_json(ledger_range(20240301, 20240331, 0, std::nullopt));
  ASSERT_EQ(s["rows"].size(), 6u);
  EXPECT_EQ(s["rows"][0], parse(R"({"kind":"unreadable"})"));
  EXPECT_EQ(s["rows"][1], parse(lines[0]));
  EXPECT_EQ(s["rows"][2], parse(lines[2]));
  EXPECT_EQ(s["rows"][3], parse(lines[1]));
  EXPECT_EQ(json_write(s["rows"][3]),
            R"({"kind":"refund","at":1710032400,"amount":-4500.0,"rvn":-9.5,"reason":"\"별로\"!"})");
  EXPECT_EQ(s["total"].get<double>(), 9000 - 4500 + 1000 + 5);
  EXPECT_EQ(json_write(s["by_item"]),
            R"([{"name":"라떼","qty":2.0,"amount":9000.0},{"name":"Cake","qty":1.5,"amount":1500.0},)"
            R"x({"name":"(이름 없음)","qty":1.0,"amount":0.0}])x");
}

// Rows out of time order, many at each of three times hours apart and
// damaged lines among them: in time order, ties and the damaged lines (read
// as time 0) in the order the file holds them; a few rows and a month's
// worth, which are sorted by other means.
TEST_F(LedgerSummary, RowsAtOneTimeKeepTheFilesOrder) {
  for (const int count : {40, 3000}) {
    std::string file;
    std::vector<std::string> expected;
    const auto damaged = [](int i) { return i % 500 == 5 || i == 30; };
    for (int i = 0; i < count; ++i)
      if (damaged(i)) expected.push_back("x");
    for (int slot = 0; slot < 3; ++slot)
      for (int i = 0; i < count; ++i)
        if (i * 7 % 3 == 2 - slot) expected.push_back(std::to_string(i));
    for (int i = 0; i < count; ++i) {
      if (damaged(i)) file += "{\"kind\":\"sale\",\"at\n";
      file += R"({"kind":"sale","at":)" + std::to_string(kMar10 + (2 - i * 7 % 3) * 40'000) + R"(,"amount":)" +
              std::to_string(i) + "}\n";
    }
    put("ledger/2024-03.jsonl", file);
    const std::string text = ledger_range_text(20240310, 20240310, 0, std::nullopt).value();
    EXPECT_TRUE(text == json_write(record_json(ledger_range(20240310, 20240310, 0, std::nullopt))))
        << count << " rows: the answer's text is not its record's";
    const Json answer = parse(text);
    std::vector<std::string> order;
    for (const Json& row : answer["rows"])
      order.push_back(row.contains("amount") ? std::to_string(row["amount"].get<int>()) : "x");
    EXPECT_EQ(order, expected) << count << " rows";
  }
}

TEST_F(LedgerSummary, ALedgerInTimeOrderGivesTheSameAnswer) {
  // In time order throughout, as the till writes it: summed as it is read.
  put("ledger/2024-03.jsonl",
      "{\"kind\":\"sale\",\"at\n"
      R"({"kind":"sale","at":1710028800,"items":[{"name":"라떼","qty":2,"price":4500},{"name":"Cake"}],"amount":9000,"currency":"KRW","rvn":19.0})"
      "\n"
      R"({"kind": "refund", "at": 1710032400, "amount": -4500.0, "rvn": -9.50, "shop": "역전점"})"
      "\n"
      R"({"kind":"sale","at":1710900000,"items":[{"name":"Cake","qty":3,"price":1000}],"amount":3000,"currency":"USD"})"
      "\n");
  put("ledger/2024-04.jsonl", R"({"kind":"sale","at":1712000000,"amount":7,"currency":"KRW"})"
                              "\n");
  struct Case {
    int64_t from, to, tz;
    std::optional<std::string> shop;
  };
  for (const Case& c :
       {Case{20240301, 20240331, 0, std::nullopt}, Case{20240310, 20240320, 540, std::nullopt},
        Case{20240301, 20240430, 0, std::string("본점")}, Case{20240301, 20240430, -300, std::nullopt}}) {
    const std::string text = ledger_range_text(c.from, c.to, c.tz, c.shop).value();
    EXPECT_EQ(text, json_write(record_json(ledger_range(c.from, c.to, c.tz, c.shop)))) << c.from << " " << c.tz;
  }
  const Json s = parse(ledger_range_text(20240301, 20240430, 0, std::nullopt).value());
  EXPECT_EQ(s["rows"].size(), 5u);
  EXPECT_EQ(json_write(s["rows"][2]),
            R"({"kind":"refund","at":1710032400,"amount":-4500.0,"rvn":-9.5,"shop":"역전점"})");
  EXPECT_TRUE(s["mixed_currency"].get<bool>());
}

// A month with a sale on every day: its days and items outgrow any room
// set aside for the summary, and the answer is still made at its size, not
// held in a buffer twice as large.
TEST_F(LedgerSummary, AMonthsAnswerTakesTheRoomItNeeds) {
  std::string file;
  for (int day = 0; day < 31; ++day)
    file += R"({"kind":"sale","at":)" + std::to_string(1709251200 + day * 86'400 + 3600) +
            R"(,"items":[{"name":"상품 )" + std::to_string(day) +
            R"(","qty":1,"price":4500}],"amount":4500,"currency":"KRW","rvn":9.5})" + "\n";
  put("ledger/2024-03.jsonl", file);
  const std::string text = ledger_range_text(20240301, 20240331, 0, std::nullopt).value();
  EXPECT_EQ(text, json_write(record_json(ledger_range(20240301, 20240331, 0, std::nullopt))));
  EXPECT_EQ(parse(text)["by_day"].size(), 31u);
  EXPECT_LT(text.capacity(), text.size() + text.size() / 8);
}

TEST_F(LedgerSummary, RvnSumsAreWholeSatoshi) {
  // Summed as binary fractions these give 0.30000000000000004 and 0.6000000000000001.
  add(R"({"kind":"sale","at":1710028800,"rvn":0.1})");
  add(R"({"kind":"sale","at":1710028900,"rvn":0.2})");
  add(R"({"kind":"sale","at":1710118800,"rvn":0.3})");
  add(R"({"kind":"sale","at":1710118900,"rvn":0.3})");
  add(R"({"kind":"sale","at":1710119000,"rvn":0.000000015})");  // half a satoshi rounds away from zero
  const Json s = qs::test::answer_json(ledger_range(20240310, 20240311, 0, std::nullopt));
  EXPECT_EQ(json_write(s["total_rvn"]), "0.90000002");
  EXPECT_EQ(json_write(s["by_day"]), R"([{"date":20240310,"amount":0.0,"rvn":0.3},{"date":20240311,"amount":0.0,"rvn":0.60000002}])");
}

TEST_F(LedgerSummary, CurrencyIsTheFirstNonEmptyTextAndMixingIsByteExact) {
  struct Case {
    std::vector<std::string> currencies;  // "-" for no member
    std::string want;
    bool mixed;
  };
  const std::vector<Case> cases = {
      {{"-", "KRW", "KRW"}, "KRW", false},
      {{"KRW", "USD"}, "KRW", true},
      {{"", "KRW"}, "KRW", false},
      {{"KRW", ""}, "KRW", true},
      {{"KRW", "krw"}, "KRW", true},
      {{"-"}, "", false},
  };
  int64_t at = kMar10;
  for (const Case& c : cases) {
    std::filesystem::remove_all(path("ledger"));
    for (const std::string& cur : c.currencies) {
      Json row = {{"kind", "sale"}, {"at", at++}};
      if (cur != "-") row["currency"] = cur;
      ASSERT_TRUE(ledger_append(row));
    }
    const Json s = qs::test::answer_json(ledger_range(20240301, 20240331, 0, std::nullopt));
    EXPECT_EQ(s["currency"], c.want) << json_write(s["rows"]);
    EXPECT_EQ(s["mixed_currency"], c.mixed) << json_write(s["rows"]);
  }
}

TEST_F(LedgerSummary, EmptyPeriodEchoesTheShopAsPassed) {
  const Json s = qs::test::answer_json(ledger_range(20240101, 20240131, 540, std::string(" 본점 ")));
  EXPECT_EQ(json_write(s),
            R"({"from":20240101,"to":20240131,"shop":" 본점 ","rows":[],"sales":0,"refunds":0,"total":0.0,)"
            R"("total_rvn":0.0,"currency":"","by_item":[],"by_day":[],"mixed_currency":false,"unstable_rows":0,)"
            R"("unreadable_rows":0,"note":"가게가 받은 총액입니다. 부가세 구분·과세 여부는 가게 사업자 유형에 따라 다르므로 세무 담당자와 확인하세요."})");
  EXPECT_TRUE(qs::test::answer_json(ledger_range(20240101, 20240131, 0, std::nullopt))["shop"].is_null());
}

TEST_F(LedgerSummary, LastFourteenDaysCoverFifteenUtcDaysLatestSaleWins) {
  const int64_t now = kMar10 + 3600;
  add(R"({"kind":"sale","at":1708819199,"address":"RA","n":"too old"})");  // 2024-02-24 23:59:59
  add(R"({"kind":"sale","at":1708819200,"address":"RB","n":"first day"})");  // 2024-02-25
  add(R"({"kind":"sale","at":1710000000,"address":"RB","n":"later"})");
  add(R"({"kind":"refund","at":1710000000,"address":"RC"})");
  add(R"({"kind":"sale","at":1710029000,"address":5})");
  const Json m = recent_sales(now).value()->by_address();
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m["RB"]["n"], "later");
}

TEST_F(LedgerSummary, HasSaleLooksTwoUtcDaysEitherSideAndIgnoresRefunds) {
  add(R"({"kind":"sale","at":1710288000,"address":"RS"})");  // 2024-03-13 00:00 UTC
  add(R"({"kind":"refund","at":1710028800,"address":"RR"})");
  EXPECT_TRUE(ledger_has_sale("RS", kMar10 + 86'400 + 1).value());  // 11th: 13th is two days on
  EXPECT_FALSE(ledger_has_sale("RS", kMar10 + 86'399).value());     // 10th: 13th is three days on
  EXPECT_TRUE(ledger_has_sale("RS", kMar10 + 5 * 86'400 - 1).value());
  EXPECT_FALSE(ledger_has_sale("RR", kMar10).value());
  EXPECT_FALSE(ledger_has_sale("RS ", 1710288000).value());
}

// A month file that cannot be opened (no descriptor free) is no empty
// month: the ledger check, the range, the CSV and the recent sales fail
// with the system's reason, and the kept recent sales read it again at the
// next ask though the file never changed.
TEST_F(LedgerSummary, AMonthThatCannotBeOpenedIsAFailureNotAnEmptyMonth) {
  add(R"({"kind":"sale","at":1710028800,"address":"RS","rvn":2})");
  const auto file = path("ledger/2024-03.jsonl");
  // Written long ago, so that its kept reading is trusted while it stays.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
  const std::string before = content("ledger/2024-03.jsonl");
  const int64_t now = kMar10 + 3600;
  {
    qs::test::FailingOpens full({"2024-03.jsonl"});
    const Result<bool> has = ledger_has_sale("RS", kMar10);
    ASSERT_FALSE(has);
    EXPECT_NE(has.message().find(os_error_text(EMFILE)), std::string::npos) << has.message();
    EXPECT_FALSE(ledger_range_text(20240301, 20240331, 0, std::nullopt));
    EXPECT_FALSE(ledger_csv(20240301, 20240331, 0));
    const auto recent = recent_sales(now);
    ASSERT_FALSE(recent);
    EXPECT_NE(recent.message().find(os_error_text(EMFILE)), std::string::npos) << recent.message();
  }
  EXPECT_TRUE(ledger_has_sale("RS", kMar10).value());
  EXPECT_EQ(recent_sales(now).value()->by_address().size(), 1u);
  EXPECT_EQ(parse(ledger_range_text(20240301, 20240331, 0, std::nullopt).value())["sales"], 1);
  EXPECT_EQ(content("ledger/2024-03.jsonl"), before);
}

}  // namespace
}  // namespace qs::ledger::test
