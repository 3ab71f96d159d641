// The fortnight's sales by address: the latest sale of each address, the
// addresses in the order they first sold, ties in time going to the later
// line, whatever order the lines were written in; a kept reading gives way
// to any change of its month files, and follows lines appended to them
// step by step to the same answer as a reading of the whole ledger.
#include "ledger/ledger_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <fstream>
#include <functional>
#include <random>

#include "base/files.h"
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
  const Json m = recent_sales(kJun1 + 5 * 86'400).value()->by_address();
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
  const Json m = recent_sales(kJun1 + 3 * 86'400).value()->by_address();
  ASSERT_EQ(m.size(), 3000u);
  int i = 0;
  for (auto it = m.begin(); it != m.end(); ++it, ++i) {
    ASSERT_EQ(it.key(), "R" + std::to_string(i));
    ASSERT_EQ(it.value()["round"], 1) << it.key();
  }
  EXPECT_EQ(m.find("R2999").value()["address"], "R2999");
}

// Dates the file an hour back, so a reading of it is settled and kept.
void age(const std::filesystem::path& file) {
  const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::string sale_line(const std::string& address, const std::string& n) {
  return R"({"kind":"sale","at":)" + std::to_string(kJun1 + 3600) + R"(,"address":")" + address + R"(","n":")" + n +
         "\"}\n";
}

std::string sale_n(const RecentSales& sales, const std::string& address) {
  const std::optional<Json> sale = sales.sale_of(address);
  return sale ? (*sale)["n"].get<std::string>() : "none";
}

TEST_F(LedgerLastDays, AKeptReadingGivesWayToEveryChangeOfTheFile) {
  const int64_t now = kJun1 + 86'400;
  const std::filesystem::path file = path("ledger/2024-06.jsonl");
  put("ledger/2024-06.jsonl", sale_line("RA", "a1"));
  age(file);
  const auto first = recent_sales(now).value();
  EXPECT_EQ(sale_n(*first, "RA"), "a1");
  EXPECT_EQ(recent_sales(now).value(), first) << "an unchanged file is not read again";
  EXPECT_NE(recent_sales(now + 86'400).value(), first) << "another day is another reading";

  // The program's own sale.
  ASSERT_TRUE(
      ledger_append(parse(R"({"kind":"sale","at":)" + std::to_string(kJun1 + 7200) + R"(,"address":"RA","n":"a2"})")));
  EXPECT_EQ(sale_n(*recent_sales(now).value(), "RA"), "a2");
  age(file);
  EXPECT_EQ(sale_n(*recent_sales(now).value(), "RA"), "a2");

  struct Case {
    const char* what;
    std::function<void()> change;
    const char* ra;  // RA's sale seen afterwards
    const char* rb;
  };
  const Case cases[] = {
      {"a file put in its place",
       [&] { ASSERT_TRUE(write_file_atomic(file, sale_line("RA", "a3") + sale_line("RB", "b1"))); }, "a3", "b1"},
      {"the same size rewritten in place, its time put back",
       [&] { put("ledger/2024-06.jsonl", sale_line("RA", "a4") + sale_line("RB", "b2")); }, "a4", "b2"},
      {"a file that cannot be read holds no sales", [&] { put("ledger/2024-06.jsonl", "\xff\xfe\n"); }, "none", "none"},
      {"removed", [&] { std::filesystem::remove(file); }, "none", "none"},
      {"a new month file", [&] { put("ledger/2024-05.jsonl", sale_line("RB", "b3")); }, "none", "b3"},
  };
  for (const Case& c : cases) {
    (void)recent_sales(now);
    c.change();
    for (const char* name : {"ledger/2024-05.jsonl", "ledger/2024-06.jsonl"})
      if (exists(name)) age(path(name));
    const auto seen = recent_sales(now).value();
    EXPECT_EQ(sale_n(*seen, "RA"), c.ra) << c.what;
    EXPECT_EQ(sale_n(*seen, "RB"), c.rb) << c.what;
  }
}

// Appends the bytes as they are, no line end added.
void append_raw(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
}

TEST_F(LedgerLastDays, AppendedLinesGiveTheAnswerOfAWholeReading) {
  const int64_t now = kJun1 + 5 * 86'400;
  const int64_t from = local_ymd(now - 1'209'600, 0), to = local_ymd(now, 0);
  std::mt19937_64 rng(5);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  std::filesystem::create_directories(path("ledger"));
  const std::filesystem::path may = path("ledger/2024-05.jsonl"), june = path("ledger/2024-06.jsonl");
  std::string unended;  // a line begun in June's file, not yet ended
  int n = 0;
  for (int step = 0; step < 60; ++step) {
    // Lines of both months, out of time order, some outside the fortnight,
    // some not sales, some not JSON; and now and then a line left unended
    // until a later step.
    for (int k = pick(40) + (step == 30 ? 900 : 0); k > 0; --k) {
      const int64_t at = kJun1 - 18 * 86'400 + pick(24 * 86'400);
      const char* kind = pick(8) == 0 ? "refund" : "sale";
      std::string line = R"({"kind":")" + std::string(kind) + R"(","at":)" + std::to_string(at) + R"(,"address":"R)" +
                         std::to_string(pick(700)) + R"(","n":)" + std::to_string(n++) + "}";
      if (pick(30) == 0) line = "{not json";
      if (pick(20) == 0) line.insert(1, " ");  // not in its compact form
      append_raw(at < kJun1 ? may : june, line + "\n");
    }
    if (!unended.empty() && pick(2) == 0) {
      append_raw(june, unended.substr(10) + "\n");
      unended.clear();
    } else if (unended.empty() && pick(4) == 0) {
      unended = R"({"kind":"sale","at":)" + std::to_string(kJun1 + pick(86'400)) + R"(,"address":"R)" +
                std::to_string(pick(700)) + R"(","n":)" + std::to_string(n++) + "}";
      append_raw(june, unended.substr(0, 10));
    }
    if (step % 7 == 3 && std::filesystem::exists(june)) age(june);
    const auto seen = recent_sales(now).value();
    // The whole reading: the last line counts once it is one JSON text.
    const Json whole = sales_by_address(ledger_read(from, to, 0, std::nullopt));
    ASSERT_EQ(json_write(seen->by_address()), json_write(whole)) << "step " << step;
    for (const char* address : {"R1", "R350", "R699"}) {
      const auto it = whole.find(address);
      EXPECT_EQ(seen->sale_of(address), it == whole.end() ? std::nullopt : std::optional<Json>(*it)) << step;
    }
  }
}

TEST_F(LedgerLastDays, AStepGivesWayToARewriteOfTheBytesRead) {
  const int64_t now = kJun1 + 86'400;
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += sale_line("R" + std::to_string(i), "a" + std::to_string(i));
  put("ledger/2024-06.jsonl", lines);
  EXPECT_EQ(sale_n(*recent_sales(now).value(), "R5"), "a5");
  const size_t r5 = lines.find("\"R5\"");
  const std::string without_r5 = lines.substr(0, lines.rfind('\n', r5) + 1) + lines.substr(lines.find('\n', r5) + 1);
  struct Case {
    const char* what;
    std::string content;
    const char* r5;
    const char* r399;
  };
  const Case cases[] = {
      {"a line taken out of the middle, the file longer than before",
       without_r5 + sale_line("RX", "x") + sale_line("RY", "y"), "none", "a399"},
      {"the end rewritten, the length the same", lines.substr(0, lines.size() - 12) + "\"n\":\"b399\"}\n", "a5",
       "b399"},
      {"grown again", lines + sale_line("R5", "c5"), "c5", "a399"},
  };
  for (const Case& c : cases) {
    (void)recent_sales(now);
    put("ledger/2024-06.jsonl", c.content);
    const auto seen = recent_sales(now).value();
    EXPECT_EQ(sale_n(*seen, "R5"), c.r5) << c.what;
    EXPECT_EQ(sale_n(*seen, "R399"), c.r399) << c.what;
  }
}

}  // namespace
}  // namespace qs::ledger::test
