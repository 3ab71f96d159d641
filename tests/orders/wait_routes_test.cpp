// The customer's waiting-list routes and the waybill route over real HTTP.
#include "orders/wait_routes.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/files.h"
#include "home/paths.h"
#include "progress_server.h"
#include "support/file_text.h"
#include "support/json_text.h"

namespace qs::orders {
namespace {

using test_progress::json_keys;
using test_progress::RawAnswer;
using test_progress::error_json;

const Json kNoEntry = error_json("그런 대기 신청이 없어요.");

// Tests put the book straight into the home's groupbuy.json and ask the running server about it;
// reading the file back shows what a route really stored.
class WaitRoutes : public test_progress::ProgressServer {
 protected:
  void write_book(const Json& book) {
    ASSERT_TRUE(write_file_atomic(app_home_path("groupbuy.json"), json_write(book)));
  }
  Json read_book() { return test::parse(file_text(app_home_path("groupbuy.json"))); }
  // Item "귤": two waiting, one cancelled; "배" offered; then the asked
  // entry 7, a paid 8 and a number-0 entry.
  Json line_book(const std::string& seventh_state) {
    // Tests reach entries by their place in this array: [4] is k7's, [5] the second one numbered
    // 7, [6] the paid one. An entry added before these would shift them. The state is pasted in as
    // it is, so it must need no escaping.
    return test::parse(R"({"next_id":9,"wait":[
      {"id":1,"key":"k1","item":"귤","qty":1,"state":"waiting"},
      {"id":2,"key":"k2","item":"귤","qty":2,"state":"cancelled"},
      {"id":3,"key":"k3","item":"배","qty":1,"state":"offered","until":100},
      {"id":4,"key":"k4","item":"귤","qty":1,"state":"waiting"},
      {"id":7,"key":"k7","item":"귤","qty":3,"state":")" + seventh_state + R"("},
      {"id":7,"key":"later","item":"귤","qty":9,"state":"waiting"},
      {"id":8,"key":"k8","item":"귤","qty":1,"state":"paid"},
      {"id":0,"key":"zero","item":"배","qty":1,"state":"offered","until":1900000000}]})");
  }
  Json status(const std::string& query, int code = 200) { return json_of(get("/api/wait?" + query), code); }
  RawAnswer cancel(const Json& body) { return post("/api/wait/cancel", body); }
  // The whole profile is replaced, so a later call drops the earlier menu.
  void shop_menu(const Json& menu) { state_.shop_profile->set(Json{{"name", "가게"}, {"menu", menu}}); }
  RawAnswer join(const std::string& item, const std::string& contact = "010-1234-5678") {
    return post("/api/wait", Json{{"item", item}, {"contact", contact}});
  }
};

TEST_F(WaitRoutes, StatusGivesThePlaceAmongTheSameItem) {
  write_book(line_book("waiting"));
  const Json waiting = status("id=7&k=k7");
  EXPECT_EQ(json_keys(waiting), (std::vector<std::string>{"item", "qty", "state", "until", "position"}));
  // Entries 1 and 4 wait for the same item ahead of this one, hence place 3. The cancelled entry 2
  // and the offered entry 3, which is for another item, do not count.
  EXPECT_EQ(json_write(waiting), R"({"item":"귤","qty":3,"state":"waiting","until":null,"position":3})");
  // An offered entry has a place too, and the waiting entries of the other item before it do not
  // push it back.
  EXPECT_EQ(status("id=3&k=k3")["position"], 1);
  EXPECT_EQ(status("id=3&k=k3")["until"], 100);

  write_book(line_book("paid"));
  // A paid entry is still found, but it no longer stands in the line and has no place.
  EXPECT_EQ(status("id=7&k=k7")["position"], nullptr);
  // The look-up takes the first entry with both the number and the key.
  EXPECT_EQ(status("id=7&k=later")["qty"], 9);
  // Keys are compared with their case, and the number alone is not enough: both get the same
  // answer as an entry that does not exist.
  EXPECT_EQ(status("id=7&k=K7", 404), kNoEntry);
  EXPECT_EQ(status("id=7", 404), kNoEntry);
}

TEST_F(WaitRoutes, StatusReadsTheNumberAsASignedDecimalOrZero) {
  write_book(line_book("waiting"));
  // What is not one whole signed number counts as 0 and so finds the entry numbered 0: an empty
  // id, letters, a fraction, two signs, or twenty nines, which overflow. One plus sign and leading
  // zeros are fine, so "+7" and "007" are 7. The plus is sent as %2B because a bare one in a query
  // can be read as a space.
  struct Case {
    const char* id;
    const char* key;
  } cases[] = {
      {"", "zero"},   {"abc", "zero"}, {"1.5", "zero"}, {"%2B-7", "zero"},
      {"99999999999999999999", "zero"}, {"%2B7", "k7"}, {"007", "k7"},     {"-0", "zero"},
  };
  // The quantity tells which entry answered: 1 is the zero entry's, 3 is k7's.
  for (const auto& c : cases)
    EXPECT_EQ(status(std::string("id=") + c.id + "&k=" + c.key)["qty"], c.key == std::string("zero") ? 1 : 3)
        << c.id;
  EXPECT_EQ(status("k=zero")["state"], "offered");
  EXPECT_EQ(get("/api/wait?id=1&k=%FF").status, 400);  // not UTF-8: the server's query refusal
  // A name given twice keeps its last value.
  EXPECT_EQ(status("id=1&k=k1&id=7&k=k7")["qty"], 3);
}

TEST_F(WaitRoutes, MissingBookAnswersNoEntry) {
  std::filesystem::remove(app_home_path("groupbuy.json"));
  EXPECT_EQ(status("id=1&k=k1", 404), kNoEntry);
  // Both routes give the same text, but the status look-up answers 404 and the cancel 400.
  EXPECT_EQ(json_of(cancel(Json{{"id", 1}, {"k", "k1"}}), 400), kNoEntry);
}

TEST_F(WaitRoutes, CancelWithdrawsOnceAndKeepsPaidEntries) {
  write_book(line_book("waiting"));
  EXPECT_EQ(cancel(Json{{"id", 7}, {"k", "k7"}}).body, R"({"ok":true})");
  EXPECT_EQ(read_book()["wait"][4]["state"], "cancelled");
  // The other entry numbered 7 is untouched: a cancel withdraws one entry, not all that share its
  // number.
  EXPECT_EQ(read_book()["wait"][5]["state"], "waiting");
  // A repeated cancel is answered like the first, so a customer who presses twice sees no error.
  EXPECT_EQ(cancel(Json{{"id", 7}, {"k", "k7"}}).body, R"({"ok":true})");
  EXPECT_EQ(status("id=7&k=k7")["position"], nullptr);

  EXPECT_EQ(json_of(cancel(Json{{"id", 8}, {"k", "k8"}}), 400),
            error_json("결제한 예약은 취소할 수 없어요. 못 가시면 다른 분께 넘길 수 있어요."));
  EXPECT_EQ(read_book()["wait"][6]["state"], "paid");
  // The status look-up finds this second entry numbered 7 by its own key; the cancel does not, and
  // answers as if there were none.
  EXPECT_EQ(json_of(cancel(Json{{"id", 7}, {"k", "later"}}), 400), kNoEntry);
}

TEST_F(WaitRoutes, CancelBodyRefusalsComeFirst) {
  write_book(line_book("waiting"));
  // A number sent as text is not converted: the body fails to decode, as it does with the key left
  // out.
  EXPECT_EQ(cancel(Json{{"id", "7"}, {"k", "k7"}}).status, 422);
  EXPECT_EQ(cancel(Json{{"id", 7}}).status, 422);
  // These two go through send because post can only produce well-formed JSON with the JSON content
  // type.
  EXPECT_EQ(send("POST", "/api/wait/cancel", R"({"id":7,"k":"k7"})", "text/plain").status, 415);
  EXPECT_EQ(send("POST", "/api/wait/cancel", R"({"id":7,"k":"k7"} x)").status, 400);
  // None of the refused bodies reached the book, although each named a real entry and most its
  // key.
  EXPECT_EQ(read_book()["wait"][4]["state"], "waiting");
}

TEST_F(WaitRoutes, JoinNumbersTheEntryWhichThenAnswersItsPlace) {
  std::filesystem::remove(app_home_path("groupbuy.json"));
  // The stock is 0, and the dates lie far ahead because this test runs on the real clock.
  shop_menu(test::parse(R"([{"name":"귤 상자","price":30000,"stock":0,
                              "group":{"pickup":"2099-12-30","deadline":"2099-12-20","min":2}}])"));
  // The spaces around the name are trimmed: the second join, sent without them, lands behind this
  // one in the same line.
  const Json first = json_of(join("  귤 상자 "), 200);
  EXPECT_EQ(json_keys(first), (std::vector<std::string>{"id", "key"}));
  EXPECT_TRUE(std::regex_match(first["key"].get<std::string>(), std::regex("[0-9a-f]{32}"))) << first;
  const Json second = json_of(post("/api/wait", Json{{"item", "귤 상자"}, {"qty", 3}, {"name", "민지"},
                                                     {"contact", "010-0000-0000"}}),
                              200);
  const Json placed = status("id=" + json_write(second["id"]) + "&k=" + second["key"].get<std::string>());
  EXPECT_EQ(json_write(placed), R"({"item":"귤 상자","qty":3,"state":"waiting","until":null,"position":2})");

  // A body that cannot be decoded, with a field missing or a fractional quantity, gets 422. One
  // that decodes but asks for something the shop refuses gets 400.
  struct Case {
    const char* what;
    Json body;
    int status;
  } refused[] = {
      {"not on the menu", Json{{"item", "사과"}, {"contact", "010-1"}}, 400},
      {"quantity 0", Json{{"item", "귤 상자"}, {"qty", 0}, {"contact", "010-1"}}, 400},
      {"negative quantity", Json{{"item", "귤 상자"}, {"qty", -2}, {"contact", "010-1"}}, 400},
      {"fractional quantity", Json{{"item", "귤 상자"}, {"qty", 1.5}, {"contact", "010-1"}}, 422},
      {"no contact", Json{{"item", "귤 상자"}}, 422},
      {"no item", Json{{"contact", "010-1"}}, 422},
  };
  for (const auto& c : refused) EXPECT_EQ(post("/api/wait", c.body).status, c.status) << c.what;
}

TEST_F(WaitRoutes, CrowdLimitCountsAdmittedJoinsOnly) {
  set_test_clock_ms(1'900'000'000'000);
  // With an empty menu an admitted join ends in the book's 400, which tells it apart from the 429
  // of the crowd limit.
  shop_menu(Json::array());
  // Bodies that fail to decode are not counted.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post("/api/wait", Json{{"item", "x"}}).status, 422);
  // Twenty admitted, though the book refuses each.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(join("x").status, 400) << i;
  // The clock stands still between these steps, so all twenty joins are exactly 59 seconds old
  // here and still fill the limit.
  advance_test_clock_ms(59'000);
  const RawAnswer crowded = join("x");
  EXPECT_EQ(crowded.status, 429);
  EXPECT_EQ(crowded.body, R"({"error":"신청이 너무 몰렸습니다. 잠시 뒤에 다시 눌러 주세요.","busy":true})");
  advance_test_clock_ms(1'000);
  // At 59 + 1 = 60 seconds the twenty no longer count. The 400 comes from the book, so this join
  // was let through.
  EXPECT_EQ(join("x").status, 400);
}

TEST_F(WaitRoutes, ShipAnswersTheStoredWaybillByTrimmedKey) {
  const Json waybill =
      test::parse(R"({"carrier":"cj","number":"1234","at":1700000000,"url":"https://t.example/1234"})");
  write_book(Json{{"ship", Json{{"Rorder", waybill}, {"Rother", Json::object()}}}});
  const RawAnswer found = get("/api/ship?a=%20Rorder%20");
  EXPECT_EQ(found.status, 200);
  // The stored record is answered whole, with its fields in their stored order.
  EXPECT_EQ(found.body, json_write(waybill));
  // No key, an empty one, an unknown one and one in the wrong case all get the same answer.
  for (const char* target : {"/api/ship", "/api/ship?a=", "/api/ship?a=Rnone", "/api/ship?a=rorder"})
    EXPECT_EQ(json_of(get(target), 404), error_json("아직 발송 전이에요.")) << target;
  // A book without any ship part is answered like an order not sent yet, not as an error of the
  // server.
  write_book(Json{{"wait", Json::array()}});
  EXPECT_EQ(get("/api/ship?a=Rorder").status, 404);
}

}  // namespace
}  // namespace qs::orders
