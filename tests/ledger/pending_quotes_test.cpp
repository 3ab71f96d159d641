#include "ledger/pending_quotes.h"

#include <unistd.h>

#include <sstream>

#include "base/log.h"
#include "cut_appends.h"
#include "ledger_home.h"
#include "support/answer_json.h"

namespace qs::ledger::test {
namespace {

class PendingBook : public LedgerHome {
 protected:
  Status record(const std::string& addr, int64_t at, std::optional<std::string> table = std::nullopt) {
    return record_pending_quote(addr, parse(R"([{"name":"Tea","qty":1,"price":3000}])"),
                                parse(R"({"amount":3000,"currency":"KRW","rvn":6.5,"rate":461.5,"sources":["a"],"unstable":true})"),
                                at, table);
  }
};

TEST_F(PendingBook, RecordsTheQuoteInItsOwnMemberOrder) {
  ASSERT_TRUE(record("RA", 1000, "7"));
  EXPECT_EQ(
      json_write_pretty(load_pending_book().value),
      "{\n  \"RA\": {\n    \"address\": \"RA\",\n    \"items\": [\n      {\n        \"name\": \"Tea\",\n"
      "        \"qty\": 1,\n        \"price\": 3000\n      }\n    ],\n    \"krw\": 3000,\n"
      "    \"currency\": \"KRW\",\n    \"rvn\": 6.5,\n    \"rate\": 461.5,\n    \"sources\": [\n      \"a\"\n    ],\n"
      "    \"unstable\": true,\n    \"direct\": null,\n    \"table\": \"7\",\n    \"shop\": \"본점\",\n"
      "    \"quoted_at\": 1000\n  }\n}");
}

TEST_F(PendingBook, ReplacesInPlaceAndDropsQuotesOlderThanADay) {
  put("pending.json", R"({"RX":{"quoted_at":1.5},"RY":{"quoted_at":13600},"RZ":{"quoted_at":13599},"RA":{"quoted_at":99999},"RT":{"quoted_at":"1"},"RM":{}})");
  ASSERT_TRUE(record("RA", 100'000));
  const Json book = load_pending_book().value;
  std::vector<std::string> keys;
  for (auto it = book.begin(); it != book.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"RY", "RA"}));
  EXPECT_EQ(book["RA"]["quoted_at"], 100'000);
  EXPECT_TRUE(book["RA"]["table"].is_null());
}

// The changes file shares the ledger's append: a change cut short by a full
// disk is taken back, the book reads whole and the change lands on its retry.
TEST_F(PendingBook, AChangeCutShortByAFullDiskIsTakenBack) {
  ASSERT_TRUE(record("RA", 5000));
  ASSERT_TRUE(record("RB", 5001));
  const std::string changes = content(std::string(kPendingChangesFile));
  {
    FullDiskAppends full({.lands = 40, .refusals = 1});
    EXPECT_FALSE(record("RC", 5002));
  }
  EXPECT_EQ(content(std::string(kPendingChangesFile)), changes);
  ASSERT_TRUE(record("RD", 5003));
  ASSERT_TRUE(record("RC", 5004));
  const BookFile book = load_pending_book();
  EXPECT_FALSE(book.damaged);
  std::vector<std::string> keys;
  for (auto it = book.value.begin(); it != book.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"RA", "RB", "RD", "RC"}));
  EXPECT_EQ(count_named(std::string(kPendingChangesFile) + ".bad-"), 0);
}

// An order appends its own change: pending.json is left as it is however
// long it is, until the changes outgrow it and it is written whole once.
TEST_F(PendingBook, AnOrderWritesItsOwnChangeNotTheWholeBook) {
  Json big = Json::object();
  const std::string options(150, 'o');
  for (int i = 0; i < 95; ++i) {
    Json items = Json::array();
    for (int l = 0; l < 60; ++l)
      items.push_back(Json{{"name", "Tea"}, {"qty", 1}, {"options", Json::array({options})}});
    big["RB" + std::to_string(i)] = Json{{"address", "RB" + std::to_string(i)}, {"items", items}, {"quoted_at", 5000}};
  }
  const std::string base = json_write_pretty(big);
  put("pending.json", base);
  ASSERT_GT(base.size(), 1'000'000u);
  ASSERT_TRUE(record("RA", 5000));
  EXPECT_EQ(content("pending.json"), base);
  const size_t one = content(std::string(kPendingChangesFile)).size();
  EXPECT_LT(one, 1'000u);
  {
    std::lock_guard lock(settle_lock());
    ASSERT_TRUE(drop_pending_quote("RB3"));
  }
  EXPECT_EQ(content("pending.json"), base);
  const Json book = load_pending_book().value;
  EXPECT_EQ(book.size(), 95u);
  EXPECT_TRUE(book.contains("RA"));
  EXPECT_FALSE(book.contains("RB3"));
  // The last quote took RB3's place, as a whole rewrite would have left it.
  std::vector<std::string> keys;
  for (auto it = book.begin(); it != book.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys[3], "RA");
  EXPECT_EQ(keys.back(), "RB94");

  // A small book: the changes are folded in once past 64 KiB.
  std::filesystem::remove(path("pending.json"));
  std::filesystem::remove(path(std::string(kPendingChangesFile)));
  int orders = 0;
  while (!exists("pending.json")) {
    ASSERT_TRUE(record("RC" + std::to_string(orders), 6000));
    ASSERT_LT(++orders, 1000);
  }
  EXPECT_GT(orders, 100);
  EXPECT_FALSE(exists(std::string(kPendingChangesFile)));
  const Json folded = load_pending_book().value;
  EXPECT_EQ(folded.size(), static_cast<size_t>(orders));
  EXPECT_EQ(json_write_pretty(folded), content("pending.json"));
}

// A crash leaves a cut last line, changes already folded into a newer
// pending.json, or a broken line: none of them loses or brings back a quote.
TEST_F(PendingBook, ChangesLeftByACrashOrDamage) {
  const std::string changes(kPendingChangesFile);
  ASSERT_TRUE(record("RA", 1000));
  ASSERT_TRUE(record("RB", 1000));
  const std::string whole = content(changes);
  // Cut short: the quote it was writing never counted, and the next one
  // writes the book whole rather than after the cut.
  put(changes, whole + R"({"add":{"address":"RX","quoted_at":10)");
  EXPECT_EQ(load_pending_book().value.size(), 2u);
  ASSERT_TRUE(record("RC", 1000));
  EXPECT_FALSE(exists(changes));
  EXPECT_EQ(load_pending_book().value.size(), 3u);
  EXPECT_EQ(parse(content("pending.json")).size(), 3u);

  // Changes that follow the bytes of an earlier pending.json are not replayed.
  put(changes, whole);
  EXPECT_EQ(load_pending_book().value.size(), 3u);
  {
    std::lock_guard lock(settle_lock());
    ASSERT_TRUE(drop_pending_quote("RA"));
  }
  EXPECT_FALSE(load_pending_book().value.contains("RA"));
  EXPECT_EQ(load_pending_book().value.size(), 2u);

  // A broken line: what came before it stands, and the next write keeps the
  // file aside while pending.json takes the book whole.
  put(changes, content(changes) + "not json\n");
  EXPECT_EQ(load_pending_book().value.size(), 2u);
  ASSERT_TRUE(record("RD", 1000));
  EXPECT_FALSE(exists(changes));
  EXPECT_EQ(count_named("pending-changes.jsonl.bad-"), 1);
  EXPECT_EQ(parse(content("pending.json")).size(), 3u);
}

// A broken line anywhere in the changes is skipped and every whole line
// around it counts; the next write takes the book whole, keeps the changes
// aside and logs the line's number.
TEST_F(PendingBook, ABrokenChangeLineLosesNothingWhole) {
  const std::string changes(kPendingChangesFile);
  struct Case {
    std::string name;
    size_t at;  // the broken line goes in before this line (0: in place of the first)
    size_t number;
  };
  std::string log;
  set_log_capture([](const std::string& line, void* ctx) { *static_cast<std::string*>(ctx) += line + "\n"; }, &log);
  for (const Case& c : std::vector<Case>{
           {"the book's own line", 0, 1}, {"the first change", 1, 2}, {"the middle", 4, 5}, {"the last", 9, 10}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::filesystem::path> old;
    for (const auto& e : std::filesystem::directory_iterator(home_.path())) old.push_back(e.path());
    for (const auto& p : old) std::filesystem::remove(p);
    log.clear();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(record("R" + std::to_string(i), 1000 + i));
    {
      std::lock_guard lock(settle_lock());
      ASSERT_TRUE(drop_pending_quote("R2"));
    }
    ASSERT_TRUE(record("R6", 1006));
    ASSERT_FALSE(exists("pending.json"));
    std::vector<std::string> lines;
    std::istringstream in(content(changes));
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    ASSERT_EQ(lines.size(), 9u);
    // The broken line: the book's own line spoilt, or a change cut short.
    const std::string torn_header = "{\"follows\":\"0f3\n", torn_change = "{\"add\":{\"address\":\"RX\"\n";
    if (c.at == 0)
      lines[0] = torn_header;
    else
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(c.at), torn_change);
    std::string broken;
    for (const auto& l : lines) broken += l;
    put(changes, broken);

    const std::vector<std::string> whole{"R0", "R1", "R5", "R3", "R4", "R6"};
    auto keys_of = [](const Json& book) {
      std::vector<std::string> keys;
      for (auto it = book.begin(); it != book.end(); ++it) keys.push_back(it.key());
      return keys;
    };
    EXPECT_EQ(keys_of(load_pending_book().value), whole);
    ASSERT_TRUE(record("R7", 1007));
    EXPECT_FALSE(exists(changes));
    ASSERT_EQ(count_named("pending-changes.jsonl.bad-"), 1);
    for (const auto& e : std::filesystem::directory_iterator(home_.path()))
      if (e.path().filename().string().starts_with("pending-changes.jsonl.bad-"))
        EXPECT_EQ(content(e.path().filename().string()), broken);
    std::vector<std::string> all = whole;
    all.push_back("R7");
    EXPECT_EQ(keys_of(parse(content("pending.json"))), all);
    EXPECT_EQ(keys_of(load_pending_book().value), all);
    EXPECT_NE(log.find("(줄 " + std::to_string(c.number) + ")"), std::string::npos) << log;
  }
  set_log_capture(nullptr, nullptr);
}

TEST_F(PendingBook, DamagedBooks) {
  put("pending.json", "[]");
  auto refused = record("RA", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "pending.json 이 손상되었습니다");
  EXPECT_EQ(content("pending.json"), "[]");
  EXPECT_EQ(write_record(ledger_pending().value()), R"({"count":0,"orders":[]})");
  EXPECT_TRUE(pending_quotes_by_address().empty());

  // Not JSON: reads as empty, and the first save keeps the old bytes aside.
  put("pending.json", "{half");
  EXPECT_EQ(write_record(ledger_pending().value()), R"({"count":0,"orders":[]})");
  ASSERT_TRUE(record("RA", 1));
  EXPECT_EQ(pending_quotes_by_address().size(), 1u);
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(home_.path()))
    if (e.path().filename().string().starts_with("pending.json.bad-")) {
      ++aside;
      EXPECT_EQ(content(e.path().filename().string()), "{half");
    }
  EXPECT_EQ(aside, 1);
}

TEST_F(PendingBook, UnmovableDamagedBookIsNotOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  put("pending.json", "{half");
  std::filesystem::permissions(home_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto refused = record("RA", 1);
  std::filesystem::permissions(home_.path(), std::filesystem::perms::owner_all);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "파일을 읽지 못해 저장하지 않았습니다.");
  EXPECT_EQ(content("pending.json"), "{half");
}

TEST_F(PendingBook, ShopNamesAndTheListing) {
  struct Case {
    std::string shop_json;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{"", "본점"},
                                         {R"({"name":"   "})", "본점"},
                                         {R"({"name":"  역전 커피  "})", "역전 커피"},
                                         {R"({"name":5})", "본점"},
                                         {"not json", "본점"}}) {
    std::filesystem::remove(path("shop.json"));
    if (!c.shop_json.empty()) put("shop.json", c.shop_json);
    EXPECT_EQ(shop_display_name(), c.want) << c.shop_json;
  }
  put("pending.json", R"({"RA":{"address":"RA","quoted_at":1},"RB":{"shop":"  2호점 ","quoted_at":2},"RC":{"shop":" "}})");
  EXPECT_EQ(
      write_record(ledger_pending().value()),
      R"({"count":3,"orders":[{"address":"RA","quoted_at":1,"shop":"본점"},{"shop":"2호점","quoted_at":2},{"shop":"본점"}]})");
  EXPECT_EQ(content("pending.json"), R"({"RA":{"address":"RA","quoted_at":1},"RB":{"shop":"  2호점 ","quoted_at":2},"RC":{"shop":" "}})");
}

}  // namespace
}  // namespace qs::ledger::test
