// The kitchen board: the role table on the owner's and staff routes, moving
// an order one step at a time, the states list with its two price sources,
// and the payment list.
#include "shop_owner/order_board.h"
#include "shop_server/sealed_route.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "owner_fixture.h"
#include "support/file_text.h"
#include "support/order_views.h"

namespace qs::shop_owner::test {
namespace {

// Seconds since the epoch. The test clock takes milliseconds, so it is set to this times 1000.
constexpr int64_t kBoardNow = 1'750'000'000;

// Gives an empty string when the reply is no JSON object or has no text code, so a comparison
// fails with a readable message instead of an exception.
std::string board_code(const OwnerReply& r) {
  Json j = r.json();
  return j.is_object() && j.contains("code") && j["code"].is_string() ? j["code"].get<std::string>() : "";
}

TEST_F(OwnerRoutesTest, RoleTableOnTheOwnerAndStaffRoutes) {
  // No order has this address. A caller who passes the role check therefore gets 404, which tells
  // "allowed" from "refused" without an order having to exist.
  const std::string move = R"({"address":"Rnone","state":"ready"})";
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    std::string token;
    std::optional<std::string> body;
    // Marks the request as come through the tunnel. Even the owner's valid token is then refused,
    // with REMOTE_OFF and not BAD_TOKEN.
    bool forwarded;
    int status;
    const char* code;  // of a 401
  } cases[] = {
      {"staff on the payments", "GET", "/api/admin/orders", kStaffToken, std::nullopt, false, 200, ""},
      {"staff on the states", "GET", "/api/admin/states", kStaffToken, std::nullopt, false, 200, ""},
      {"staff moves (unknown order)", "POST", "/api/admin/state", kStaffToken, move, false, 404, ""},
      {"owner moves (unknown order)", "POST", "/api/admin/state", kOwnerToken, move, false, 404, ""},
      {"scanner on the payments", "GET", "/api/admin/orders", kScannerToken, std::nullopt, false, 401,
       "FORBIDDEN_ROLE"},
      {"scanner on the states", "GET", "/api/admin/states", kScannerToken, std::nullopt, false, 401, "FORBIDDEN_ROLE"},
      {"scanner moves", "POST", "/api/admin/state", kScannerToken, move, false, 401, "FORBIDDEN_ROLE"},
      {"staff on the shop", "GET", "/api/admin/shop", kStaffToken, std::nullopt, false, 401, "FORBIDDEN_ROLE"},
      {"scanner on the shop", "GET", "/api/admin/shop", kScannerToken, std::nullopt, false, 401, "FORBIDDEN_ROLE"},
      {"staff publishes", "POST", "/api/admin/publish", kStaffToken, R"({"shop":{}})", false, 401, "FORBIDDEN_ROLE"},
      {"staff on the assets", "GET", "/api/admin/assets", kStaffToken, std::nullopt, false, 401, "FORBIDDEN_ROLE"},
      {"owner on the shop", "GET", "/api/admin/shop", kOwnerToken, std::nullopt, false, 200, ""},
      {"no token on the states", "GET", "/api/admin/states", "", std::nullopt, false, 401, "BAD_TOKEN"},
      {"unknown token on the shop", "GET", "/api/admin/shop", std::string(64, '9'), std::nullopt, false, 401,
       "BAD_TOKEN"},
      {"owner through the tunnel, states", "GET", "/api/admin/states", kOwnerToken, std::nullopt, true, 401,
       "REMOTE_OFF"},
      {"owner through the tunnel, shop", "GET", "/api/admin/shop", kOwnerToken, std::nullopt, true, 401, "REMOTE_OFF"},
  };
  for (const auto& c : cases) {
    OwnerReply r = call(c.method, c.path, c.token, c.body, c.forwarded);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // A refusal is compared as whole text, so the order of its members counts too. The other rows
    // are held to their status alone.
    if (c.status == 401) {
      EXPECT_EQ(r.body, R"({"error":"권한 없음","code":")" + std::string(c.code) + "\"}") << c.what;
    }
  }
}

TEST_F(OwnerRoutesTest, ExpiredTokensAreRefusedOnEveryRoute) {
  // Expiry is set to the present second, not to a past one: a token is already refused when the
  // clock reaches its expiry. The code is the same as for an unknown token.
  state_.expires_at->set(now_unix());
  for (const char* path : {"/api/admin/orders", "/api/admin/states", "/api/admin/shop", "/api/admin/assets"}) {
    OwnerReply r = call("GET", path, kOwnerToken);
    EXPECT_EQ(r.status, 401) << path;
    EXPECT_EQ(board_code(r), "BAD_TOKEN") << path;
  }
}

TEST_F(OwnerRoutesTest, KitchenStepsMoveOneAtATime) {
  // The clock is fixed so that the time written by a change can be compared exactly.
  set_test_clock_ms(kBoardNow * 1000);
  // Listed in board order, so the distance between two indexes is the number of steps between the
  // states.
  const char* states[] = {"paid", "making", "ready", "done"};
  for (int from = 0; from < 4; ++from) {
    for (int to = 0; to < 4; ++to) {
      // Each pair gets an order of its own, such as "Rpaid-done", so no move starts from what an
      // earlier one left.
      const std::string address = std::string("R") + states[from] + "-" + states[to];
      put_order(address, states[from], 100, 42);
      OwnerReply r = call("POST", "/api/admin/state", kStaffToken,
                          R"({"address":")" + address + R"(","state":")" + states[to] + "\"}");
      // Staying put and going one step back are allowed as well as one forward: ready to making is
      // a distance of 1 and passes, paid to ready is 2 and is refused.
      const bool allowed = std::abs(from - to) <= 1;
      auto now_order = order(address);
      ASSERT_TRUE(now_order) << address;
      if (allowed) {
        EXPECT_EQ(r.status, 200) << address << ": " << r.body;
        EXPECT_EQ(r.body, R"({"ok":true,"ticket":42})") << address;
        EXPECT_EQ(now_order->state, states[to]) << address;
        EXPECT_EQ(now_order->at, kBoardNow) << address << ": the time of the change, also for the same state";
        EXPECT_EQ(now_order->ticket, 42u) << address;
      } else {
        EXPECT_EQ(r.status, 400) << address;
        EXPECT_EQ(r.body, R"({"error":"한 단계씩만 옮길 수 있습니다.","code":"SKIPPED_STATE"})") << address;
        // A refused move changes neither the state nor the time, which stays at the 100 it was put
        // with.
        EXPECT_EQ(now_order->state, states[from]) << address;
        EXPECT_EQ(now_order->at, 100) << address;
      }
    }
  }
}

TEST_F(OwnerRoutesTest, StateRouteRefusalsInTheirOrder) {
  put_order("Rwait", "waiting", 10, 0);
  put_order("Rexp", "expired", 10, 0);
  put_order("Rready", "ready", 10, 5);
  put_order("Rpaid", "paid", 10, 6);
  // Several rows carry two faults at once to show which check speaks first. The state word is
  // judged before the order is looked up, payment before "from" is compared, and "from" before the
  // size of the step. Changing that order changes which answer the phone gets.
  struct Case {
    const char* what;
    std::string body;
    int status;
    // The whole reply. NOT_PAID and STALE carry the order's present state, so the caller learns
    // what it is without asking again; STALE has no error text.
    std::string answer;
  } cases[] = {
      {"upper-case state, unknown order", R"({"address":"Rnone","state":"Ready"})", 400,
       R"({"error":"알 수 없는 상태"})"},
      {"state off the board", R"({"address":"Rready","state":"served"})", 400, R"({"error":"알 수 없는 상태"})"},
      {"unknown order", R"({"address":"Rnone","state":"ready"})", 404, R"({"error":"그런 주문이 없습니다."})"},
      {"waiting order, from agrees", R"({"address":"Rwait","state":"paid","from":"waiting"})", 409,
       R"({"error":"결제가 확인된 주문만 처리할 수 있습니다.","code":"NOT_PAID","state":"waiting"})"},
      {"waiting order, from disagrees", R"({"address":"Rwait","state":"paid","from":"paid"})", 409,
       R"({"error":"결제가 확인된 주문만 처리할 수 있습니다.","code":"NOT_PAID","state":"waiting"})"},
      {"expired order", R"({"address":"Rexp","state":"paid"})", 409,
       R"({"error":"결제가 확인된 주문만 처리할 수 있습니다.","code":"NOT_PAID","state":"expired"})"},
      {"stale from", R"({"address":"Rready","state":"done","from":"making"})", 409,
       R"({"code":"STALE","state":"ready"})"},
      {"stale before a skipped step", R"({"address":"Rpaid","state":"done","from":"making"})", 409,
       R"({"code":"STALE","state":"paid"})"},
      {"skipped step with a fitting from", R"({"address":"Rpaid","state":"done","from":"paid"})", 400,
       R"({"error":"한 단계씩만 옮길 수 있습니다.","code":"SKIPPED_STATE"})"},
  };
  for (const auto& c : cases) {
    OwnerReply r = call("POST", "/api/admin/state", kOwnerToken, c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.answer) << c.what;
  }
  // Nothing moved.
  EXPECT_EQ(order("Rwait")->state, "waiting");
  EXPECT_EQ(order("Rready")->state, "ready");
  EXPECT_EQ(order("Rpaid")->state, "paid");
  EXPECT_FALSE(order("Rnone"));

  // A null from skips the check, as does none.
  EXPECT_EQ(call("POST", "/api/admin/state", kOwnerToken, R"({"address":"Rready","state":"done","from":null})").body,
            R"({"ok":true,"ticket":5})");
  // These calls build on each other: the order went from ready to done just above, comes back to
  // ready here without a "from", and moves on to making with one that agrees.
  EXPECT_EQ(call("POST", "/api/admin/state", kOwnerToken, R"({"address":"Rready","state":"ready"})").status, 200);
  EXPECT_EQ(
      call("POST", "/api/admin/state", kOwnerToken, R"({"address":"Rready","state":"making","from":"ready"})").status,
      200);
}

TEST_F(OwnerRoutesTest, EmptyBoard) {
  EXPECT_EQ(call("POST", "/api/admin/state", kOwnerToken, R"({"address":"R1","state":"paid"})").status, 404);
  OwnerReply r = call("GET", "/api/admin/states", kOwnerToken);
  EXPECT_EQ(r.status, 200);
  // An empty board still answers with an orders list, and has no left_out member when nothing was
  // left out.
  EXPECT_EQ(r.body, R"({"orders":[]})");
}

TEST_F(OwnerRoutesTest, BodyRefusalsComeBeforeTheCallerCheck) {
  // Broken or empty JSON gives 400, a missing member 422 and a wrong content type 415, whatever
  // the token. Only the last row has a body that can be read, and so it is the one that gets as
  // far as the token check.
  struct Case {
    const char* what;
    std::string token;
    std::string body;
    std::string type;
    int status;
  } cases[] = {
      {"malformed, no token", "", "{\"address\":", "application/json", 400},
      {"letter after the object, scanner", kScannerToken, R"({"address":"R1","state":"paid"} x)", "application/json",
       400},
      {"empty body, scanner", kScannerToken, "", "application/json", 400},
      {"no state, no token", "", R"({"address":"R1"})", "application/json", 422},
      {"plain text, scanner", kScannerToken, R"({"address":"R1","state":"paid"})", "text/plain", 415},
      {"good body, no token", "", R"({"address":"R1","state":"paid"})", "application/json", 401},
  };
  for (const auto& c : cases) {
    OwnerReply r = call("POST", "/api/admin/state", c.token, c.body, false, c.type);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // The body reader's refusals are plain text, unlike the JSON that the role check answers with.
    if (c.status != 401) {
      EXPECT_EQ(r.type, "text/plain; charset=utf-8") << c.what;
    }
  }
  // The handler itself keeps that order for a caller from outside too.
  auto handlers = shop_server::registered_route_handlers();
  // Taken from the registry and called directly, so the result is the handler's own and owes
  // nothing to a check made before it.
  const shop_server::RouteHandler* state_route = handlers.find("POST", "/api/admin/state");
  ASSERT_NE(state_route, nullptr);
  ServerRequest outside;
  outside.method = "POST";
  outside.target = "/api/admin/state";
  // A peer that is not on the loopback, together with a public host name and no token: a caller
  // with every reason to be refused.
  outside.peer = PeerAddress{"203.0.113.7", 1234};
  outside.headers.add("host", "shop.example.com");
  outside.headers.add("content-type", "application/json");
  outside.body = body_from_text("nope");
  // The unreadable body is still what gets reported, and not the missing token.
  EXPECT_EQ((*state_route)(state_, outside).status, HttpStatus::bad_request);
}

TEST_F(OwnerRoutesTest, AChangeIsSavedAndTheBoardKeepsItsNewest500) {
  set_test_clock_ms(kBoardNow * 1000);
  // One order more than the board keeps, with times 1 to 501, so R1 is the oldest and R2 the next.
  for (int i = 1; i <= 501; ++i) put_order("R" + std::to_string(i), "paid", i, static_cast<uint32_t>(i));
  // The move stamps R1 with the present time before the surplus is dropped. Dropping first would
  // have thrown out the very order being moved; as it is, R2 goes.
  OwnerReply r = call("POST", "/api/admin/state", kOwnerToken, R"({"address":"R1","state":"making"})");
  EXPECT_EQ(r.body, R"({"ok":true,"ticket":1})");
  EXPECT_EQ(qs::test::till_of(state_).size(), 500u);
  EXPECT_TRUE(order("R1")) << "the moved order is now the newest";
  EXPECT_FALSE(order("R2")) << "the oldest left goes";
  EXPECT_TRUE(order("R3"));

  // Read back from disk, since the change has to be in the file by the time the answer is out and
  // not only in memory.
  const std::optional<std::string> saved = file_bytes(app_home_dir() / "order-state.json");
  ASSERT_TRUE(saved.has_value());
  auto file = json_parse(*saved);
  ASSERT_TRUE(file);
  // Without this flag the loop would pass silently if R1 were missing from the file.
  bool found = false;
  for (const auto& o : (*file)["orders"])
    if (o["address"] == "R1") {
      found = true;
      EXPECT_EQ(o["state"], "making");
      EXPECT_EQ(o["at"], kBoardNow);
    }
  EXPECT_TRUE(found);
}

// Pending sales written before the lines were bounded: the board still
// answers, newest first, within what the sealed route may carry.
TEST_F(OwnerRoutesTest, StatesFitTheSealedLimitNewestFirstAndCountWhatIsLeftOut) {
  set_test_clock_ms(kBoardNow * 1000);
  // Each note is 12,000 characters long, so a hundred orders carry about 1.2 million characters of
  // notes. That has to be more than one sealed answer may hold, or left_out would not appear
  // below.
  const Json items = Json::array({Json{{"name", "라떼"}, {"qty", 1}, {"note", std::string(12'000, 'n')}}});
  const Json quote = json_parse(R"({"amount":5000,"currency":"KRW"})").value();
  constexpr int kOrders = 100;
  for (int i = 0; i < kOrders; ++i) {
    // Addresses run from R1000 to R1099 with times one second apart, so the last one made is the
    // newest and has to head the list.
    const std::string address = "R" + std::to_string(1000 + i);
    put_order(address, "waiting", kBoardNow - 1000 + i, 0);
    ASSERT_TRUE(ledger::record_pending_quote(address, items, quote, kBoardNow - 1000 + i, std::nullopt));
  }
  OwnerReply r = call("GET", "/api/admin/states", kOwnerToken);
  ASSERT_EQ(r.status, 200);
  EXPECT_LE(r.body.size(), shop_server::kSealedAnswerMax);
  const Json list = r.json();
  ASSERT_FALSE(list["orders"].empty());
  EXPECT_EQ(list["orders"][0]["address"], "R" + std::to_string(1000 + kOrders - 1));
  // Strictly falling times: no two orders share one, so an equal pair would mean a row listed
  // twice.
  for (size_t i = 1; i < list["orders"].size(); ++i)
    EXPECT_GT(list["orders"][i - 1]["at"].get<int64_t>(), list["orders"][i]["at"].get<int64_t>());
  ASSERT_TRUE(list.contains("left_out")) << r.body.size();
  // Listed and left out must add up to the 100 that were put, so no order disappears without being
  // counted.
  EXPECT_EQ(list["left_out"].get<size_t>() + list["orders"].size(), static_cast<size_t>(kOrders));
}

TEST_F(OwnerRoutesTest, StatesListPricesEachOrderFromItsSource) {
  set_test_clock_ms(kBoardNow * 1000);
  // One order for each case: a paid one with a sale in the ledger, a waiting one with a pending
  // quote, an old one whose sale is far back, and one with no price anywhere.
  put_order("Rpaid", "paid", kBoardNow - 300, 3);
  put_order("Rwait", "waiting", kBoardNow - 50, 0);
  put_order("Rold", "ready", kBoardNow - 30 * 86'400, 1);
  put_order("Rbare", "expired", kBoardNow - 900, 0);
  qs::test::put_side(state_, "Rpaid", &orders::Order::table, "7");
  qs::test::mark_unverified(state_, "Rold");

  const Json items = json_parse(R"([{"name":"라떼","qty":2}])").value();
  // The sale carries two times. The row's ordered_at comes from quoted_at, 400 seconds back, and
  // not from the sale's own time, 100 seconds back; the row's "at" is the board's, 300 seconds
  // back.
  ASSERT_TRUE(ledger::ledger_append(
      json_parse(R"({"kind":"sale","address":"Rpaid","at":)" + std::to_string(kBoardNow - 100) +
                 R"(,"items":[{"name":"라떼","qty":2}],"amount":9000,"currency":"KRW","quoted_at":)" +
                 std::to_string(kBoardNow - 400) + "}")
          .value()));
  // This sale does exist, but it was booked 20 days before the board's present. The row for Rold
  // is expected without items or a price, so the board does not reach back that far.
  ASSERT_TRUE(ledger::ledger_append(
      json_parse(R"({"kind":"sale","address":"Rold","at":)" + std::to_string(kBoardNow - 20 * 86'400) +
                 R"(,"items":[{"name":"빵","qty":1}],"amount":3000,"currency":"KRW","quoted_at":1})")
          .value()));
  // The pending quote of a paid order is not its price source.
  ASSERT_TRUE(ledger::record_pending_quote("Rpaid", items, json_parse(R"({"amount":1,"currency":"USD"})").value(),
                                           kBoardNow - 400, std::nullopt));
  // For a waiting order the quote is the source, and its time becomes ordered_at. The rvn figure
  // in it does not appear in the row.
  ASSERT_TRUE(ledger::record_pending_quote("Rwait", items,
                                           json_parse(R"({"amount":5000,"currency":"KRW","rvn":12.5})").value(),
                                           kBoardNow - 50, std::nullopt));

  OwnerReply r = call("GET", "/api/admin/states", kStaffToken);
  ASSERT_EQ(r.status, 200) << r.body;
  // Keyed by address, so this test says nothing about the order of the list. The size is asserted
  // before the look-ups because operator[] would quietly add an empty row for a missing address.
  std::map<std::string, std::string> rows;
  const Json list = r.json();
  for (const auto& row : list["orders"]) rows[row["address"].get<std::string>()] = json_write(row);
  ASSERT_EQ(rows.size(), 4u) << r.body;
  // Rows are compared as written text, which fixes the order of the members as well as their
  // values.
  EXPECT_EQ(rows["Rpaid"], R"({"address":"Rpaid","state":"paid","at":)" + std::to_string(kBoardNow - 300) +
                               R"(,"ticket":3,"unverified":false,"table":"7","items":[{"name":"라떼","qty":2}],)"
                               R"("amount":9000,"currency":"KRW","ordered_at":)" +
                               std::to_string(kBoardNow - 400) + "}");
  EXPECT_EQ(rows["Rwait"], R"({"address":"Rwait","state":"waiting","at":)" + std::to_string(kBoardNow - 50) +
                               R"(,"ticket":0,"unverified":false,"table":null,"items":[{"name":"라떼","qty":2}],)"
                               R"("amount":5000,"currency":"KRW","ordered_at":)" +
                               std::to_string(kBoardNow - 50) + "}");
  EXPECT_EQ(rows["Rold"], R"({"address":"Rold","state":"ready","at":)" + std::to_string(kBoardNow - 30 * 86'400) +
                              R"(,"ticket":1,"unverified":true,"table":null,"items":[],"amount":null,)"
                              R"("currency":null,"ordered_at":null})");
  // An order with no price source keeps all its members: items is an empty list, and amount,
  // currency and ordered_at are null rather than absent.
  EXPECT_EQ(rows["Rbare"], R"({"address":"Rbare","state":"expired","at":)" + std::to_string(kBoardNow - 900) +
                               R"(,"ticket":0,"unverified":false,"table":null,"items":[],"amount":null,)"
                               R"("currency":null,"ordered_at":null})");
}

// The phones poll the board; a reading of the ledger kept between polls
// never hides a sale booked or a file put in its place since.
TEST_F(OwnerRoutesTest, StatesSeeTheLedgerAsItIsNow) {
  set_test_clock_ms(kBoardNow * 1000);
  put_order("Rpaid", "paid", kBoardNow - 300, 3);
  // The ledger file of the month that holds kBoardNow. The sales below are dated 100 seconds
  // before it and are expected in this same file.
  const std::filesystem::path file = ledger::ledger_dir() / ledger::ledger_month_file(kBoardNow);
  const auto sale = [](const std::string& address, int amount) {
    return json_parse(R"({"kind":"sale","address":")" + address + R"(","at":)" + std::to_string(kBoardNow - 100) +
                      R"(,"items":[],"amount":)" + std::to_string(amount) + R"(,"currency":"KRW"})")
        .value();
  };
  // Dated back, so that the board's reading of the file is kept.
  const auto age = [&] {
    // Uses the file system's real clock, as the fixed test clock has no say in the dates of files.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(file, old);
  };
  // Rpaid is the only order on the board, so the first row is its row. The amount reads "null" as
  // long as no sale for it is found.
  const auto amount = [&] {
    OwnerReply r = call("GET", "/api/admin/states", kStaffToken);
    EXPECT_EQ(r.status, 200) << r.body;
    return json_write(r.json()["orders"][0]["amount"]);
  };
  // A sale for another address gives the file content to be read and kept, without giving Rpaid a
  // price.
  ASSERT_TRUE(ledger::ledger_append(sale("Rother", 1)));
  age();
  EXPECT_EQ(amount(), "null");
  // The second look may use the kept reading and must come to the same answer.
  EXPECT_EQ(amount(), "null");
  // Appended after two looks that found nothing, so a reading reused without checking the file
  // would still say null here.
  ASSERT_TRUE(ledger::ledger_append(sale("Rpaid", 9000)));
  EXPECT_EQ(amount(), "9000");
  age();
  EXPECT_EQ(amount(), "9000");
  // Another file now stands under the same name, and age() dates it an hour back again. A recent
  // date therefore cannot be what gives the change away, yet the new amount has to show.
  ASSERT_TRUE(write_file_atomic(file, json_write(sale("Rpaid", 7000)) + "\n"));
  age();
  EXPECT_EQ(amount(), "7000");
}

// With no customer page open, the phone's board look runs the payment
// pass (no more than once in 4 seconds, the customers' polls counted).
TEST_F(OwnerRoutesTest, TheBoardsLookTurnsAPaidOrderPaidWithNoCustomerPolling) {
  set_test_clock_ms(kBoardNow * 1000);
  // Each call is a real look at the board and may itself run the payment pass, so the number and
  // timing of these calls matter below. A missing order gives a text that no state equals, with
  // the reply attached.
  auto board_state = [&](const std::string& address) {
    const OwnerReply r = call("GET", "/api/admin/states", kStaffToken);
    const Json board = r.json();
    for (const Json& row : board["orders"])
      if (row["address"] == address) return row["state"].get<std::string>();
    return "(none) " + r.body;
  };
  auto waiting_paid = [&] {
    // The address comes from the simulated wallet under the label "order", so that the payment
    // made to it below is one the node can report.
    const std::string address = env_->result("getnewaddress", json_write(Json::array({"order"}))).get<std::string>();
    put_order(address, "waiting", now_unix(), 0);
    env_->node.receive(address, "2", 1);
    return address;
  };
  const std::string first = waiting_paid();
  EXPECT_EQ(board_state(first), "paid");
  // Paid after the first look has run its pass, so only another pass can notice it.
  const std::string second = waiting_paid();
  advance_test_clock_ms(3'000);
  EXPECT_EQ(board_state(second), "waiting") << "a pass ran three seconds ago";
  // Three seconds and one more make exactly four, and at four the pass runs again. The look at
  // three seconds did not start the wait anew, or this one would still say waiting.
  advance_test_clock_ms(1'000);
  EXPECT_EQ(board_state(second), "paid");
}

TEST_F(OwnerRoutesTest, PaymentListIsTheCheckOfOrderAddresses) {
  // Replaces the node's answer with three receipts that differ in label: "order" and "sell:abc"
  // are listed, "savings" is not. The two later ones have no time member, and the list must cope
  // with that.
  env_->node.fault(
      "result", "listtransactions", 0, 1,
      R"("result":[{"category":"receive","address":"Rorder","label":"order","amount":1.5,)"
      R"("confirmations":2,"txid":"t1","time":5,"walletconflicts":[]},)"
      R"({"category":"receive","address":"Rother","label":"savings","amount":3,"confirmations":1,"txid":"t2"},)"
      R"({"category":"receive","address":"Rsale","label":"sell:abc","amount":2,"confirmations":0,"txid":"t3"}])");
  OwnerReply r = call("GET", "/api/admin/orders", kOwnerToken);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json payments = r.json()["payments"];
  ASSERT_EQ(payments.size(), 2u) << r.body;
  EXPECT_EQ(payments[0]["txid"], "t1");
  // Settled follows the confirmations: t1 has 2 and is settled, t3 has 0 and is not, though it is
  // still listed.
  EXPECT_EQ(payments[0]["settled"], true);
  EXPECT_EQ(payments[1]["txid"], "t3");
  EXPECT_EQ(payments[1]["settled"], false) << "the threshold is one confirmation";

  // The node's failure becomes a 502 whose single member holds the node's message. Its numeric
  // code is not passed on as a member of its own.
  env_->node.fault("error", "listtransactions", 0, 1, R"("code":-4,"message":"wallet is busy")");
  OwnerReply failed = call("GET", "/api/admin/orders", kStaffToken);
  EXPECT_EQ(failed.status, 502);
  const Json body = failed.json();
  ASSERT_TRUE(body.is_object()) << failed.body;
  EXPECT_EQ(body.size(), 1u) << failed.body;
  EXPECT_NE(body["error"].get<std::string>().find("wallet is busy"), std::string::npos) << failed.body;
}

}  // namespace
}  // namespace qs::shop_owner::test
