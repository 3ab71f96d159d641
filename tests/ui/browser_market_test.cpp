// Browser flows of the bookings and market screens and of the move card,
// against the real core.
#include <ctime>

#include "booking/reservations.h"
#include "browser_flows.h"
#include "home/paths.h"
#include "ledger/ledger_book.h"
#include "support/file_text.h"
#include "support/order_views.h"

namespace qs::test {
namespace {

// A file that is absent and one that does not parse both come back as JSON null, so a caller that
// asserts is_object() first fails with a readable message for either case.
Json read_home_json(const char* name) {
  const std::optional<std::string> text = file_bytes(app_home_dir() / name);
  if (!text.has_value()) return nullptr;
  auto parsed = json_parse(*text);
  return parsed ? *parsed : Json(nullptr);
}

using BrowserBookings = BrowserFlows;
// Seeds the core's bookings, shop and group buys directly, lets the page work on them in one run,
// then reads the core's files back, so a change shown only on the page would fail.
TEST_F(BrowserBookings, BookingsClassesAndGroupBuysReachTheCore) {
  boot_in_wallet_mode();
  const std::int64_t now = std::time(nullptr);

  // A paid booking tomorrow, as the till leaves it once its order is paid.
  const std::string booking = "RBookingPaidAddress";
  // The hold creates the booking under this address and comes first, because marking it paid looks
  // it up by the same address. Its start is 86,400 seconds, one day, from now.
  ASSERT_TRUE(booking::booking_hold(booking, now + 86'400, 60, now, now + 600).ok());
  ASSERT_TRUE(booking::booking_mark_paid(booking).value());

  // Two group buys: one past its deadline short of its minimum (its paid
  // order is due a refund), one whose stock is all paid for, with an order
  // to ship and a request waiting.
  ASSERT_TRUE(shop::save_shop_json(Json{
      {"name", "골목 과일"},
      {"menu", Json::array({
                   Json{{"name", "귤 한 상자"}, {"price", 30000}, {"stock", 10},
                        {"group", {{"pickup", "2020-01-02"}, {"deadline", "2020-01-01"}, {"min", 5}}}},
                   Json{{"name", "사과 한 상자"}, {"price", 40000}, {"stock", 1},
                        {"group", {{"pickup", "2099-12-31"}, {"deadline", "2099-12-30"}, {"min", 1}}}},
               })},
  }).ok());
  // Written before the page runs. The first buy has 1 paid of a minimum of 5 and a deadline in
  // 2020, so it fell short; the second has its single unit paid by o-2, so request 7 for two more
  // cannot be met from stock. next_id is 8, one above the id already used.
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "groupbuy.json",
                                json_write(Json{
                                    {"paid", Json::array({
                                                 Json{{"order", "o-1"}, {"item", "귤 한 상자"}, {"qty", 1}, {"rvn", 12.5}},
                                                 Json{{"order", "o-2"}, {"item", "사과 한 상자"}, {"qty", 1}, {"rvn", 16}},
                                             })},
                                    {"wait", Json::array({Json{{"id", 7}, {"key", "k7"}, {"item", "사과 한 상자"}, {"qty", 2},
                                                               {"name", "최"}, {"contact", "010-0000-0000"},
                                                               {"at", now}, {"state", "waiting"}}})},
                                    {"next_id", 8},
                                }))
                  .ok());

  // Asked of the core directly first, so the page's refusal can be compared with the core's own
  // words at the end instead of a copy of the text kept here.
  const InvokeAnswer refused = ask("move_offer", Json{{"what", "all"}});
  ASSERT_TRUE(refused.is_error());

  const Json seen = run_flow("bookings.mjs", {booking});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  // The booking is cancelled in the book, not only on the page.
  const auto b = booking::booking_find(booking);
  // A fatal check, since the next line dereferences the result.
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)["state"], "cancelled");

  // One seat: the second booking waited and took the seat when the first
  // was cancelled.
  ASSERT_EQ(seen["said"].size(), 3u) << json_write(seen);
  EXPECT_EQ(seen["said"][0], "예약됐습니다.");
  EXPECT_EQ(seen["said"][1], "자리가 찼습니다. 대기자로 올려 두었고, 자리가 나면 순서대로 연락드립니다.");
  // The third message comes from the cancellation and has to name the person who moved up from the
  // waiting list.
  EXPECT_NE(seen["said"][2].get<std::string>().find("이두리"), std::string::npos);
  const Json sessions = read_home_json("sessions.json");
  ASSERT_TRUE(sessions.is_object() && sessions["sessions"].is_array() && sessions["sessions"].size() == 1u)
      << json_write(sessions);
  // With one seat, a single booked entry under the second name and an empty waiting list show both
  // halves of the change: the first booking left and the waiting one was moved, not copied.
  const Json& s = sessions["sessions"][0];
  EXPECT_EQ(s["title"], "도자기 원데이");
  EXPECT_EQ(s["starts"], "2099-12-20T14:00");
  EXPECT_EQ(s["minutes"], 90);
  EXPECT_EQ(s["seats"], 1);
  EXPECT_EQ(s["price"], 35000.0);
  ASSERT_EQ(s["booked"].size(), 1u);
  EXPECT_EQ(s["booked"][0]["name"], "이두리");
  EXPECT_TRUE(s["waiting"].empty());

  const Json gb = read_home_json("groupbuy.json");
  ASSERT_TRUE(gb.is_object()) << json_write(gb);
  // The paid list keeps the seeded order, so index 0 is o-1 of the short buy and index 1 is o-2 of
  // the buy that met its minimum.
  EXPECT_EQ(gb["paid"][0]["refunded"], true);
  EXPECT_FALSE(gb["paid"][1].contains("refunded")) << "only the short buy's order is marked";
  EXPECT_EQ(gb["ship"]["o-2"]["carrier"], "우체국");
  EXPECT_EQ(gb["ship"]["o-2"]["number"], "123456789012");
  EXPECT_FALSE(gb["ship"].contains("o-1"));
  // The seeded file had no window_h, so this value was written during the run.
  EXPECT_EQ(gb["window_h"], 48);
  // Request 7 may have been removed or kept with another state; both count as answered. Only an
  // entry still marked waiting fails.
  for (const Json& w : gb["wait"])
    if (w["id"] == 7) {
      EXPECT_NE(w.value("state", ""), "waiting") << json_write(w);
    }

  EXPECT_TRUE(page_shows(seen["moveRefusal"], refused.error));
}

using BrowserMarket = BrowserFlows;
// Runs a refund and both sides of an asset swap from the screens, then checks each result in the
// place that holds it: the till, the sales ledger and the simulated node's wallet.
TEST_F(BrowserMarket, OrderRefundedAndMarketAskedFromTheScreens) {
  const std::string passphrase = "correct horse";
  boot_in_wallet_mode();
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(passphrase, "100"));
  // Both addresses are well formed, with a valid checksum over 20 repeated bytes, and differ from
  // each other, so the refund can later be picked out of the wallet's history by its address
  // alone.
  const std::string order = base58check_encode(kMainP2pkhVersion, Bytes(20, 11));
  const std::string refund_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 12));
  // The order is put on the till as already paid, and the sale below uses the same address so that
  // the two belong together. Its amounts agree: 3000 KRW at a rate of 2400 is 1.25 RVN, the sum
  // the page must offer to refund.
  test::edit_till(shop_server::server_state(), [&](std::map<std::string, orders::OrderProgress>& t) {
    t[order] = orders::OrderProgress{"paid", std::time(nullptr), 3};
  });
  // Its sale as the payment pass books it.
  ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                         {"at", std::time(nullptr)},
                                         {"address", order},
                                         {"txid", std::string(64, 'b')},
                                         {"amount", 3000},
                                         {"currency", "KRW"},
                                         {"rvn", 1.25},
                                         {"rate", 2400},
                                         {"items", Json::array()}})
                  .ok());

  // What the core answers itself; the page must show exactly this.
  const InvokeAnswer wrong = ask("refund", Json{{"toAddress", refund_to}, {"amount", 1.25}, {"reason", "probe"},
                                                {"passphrase", "not the passphrase"}, {"orderAddress", order}});
  // This probe has to fail for the later count to hold: had it gone through, a second payment to
  // refund_to would be in the wallet's history.
  ASSERT_TRUE(wrong.is_error());
  const InvokeAnswer not_offer = ask("swap_check", Json{{"hex", "00"}});
  ASSERT_TRUE(not_offer.is_error());
  // Asked before the page runs, because the offer taken there brings QS.CUP into the wallet. A lot
  // that is not ready is a normal answer with its reason in "why", not an error.
  const InvokeAnswer lot = ask("swap_ready", Json{{"asset", "QS.CUP"}, {"amount", 1}});
  ASSERT_FALSE(lot.is_error()) << lot.error;

  // A lot of exactly 3 QS.MUG in the wallet, and an outside wallet's offer
  // of 2 QS.CUP for 5 RVN.
  auto own = node_rpc("getnewaddress", Json::array({""}));
  // The lot goes to an address of the shop's own wallet, so the page has something to offer.
  ASSERT_TRUE(own.ok() && own->is_string());
  ASSERT_TRUE(node_rpc("sim_swap_give_asset", Json::array({Json{{"address", *own}, {"asset", "QS.MUG"}, {"amount", 3}}})).ok());
  auto outside = node_rpc("sim_swap_outside_offer", Json::array({Json{{"asset", "QS.CUP"}, {"amount", 2}, {"price", 5}}}));
  ASSERT_TRUE(outside.ok()) << outside.message();

  // The arguments are positional, so their order has to match what the flow script reads.
  const Json seen = run_flow("market.mjs", {order, refund_to, passphrase, "QS.MUG", (*outside)["hex"].get<std::string>()});
  // The till is read after the page has refunded and before the order is erased; the other way
  // round, the order would no longer be listed. The erase comes ahead of the assertions because a
  // fatal one returns at once and would leave the order in the server state.
  const InvokeAnswer till = ask("order_states", Json::object());
  test::edit_till(shop_server::server_state(),
                  [&](std::map<std::string, orders::OrderProgress>& t) { t.erase(order); });
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_NE(seen.value("chain", ""), "");
  EXPECT_EQ(seen["lotWhy"], lot.value["why"]);
  EXPECT_TRUE(page_shows(seen["notOffer"], not_offer.error));
  EXPECT_TRUE(page_shows(seen["wrong"], wrong.error));
  EXPECT_EQ(seen["amountOffered"], "1.25");
  // The refund is on the till and in the sales ledger.
  EXPECT_EQ(seen["rowState"], "환불함");
  // Once refunded, the row offers no further refund.
  EXPECT_EQ(seen["refundButtonsAfter"], 0);
  ASSERT_FALSE(till.is_error()) << till.error;
  // Stays empty if the order is not listed, which then fails the comparison below.
  std::string till_state;
  for (const Json& o : till.value["orders"])
    if (o["address"] == order) till_state = o["state"].get<std::string>();
  EXPECT_EQ(till_state, "refunded") << json_write(till.value);
  const std::int64_t now = std::time(nullptr);
  // The range runs from a day before to a day after, both ends and the query at offset 0, so the
  // sale and the refund fall inside it even when the run crosses midnight.
  const InvokeAnswer sales = ask("ledger_range", Json{{"fromYmd", ledger::local_ymd(now - 86'400, 0)},
                                                      {"toYmd", ledger::local_ymd(now + 86'400, 0)},
                                                      {"tzOffsetMin", 0}});
  ASSERT_FALSE(sales.is_error()) << sales.error;
  EXPECT_EQ(sales.value["refunds"], 1) << json_write(sales.value);
  // The sale of 1.25 RVN less the refund of 1.25 leaves 0.
  EXPECT_EQ(sales.value["total_rvn"], 0) << json_write(sales.value);

  // The offer the page showed is one an outside wallet can complete, and
  // the outside offer taken put its asset in the wallet.
  ASSERT_TRUE(seen["offer"].is_string() && !seen["offer"].get<std::string>().empty()) << json_write(seen);
  // The simulated outside wallet takes the very hex the page displayed, so an offer that merely
  // looks right does not pass.
  auto completed = node_rpc("sim_swap_outside_take", Json::array({Json{{"hex", seen["offer"]}}}));
  EXPECT_TRUE(completed.ok()) << completed.message();
  auto held = node_rpc("listmyassets", Json::array({"QS.CUP"}));
  ASSERT_TRUE(held.ok()) << held.message();
  EXPECT_EQ(held->value("QS.CUP", 0.0), 2.0) << json_write(*held);

  // One refund of 1.25 RVN went out, to the address typed.
  int paid = 0;
  auto listed = node_rpc("listtransactions", Json::array({"*", 100, 0, true}));
  ASSERT_TRUE(listed.ok()) << listed.message();
  // The history also holds other entries, so only sends to refund_to are counted. The node lists a
  // send with a negative amount, hence -1.25.
  for (const Json& e : *listed)
    if (e.value("category", "") == "send" && e.value("address", "") == refund_to) {
      ++paid;
      EXPECT_DOUBLE_EQ(e.value("amount", 0.0), -1.25);
      EXPECT_NE(seen.value("refunded", "").find(e.value("txid", "")), std::string::npos) << json_write(seen);
      ASSERT_TRUE(seen["foreign"].is_array()) << json_write(seen);
      for (const Json& t : seen["foreign"]) EXPECT_NE(t, e["txid"]) << "the refund counts as our own spend";
    }
  // Exactly one: the probe with the wrong passphrase sent nothing and the page sent once.
  EXPECT_EQ(paid, 1);
}

}  // namespace
}  // namespace qs::test

namespace qs::test {
namespace {

using BrowserMembers = BrowserFlows;
TEST_F(BrowserMembers, MemberSavedCheckedInMemoDeletedGroupRenamedATicketPromotedAndADoorSaved) {
  boot_in_wallet_mode();
  // The ticket is put in place before the page opens. It runs from 2020 to the end of 2099, so the
  // result does not depend on the day of the run, and its empty visits list means it is unused.
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "tickets.json",
                                R"({"tickets":[{"code":"PASS2345","item":"월 이용권","order":"R1","from":20200101,)"
                                R"("until":20991231,"visits":[]}]})")
                  .ok());
  const Json seen = run_flow("members.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["saved"], "저장했습니다.");
  EXPECT_NE(seen.value("checkedIn", "").find(" 님 입장을 기록했습니다. "), std::string::npos) << json_write(seen);
  EXPECT_EQ(seen["ticket"], "회원이 됨");
  EXPECT_EQ(seen["groups"], "단골, 아침반");
  EXPECT_EQ(read_home_json("member_groups.json")["groups"], Json::array({"단골", "아침반"}));

  // Two passes are expected: the member saved on the page and the one made from the ticket.
  const Json book = read_home_json("passes.json");
  ASSERT_TRUE(book.is_object() && book["passes"].is_array() && book["passes"].size() == 2u) << json_write(book);
  // The order of the two is not relied on; the saved member is found by its asset.
  const Json& saved = book["passes"][0]["asset"] == "SHOP/M#TEST" ? book["passes"][0] : book["passes"][1];
  EXPECT_EQ(saved["phone"], "5678");  // the default policy keeps the last four digits
  // One check-in leaves one visit.
  EXPECT_EQ(saved["visits"].size(), 1u);
  EXPECT_EQ(saved["memos"], Json::array());  // written, then deleted
  EXPECT_EQ(saved["extra"]["consent_version"], "member-privacy-v4");
  EXPECT_EQ(read_home_json("tickets.json")["tickets"][0]["promoted"], true);

  EXPECT_EQ(seen["door"], "비밀번호 있음");
  // The whole file is searched as text, so the door's password would be found in whatever field it
  // was written. The name has to be there, which also shows that the door was really saved.
  const std::string doors = json_write(read_home_json("doors.json"));
  EXPECT_NE(doors.find("정문"), std::string::npos);
  EXPECT_EQ(doors.find("door-secret"), std::string::npos);

  EXPECT_EQ(seen["fans"], "이 지갑에는 자산이 없습니다. 음반이나 그림을 먼저 자산으로 내셔야 팬클럽 방을 걸 수 있습니다.");
  EXPECT_EQ(seen["announce"], "어느 자산의 방에 보낼지 골라 주세요.");
}

}  // namespace
}  // namespace qs::test

namespace qs::test {
namespace {

using BrowserMemberUpkeep = BrowserFlows;
// Prepares two groups and two kinds of pass through the core, so the page only has to do the
// upkeep, and checks the stored passes afterwards.
TEST_F(BrowserMemberUpkeep, APunchPassGetsMoreVisitsAndAMemberJoinsAndLeavesAGroup) {
  boot_in_wallet_mode();
  const InvokeAnswer groups = ask("member_groups_set", Json{{"groups", Json::array({"VIP", "아침반"})}});
  ASSERT_FALSE(groups.is_error()) << groups.error;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Both members are saved with the same details and consent; only the asset, the kind and the
  // number of visits differ.
  const auto save = [&](const char* asset, const char* kind, int64_t visits) {
    return ask("member_save", Json{{"asset", asset},
                                   {"name", "손님"},
                                   {"phone", ""},
                                   {"kind", kind},
                                   {"expires", 20991231},
                                   {"visitsTotal", visits},
                                   {"note", ""},
                                   {"nowUnix", now.count()},
                                   {"consent", true},
                                   {"consentVersion", "member-privacy-v4"}});
  };
  const InvokeAnswer punch = save("SHOP/M#PUNCH", "punch", 5);
  ASSERT_FALSE(punch.is_error()) << punch.error;
  // A period pass counts days, not visits, so its total is 0.
  const InvokeAnswer days = save("SHOP/M#DAYS", "period", 0);
  ASSERT_FALSE(days.is_error()) << days.error;

  const Json seen = run_flow("member_upkeep.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["before"], "횟수권 · 남은 횟수 5");
  // The button adds 10 to the 5 visits left, giving 15. The period pass must not offer that
  // button.
  EXPECT_EQ(seen["after"], "횟수권 · 남은 횟수 15");
  for (const Json& b : seen["periodButtons"]) EXPECT_NE(b, "+10회");
  // The buttons tell the membership: after joining, the one on offer is to leave 아침반; after
  // leaving, both groups can be joined again.
  EXPECT_EQ(seen["joined"], Json::array({"아침반 빼기"}));
  EXPECT_EQ(seen["left"], Json::array({"VIP", "아침반"}));
  const Json book = read_home_json("passes.json");
  ASSERT_TRUE(book.is_object() && book["passes"].is_array()) << json_write(book);
  int found = 0;
  // The ++found in each condition is always nonzero, so it only counts the match and never changes
  // the branch taken. A total of 2 proves that both passes were there and both checks ran.
  for (const Json& p : book["passes"])
    if (p["asset"] == "SHOP/M#PUNCH" && ++found)
      EXPECT_EQ(p["visits_total"], 15);
    else if (p["asset"] == "SHOP/M#DAYS" && ++found)
      EXPECT_EQ(p.value("groups", Json::array()), Json::array());
  EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace qs::test
