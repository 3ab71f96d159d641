// Offer claims: the pending list and "orders.json".
#include "orders/claims.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "sales/fills.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/failing_opens.h"
#include "support/file_text.h"
#include "support/order_views.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::orders {
namespace {

using shop_server::empty_server_state;
using shop_server::ServerState;

// Exercises the claims kept in the server state and their copy in "orders.json" under a temporary
// home, with the clock fixed. Tests publish offers and put claims in the state, then compare what
// the pending list, a load or a save gives with exact JSON text. Pending rows and the saved asset
// both depend on the offer published under the claim's id at that moment. Saves may also land
// later, from retries, so those tests wait for the file to change.
class Claims : public ::testing::Test {
 protected:
  void SetUp() override { set_test_clock_ms(1'700'000'000'000); }
  void TearDown() override {
    // One test shortens this interval to 20 ms; it is put back here while the temporary home and
    // its environment variable still exist, since members are destroyed only after TearDown.
    reset_claim_saves_for_tests(std::chrono::seconds(1));
    clear_test_clock();
  }
  fs::path orders_file() const { return home_.path() / "orders.json"; }
  void write(const std::string& text) { write_file_named("orders.json", text); }
  void write_file_named(const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next line can read the text.
    std::ofstream(home_.path() / name, std::ios::trunc) << text;
  }
  // Declaration order matters: env_ takes its value from home_, and state_ is built once the
  // variable points there.
  test::TempDir home_{"qs-claims"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
  ServerState state_ = empty_server_state();
};

TEST_F(Claims, PendingRowsJoinPublishedOffersAndSkipSentOnes) {
  publish_offer(state_, "o1", json_parse(R"({"asset":"CAFE/CUP","qty":2,"daily_cap":3,"krw":1000})").value());
  publish_offer(state_, "o2", json_parse(R"({"asset":"X","rvn":1.5})").value());
  // Rgone claims o9, which is never published, so it gets no pending row. Rows come in address
  // order.
  test::edit_claims(state_, [](auto& claims) { claims = std::map<std::string, Claim>{{"Rone", {"o1", "Rdeliver1"}}, {"Rtwo", {"o2", "Rdeliver2"}}, {"Rgone", {"o9", "Rdeliver3"}}}; });
  EXPECT_EQ(json_write(test::answer_json(pending_claims(state_))),
            R"({"claims":[{"asset":"CAFE/CUP","qty":2,"address":"Rone","deliver_to":"Rdeliver1","daily_cap":3.0,"rvn":0.0},)"
            R"({"asset":"X","qty":null,"address":"Rtwo","deliver_to":"Rdeliver2","daily_cap":0.0,"rvn":1.5}]})");

  // Each claim leaves the list for its own reason: Rone is sent, Rtwo has lost its offer. All
  // three still stay in the book and are saved.
  mark_sent(state_, {"Rone"});
  withdraw_offer(state_, "o2");
  // Replacing o1 with an empty offer takes its asset away, which is why Rone is saved with a null
  // asset below.
  publish_offer(state_, "o1", Json::object());
  EXPECT_EQ(json_write(test::answer_json(pending_claims(state_))), R"({"claims":[]})");
  EXPECT_EQ(order_book(state_).claims().size(), 3u);

  save_orders(state_);
  const Json file = json_parse(file_text(orders_file())).value_or(Json());
  EXPECT_EQ(json_write(file),
            R"({"orders":[{"address":"Rgone","id":"o9","deliver_to":"Rdeliver3","asset":null},)"
            R"({"address":"Rone","id":"o1","deliver_to":"Rdeliver1","asset":null},)"
            R"({"address":"Rtwo","id":"o2","deliver_to":"Rdeliver2","asset":null}]})");
}

TEST_F(Claims, LoadRestoresWellFormedRowsAndAnswersTheMemberAsRead) {
  // Rb has no id and Rc's deliver_to is a number, so neither becomes a claim. Ra appears twice and
  // the later row wins, leaving one claim from four rows.
  write(R"({"orders":[{"address":"Ra","id":"o1","deliver_to":"Rd"},{"address":"Rb","deliver_to":"Rd"},)"
        R"({"address":"Rc","id":"o1","deliver_to":5},{"address":"Ra","id":"o2","deliver_to":"Re"}]})");
  const Json answer = load_orders(state_);
  EXPECT_EQ(answer["orders"].size(), 4u);
  const auto claims = order_book(state_).claims();
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims.at("Ra").offer_id, "o2");
  EXPECT_EQ(claims.at("Ra").deliver_to, "Re");

  // A missing member is answered as an empty list, while one of the wrong type comes back
  // unchanged.
  const std::pair<const char*, const char*> answers[] = {
      {R"({"other":1})", R"({"orders":[]})"},
      {R"({"orders":"x"})", R"({"orders":"x"})"},
  };
  for (const auto& [text, expected] : answers) {
    write(text);
    EXPECT_EQ(json_write(load_orders(state_)), expected) << text;
  }
  fs::remove(orders_file());
  EXPECT_EQ(json_write(load_orders(state_)), R"({"orders":[]})");
}

TEST_F(Claims, ADamagedFileIsMovedAsideBeforeAnythingRewritesIt) {
  write("{not json");
  EXPECT_EQ(json_write(load_orders(state_)), R"({"orders":[]})");
  // The suffix is the test clock in whole seconds: 1'700'000'000'000 ms gives 1700000000.
  const fs::path aside = home_.path() / "orders.json.bad-1700000000";
  EXPECT_EQ(file_text(aside), "{not json");
  EXPECT_FALSE(fs::exists(orders_file()));

  // A damaged file that appears later is kept aside by the next save too.
  write("{again");
  // One second on, the second damaged file gets a name of its own beside the first.
  set_test_clock_ms(1'700'000'001'000);
  test::edit_claims(state_, [](auto& claims) { claims = std::map<std::string, Claim>{{"Ra", {"o1", "Rd"}}}; });
  save_orders(state_);
  EXPECT_EQ(file_text(home_.path() / "orders.json.bad-1700000001"), "{again");
  EXPECT_TRUE(json_parse(file_text(orders_file())));
}

// A claims file that cannot be opened (no descriptor free) is read again
// until it opens, and no save replaces it meanwhile: the claims still to
// deliver come back beside those taken since. A save that fails is tried
// again until it lands.
TEST_F(Claims, AFileThatCannotBeOpenedIsReadAgainAndASaveThatFailedLandsLater) {
  reset_claim_saves_for_tests(std::chrono::milliseconds(20));
  const std::string kept = R"({"orders":[{"address":"Ra","id":"o1","deliver_to":"Rd"}]})";
  write(kept);
  // Called while FailingOpens is in force, so it has to see the real file even then.
  const auto on_disk = [&] {
    std::ifstream in(orders_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  {
    test::FailingOpens full({"orders.json"});
    EXPECT_EQ(json_write(load_orders(state_)), R"({"orders":[]})");
    // Rb is taken while Ra is still unread on disk; writing now would lose Ra.
    test::edit_claims(state_, [](auto& claims) { claims["Rb"] = Claim{"o2", "Re"}; });
    save_orders(state_);
    EXPECT_EQ(on_disk(), kept);
  }
  // No further save is requested here, so Rb can reach the file only through a retry.
  EXPECT_TRUE(
      test::eventually([&] { return on_disk().find("\"Rb\"") != std::string::npos; }, std::chrono::seconds(10)));
  // Ra beside Rb shows that the late read was merged with the newer claim.
  EXPECT_NE(on_disk().find("\"Ra\""), std::string::npos);
  EXPECT_EQ(order_book(state_).claims().size(), 2u);

  // The writer's own open fails: the save is owed and lands once it can.
  {
    test::FailingOpens full({"orders.json"}, true);
    test::edit_claims(state_, [](auto& claims) { claims["Rc"] = Claim{"o3", "Rf"}; });
    save_orders(state_);
    EXPECT_EQ(on_disk().find("\"Rc\""), std::string::npos);
  }
  EXPECT_TRUE(
      test::eventually([&] { return on_disk().find("\"Rc\"") != std::string::npos; }, std::chrono::seconds(10)));
}

TEST_F(Claims, AStoredFileReadsAndWritesBackByteForByte) {
  const std::string stored =
      "{\n"
      "  \"orders\": [\n"
      "    {\n"
      "      \"address\": \"Ra\",\n"
      "      \"id\": \"o1\",\n"
      "      \"deliver_to\": \"Rd1\",\n"
      "      \"asset\": \"CAFE/CUP\"\n"
      "    },\n"
      "    {\n"
      "      \"address\": \"Rb\",\n"
      "      \"id\": \"o2\",\n"
      "      \"deliver_to\": \"Rd2\",\n"
      "      \"asset\": null\n"
      "    }\n"
      "  ]\n"
      "}";
  write(stored);
  (void)load_orders(state_);
  // The asset is looked up from the published offer when saving, so o1 must be published first. o2
  // stays unpublished and keeps its null.
  publish_offer(state_, "o1", json_parse(R"({"asset":"CAFE/CUP","qty":1,"rvn":2.5})").value());
  save_orders(state_);
  EXPECT_EQ(file_text(orders_file()), stored);
}

TEST_F(Claims, ClaimsPaidOutAtTheTillAreDelivered) {
  // Fills are held outside state_, so earlier ones are dropped before and after this test.
  sales::forget_fills_for_tests();
  mark_sent(state_, {"Rone", "Rtwo"});
  EXPECT_TRUE(sales::is_filled("Rone"));
  EXPECT_TRUE(sales::is_filled("Rtwo"));
  // One that cannot be recorded still counts as paid out at the till.
  write_file_named("fills.json", "{oops");
  // Forgetting after the write keeps fills already in memory from hiding the damaged file.
  sales::forget_fills_for_tests();
  mark_sent(state_, {"Rthree"});
  EXPECT_TRUE(order_book(state_).is_sent("Rthree"));
  // Unlike a damaged "orders.json", this file stays in place with its text untouched.
  EXPECT_EQ(file_text(home_.path() / "fills.json"), "{oops");
  sales::forget_fills_for_tests();
}

}  // namespace
}  // namespace qs::orders
