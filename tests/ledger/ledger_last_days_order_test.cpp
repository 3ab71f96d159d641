// The fortnight's sales by address: the latest sale of each address, the
// addresses in the order they first sold, ties in time going to the later
// line, whatever order the lines were written in.
#include "ledger/ledger_summary.h"

#include "base/json.h"
#include "ledger/ledger_book.h"
#include "ledger_home.h"

namespace qs::ledger::test {
namespace {

class LedgerLastDays : public LedgerHome {};

constexpr int64_t kJun1 = 1717200000;  // 2024-06-01 00:00 UTC

TEST_F(LedgerLastDays, LatestSalePerAddressInFirstSaleOrder) {
  // Written out of time order, across a month boundary.
  for (const char* line : {
           R"({"kind":"sale","at":1717210000,"address":"RB","n":"b1"})",
           R"({"kind":"sale","at":1717200100,"address":"RA","n":"a1"})",
           R"({"kind":"refund","at":1717200050,"address":"RC","n":"not a sale"})",
           R"({"kind":"sale","at":1717300000,"address":"RA","n":"a2"})",
           R"({"kind":"sale","at":1717300000,"address":"RA","n":"a3, same second, later line"})",
           R"({"kind":"sale","at":1717100000,"address":"RC","n":"c1, in May"})",
           R"({"kind":"sale","at":1717210000,"address":"RB","n":"b2, same second as b1"})",
           R"({"kind":"sale","at":1717250000,"address":"RD","n":"d1"})",
           R"({"kind":"sale","at":1717260000,"address":null,"n":"no address"})",
       })
    ASSERT_TRUE(ledger_append(parse(line)));
  const Json m = ledger_last_14_days(kJun1 + 5 * 86'400);
  std::string seen;
  for (auto it = m.begin(); it != m.end(); ++it) seen += it.key() + "=" + it.value()["n"].get<std::string>() + "; ";
  EXPECT_EQ(seen, "RC=c1, in May; RA=a3, same second, later line; RB=b2, same second as b1; RD=d1; ");
}

TEST_F(LedgerLastDays, ManyAddressesEachOnce) {
  // Enough addresses that a slip in the index would show; each sold twice,
  // the second sale later.
  std::string lines;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 3000; ++i)
      lines += R"({"kind":"sale","at":)" + std::to_string(kJun1 + round * 86'400 + i) + R"(,"address":"R)" +
               std::to_string(i) + R"(","round":)" + std::to_string(round) + "}\n";
  put("ledger/2024-06.jsonl", lines);
  const Json m = ledger_last_14_days(kJun1 + 3 * 86'400);
  ASSERT_EQ(m.size(), 3000u);
  int i = 0;
  for (auto it = m.begin(); it != m.end(); ++it, ++i) {
    ASSERT_EQ(it.key(), "R" + std::to_string(i));
    ASSERT_EQ(it.value()["round"], 1) << it.key();
  }
  EXPECT_EQ(m.find("R2999").value()["address"], "R2999");
}

}  // namespace
}  // namespace qs::ledger::test
