#include "ledger/ledger_commands.h"

#include <algorithm>

#include "base/clock.h"
#include "base/record_write.h"
#include "commands/registry.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "ledger/pending_quotes.h"
#include "ledger/settle.h"
#include "ledger_home.h"

namespace qs::ledger::test {
namespace {

class LedgerCommands : public LedgerHome {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.problems().empty()); }
  // The check is shared beyond the fixture, and one test's lambda refers to its own local
  // variable, so it must not outlive the test.
  void TearDown() override { set_sweep_payment_check(nullptr); }
  InvokeAnswer run(std::string_view command, std::string_view payload) { return shell_.run(command, payload); }
  qs::test::SubsystemShell shell_{ledger_subsystem()};
};

TEST_F(LedgerCommands, DecodersRefuseBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    const char* payload;
    const char* key;
  };
  // Covers values that are negative, missing, fractional or of the wrong type. 1.0 is refused as
  // well: a whole value written as a fraction is not taken for an integer.
  const Case cases[] = {
      {"ledger_sweep", R"({"minConf":-1})", "`minConf`"},
      {"ledger_sweep", R"({})", "`minConf`"},
      {"ledger_sweep", R"({"minConf":1.5})", "`minConf`"},
      {"ledger_range", R"({"fromYmd":"20240101","toYmd":20240131,"tzOffsetMin":0})", "`fromYmd`"},
      {"ledger_range", R"({"fromYmd":20240101,"toYmd":20240131,"tzOffsetMin":0,"shop":5})", "`shop`"},
      {"ledger_csv", R"({"fromYmd":20240101,"toYmd":20240131})", "`tzOffsetMin`"},
      {"ledger_export", R"({"fromYmd":1.0,"toYmd":2,"tzOffsetMin":0})", "`fromYmd`"},
  };
  bool checked = false;
  set_sweep_payment_check([&](const std::string&, uint32_t) -> Result<Json> {
    checked = true;
    return Json::object();
  });
  // Gives a sweep something to look up. With no pending quote, `checked` would stay false even if
  // a refused payload had reached the body.
  ASSERT_TRUE(record_pending_quote("RA", Json::array(), Json::object(), 1, std::nullopt));
  for (const Case& c : cases) {
    const InvokeAnswer a = run(c.command, c.payload);
    ASSERT_TRUE(a.is_error()) << c.command << " " << c.payload;
    EXPECT_NE(a.error.find(c.key), std::string::npos) << a.error;
    EXPECT_NE(a.error.find(c.command), std::string::npos) << a.error;
  }
  EXPECT_FALSE(checked);
  // The file the last case's export would have left, named after its dates 1 and 2.
  EXPECT_FALSE(exists("매출장부_1_2.csv"));
}

// The period's answer goes out as text the page reads as the record's value.
TEST_F(LedgerCommands, RangeAnswersTheRecordWrittenAsThePageReceivesIt) {
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","at":1704067200,"amount":10,"address":"RA","shop":"본점"})")));
  // The spaces and -0.50 differ from what json_write produces, so passing this line through as it
  // stands would fail the comparison below. It names no shop and therefore counts for the main
  // shop, which makes two rows.
  const std::string spaced = R"({"kind": "refund", "at": 1704070800, "rvn": -0.50})";
  put("ledger/2024-01.jsonl", content("ledger/2024-01.jsonl") + spaced + "\n");
  Registry registry;
  ledger_subsystem().register_commands(registry);
  std::optional<InvokeAnswer> answer;
  Invoke inv;
  inv.command = "ledger_range";
  inv.payload = parse(R"({"fromYmd":20240101,"toYmd":20240131,"tzOffsetMin":540,"shop":"본점"})");
  inv.reply = Responder([&](InvokeAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(registry.dispatch(std::move(inv)));
  // Nothing is waited for: the reply has to arrive before dispatch returns.
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->kind, InvokeAnswer::Kind::written) << answer->error;
  const Json value = record_json(ledger_range(20240101, 20240131, 540, std::string("본점")));
  EXPECT_EQ(answer->text, json_write(value));
  EXPECT_EQ(written_envelope(answer->text), json_write(Json{{"k", "v"}, {"v", value}}));
  EXPECT_EQ(value["rows"].size(), 2u);
}

TEST_F(LedgerCommands, EntriesAnswerTheBodies) {
  ASSERT_TRUE(ledger_append(parse(R"({"kind":"sale","at":1704067200,"amount":10,"address":"RA"})")));
  // Leaving shop out and sending null must mean the same, no filter.
  for (const char* payload : {R"({"fromYmd":20240101,"toYmd":20240131,"tzOffsetMin":0})",
                              R"({"fromYmd":20240101,"toYmd":20240131,"tzOffsetMin":0,"shop":null})"}) {
    const InvokeAnswer range = run("ledger_range", payload);
    ASSERT_FALSE(range.is_error()) << range.error;
    EXPECT_TRUE(range.value["shop"].is_null());
    EXPECT_EQ(range.value["sales"], 1);
  }
  const InvokeAnswer csv = run("ledger_csv", R"({"fromYmd":20240101,"toYmd":20240131,"tzOffsetMin":0})");
  ASSERT_TRUE(csv.value.is_string());
  EXPECT_NE(csv.value.get<std::string>().find("2024-01-01,00:00:00,판매"), std::string::npos);
  EXPECT_EQ(json_write(run("ledger_pending", "{}").value), R"({"count":0,"orders":[]})");

  ASSERT_TRUE(record_pending_quote("RB", Json::array(), parse(R"({"rvn":1})"), 1704067200, std::nullopt));
  // Reports the payment as settled for a minConf of 6 alone, which shows that the payload's number
  // reaches the check.
  set_sweep_payment_check([](const std::string&, uint32_t min_conf) -> Result<Json> {
    return Json{{"payments", {{{"txid", "t"}, {"amount", 1}, {"settled", min_conf == 6}}}}};
  });
  // With 2 the order stays waiting and pending, so the next sweep, with 6, still finds it to
  // settle.
  EXPECT_EQ(json_write(run("ledger_sweep", R"({"minConf":2})").value), R"({"settled":0,"waiting":1,"left":0})");
  const InvokeAnswer swept = run("ledger_sweep", R"({"minConf":6})");
  EXPECT_EQ(json_write(swept.value), R"({"settled":1,"waiting":0,"left":0})") << swept.error;
}

// A broken line in the middle of the pending changes costs only its own
// order: every order after it is listed (in no promised order), and the
// next settle writes the book whole and keeps the changes aside.
TEST_F(LedgerCommands, ABrokenChangeLineCostsOnlyItsOwnOrder) {
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(record_pending_quote("R" + std::to_string(i), Json::array(), parse(R"({"rvn":1})"), 1704067200 + i,
                                     std::nullopt));
  std::string changes = content(std::string(kPendingChangesFile));
  // Stepping past two line ends gives the start of the third line. R1 alone is absent from the
  // list below, so this is the line with R1's order, not R2's.
  size_t third = 0;
  for (int n = 0; n < 2; ++n) third = changes.find('\n', third) + 1;
  // Replaces the text up to the line end but not the line end itself, so the lines on both sides
  // stay whole.
  changes.replace(third, changes.find('\n', third) - third, R"({"add":{"address":"R1","items":[)");
  put(std::string(kPendingChangesFile), changes);
  const auto listed = [&] {
    const InvokeAnswer pending = run("ledger_pending", "{}");
    std::vector<std::string> out;
    for (const Json& order : pending.value["orders"]) out.push_back(order["address"]);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"R0", "R2", "R3", "R4", "R5", "R6", "R7"}));
  // Settles R4 alone. That one settle is enough to have the book written whole, while the other
  // orders keep waiting.
  set_sweep_payment_check([](const std::string& address, uint32_t) -> Result<Json> {
    return Json{{"payments", {{{"txid", "t"}, {"amount", 1}, {"settled", address == "R4"}}}}};
  });
  // Copies set aside earlier under every name this second or the next few
  // could give: the new one takes a free name and replaces none of them.
  const int64_t now = now_unix();
  // Takes 12 names, from now - 1 to now + 10, so the sweep meets a used name even if the clock
  // moves on a few seconds.
  for (int64_t s = now - 1; s <= now + 10; ++s)
    put(std::string(kPendingChangesFile) + ".bad-" + std::to_string(s), "earlier " + std::to_string(s));
  EXPECT_EQ(run("ledger_sweep", R"({"minConf":1})").value["settled"], 1);
  EXPECT_FALSE(exists(std::string(kPendingChangesFile)));
  // The 12 earlier copies and the one this sweep set aside.
  EXPECT_EQ(count_named(std::string(kPendingChangesFile) + ".bad-"), 13);
  for (int64_t s = now - 1; s <= now + 10; ++s)
    EXPECT_EQ(content(std::string(kPendingChangesFile) + ".bad-" + std::to_string(s)), "earlier " + std::to_string(s));
  // R4 left by being sold and R1 stays lost; the other six must survive the move from the changes
  // file into the book.
  EXPECT_EQ(listed(), (std::vector<std::string>{"R0", "R2", "R3", "R5", "R6", "R7"}));
}

}  // namespace
}  // namespace qs::ledger::test
