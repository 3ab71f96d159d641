// Completion passes over the remote-sales folder against a scripted web
// service on loopback: what is reported, what counts as acknowledged, the
// delivery a stop left unrecorded, and the folder's two locks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ledger/journal_lock.h"
#include "payout/payout_journal.h"
#include "sales/completions.h"
#include "sales/delivery_usage.h"
#include "sales/remote_delivery.h"
#include "sales/sale_send.h"
#include "sales/sales_commands.h"
#include "support/data_home_test.h"
#include "support/loopback_server.h"
#include "support/sim_node.h"

namespace qs::sales {
namespace {

using qs::testing::Connection;
using qs::testing::LoopbackServer;

const std::string kTx(64, 'a');

class Completions : public test::DataHomeTest {
 protected:
  // The handler and the tests share requests_, answers_ and before_ under mu_. For a request it
  // notes the text, picks the answer by the order id in the body, runs the hook and then answers;
  // an id without a script is acknowledged.
  Completions()
      : service_([this](Connection& c) {
          while (auto r = c.read_request()) {
            std::string answer;
            std::function<void()> before;
            {
              std::lock_guard lock(mu_);
              requests_.push_back(*r);
              const Json body = json_parse(r->body).value_or(Json());
              const std::string id = body.is_object() ? body.value("id", "") : "";
              answer = answers_.contains(id) ? answers_[id] : qs::testing::http_answer(200, R"({"ok": true})");
              if (before_.contains(id)) before = before_[id];
            }
            // Runs with mu_ released and on a copy of the function: the 2.5-second hook would
            // otherwise block reported(), and a test may clear before_ while the hook still
            // sleeps.
            if (before) before();
            c.write(answer);
          }
        }) {}
  void SetUp() override { set_completion_service(service_.url("/").substr(0, service_.url("/").size() - 1)); }
  void TearDown() override {
    ::unsetenv(kCompletionServiceVariable);
    set_completion_service("");
    set_report_limit_for_tests(std::chrono::milliseconds(0));
  }

  static Order order(const std::string& id, char digit) {
    return {id, "ART", typed_amount(1), "Rbuyer", "Rorder", typed_amount(1.5), std::string(64, digit), 0};
  }
  static void record(const std::string& id, char digit, const std::string& state, std::optional<std::string> txid) {
    std::filesystem::create_directories(remote_sales_folder());
    ASSERT_TRUE(write_sale_record(remote_sales_folder(), Record{order(id, digit), state, std::move(txid)}));
  }
  // The sale payout of the order finished in the journal with `txid`.
  static void journal_done(const Order& o, const std::string& txid, double paid) {
    // Built from the same order fields that a pass finds in the record, because the pass compares
    // the two before it takes over the journal's txid.
    auto body =
        sale_payout_body(o.order_addr, o.payment_txid, o.payment_vout, *paid_amount(paid), o.asset, o.qty.amount, o.to)
            .value();
    auto begun = payout::payout_journal_begin(payout::payout_folder(), kSaleKind,
                                              sale_payout_id(o.payment_txid, o.payment_vout), body);
    ASSERT_TRUE(begun && begun->fresh);
    ASSERT_TRUE(payout::payout_journal_finish(std::move(*begun->fresh), txid));
  }
  // A failed pass comes back as "error: " and its text, so one string comparison covers counts and
  // refusals alike.
  std::string pass(const std::string& token = "tok") {
    const InvokeAnswer a = shell_.run_json("retry_remote_completions", {{"token", token}});
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  Json state_of(const std::string& id) {
    return test::parse(test::read_text(remote_sales_folder() / remote_sale_file_name(id)))["state"];
  }
  // Hands over the ids received since the last call and empties the list, so a call after each
  // pass keeps the passes apart.
  std::vector<std::string> reported() {
    std::lock_guard lock(mu_);
    std::vector<std::string> ids;
    for (const auto& r : requests_) ids.push_back(json_parse(r.body).value_or(Json())["id"]);
    requests_.clear();
    return ids;
  }

  // Declared ahead of service_, as are the three containers: the handler uses them, so they must
  // be built before the server and destroyed after it.
  std::mutex mu_;
  std::vector<qs::testing::RawRequest> requests_;
  std::map<std::string, std::string> answers_;
  std::map<std::string, std::function<void()>> before_;  // run before the answer, by order id
  LoopbackServer service_;
  test::SubsystemShell shell_{sales_subsystem()};
};

TEST_F(Completions, AnEmptyFolderIsMade) {
  EXPECT_EQ(pass(), R"({"pending":0,"completed":0})");
  EXPECT_TRUE(std::filesystem::is_directory(remote_sales_folder()));
}

TEST_F(Completions, WhatIsReportedAndWhatCountsAsAcknowledged) {
  using qs::testing::http_answer;
  record("done", '1', "completion_pending", std::string(64, 'b'));
  record("waiting", '2', "prepared", std::nullopt);
  record("finished", '3', "completed", std::string(64, 'c'));
  record("stopped", '4', "prepared", std::nullopt);  // its payout finished, the record not told
  journal_done(order("stopped", '4'), std::string(64, 'd'), 1.5);
  struct Refusal {
    const char* id;
    std::string answer;
  };
  // An acknowledgement is status 200 with the JSON boolean true under ok, in time. These six miss
  // it by false, by the text "true", by a body that is not JSON, by a redirect, by a server error
  // and by lateness.
  const Refusal refusals[] = {{"ok-false", http_answer(200, R"({"ok":false})")},
                              {"ok-text", http_answer(200, R"({"ok":"true"})")},
                              {"not-json", http_answer(200, "ok")},
                              {"moved", http_answer(302, R"({"ok":true})", "Location: /elsewhere\r\n")},
                              {"broken", http_answer(500, R"({"ok":true})")},
                              {"late", http_answer(200, R"({"ok":true})")}};
  // The acknowledgement that comes after the report's limit counts for nothing.
  set_report_limit_for_tests(std::chrono::milliseconds(1000));
  before_["late"] = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); };
  char digit = '5';
  for (const Refusal& r : refusals) {
    answers_[r.id] = r.answer;
    record(r.id, digit++, "completion_pending", std::string(64, 'e'));
  }
  // Files that are no records of the pass.
  test::touch(remote_sales_folder() / "X.JSON", "{");
  test::touch(remote_sales_folder() / "abc.tmp-1-2", "{");
  std::filesystem::create_directories(remote_sales_folder() / "outpoints");

  // Ten records, of which finished is in neither count. done and stopped are acknowledged, giving
  // 2; the six refusals and waiting, which has no finished payout, stay pending, giving 7.
  EXPECT_EQ(pass(), R"({"pending":7,"completed":2})");
  std::vector<std::string> ids = reported();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids,
            (std::vector<std::string>{"broken", "done", "late", "moved", "not-json", "ok-false", "ok-text", "stopped"}));
  EXPECT_EQ(state_of("late"), "completion_pending");
  EXPECT_EQ(state_of("done"), "completed");
  EXPECT_EQ(state_of("stopped"), "completed");
  // The record held no txid, so this one comes from the finished journal entry.
  EXPECT_EQ(test::parse(test::read_text(remote_sales_folder() / remote_sale_file_name("stopped")))["txid"],
            std::string(64, 'd'));
  EXPECT_EQ(state_of("moved"), "completion_pending");
  // The next pass reports only what is still unacknowledged.
  {
    std::lock_guard lock(mu_);
    answers_.clear();
    before_.clear();
  }
  // With the scripts gone the six get the default acknowledgement. waiting is still pending and,
  // with no txid to report, is not sent.
  EXPECT_EQ(pass(), R"({"pending":1,"completed":6})");
  EXPECT_EQ(reported().size(), 6u);
}

TEST_F(Completions, AnAcknowledgementWhoseSaveFailsIsReportedAgain) {
  record("saved", '1', "completion_pending", std::string(64, 'b'));
  const auto file = remote_sales_folder() / remote_sale_file_name("saved");
  const auto aside = remote_sales_folder() / "aside";
  // While the report is on its way a folder takes the record's place, so
  // the save of "completed" fails.
  before_["saved"] = [&] {
    // Runs before the answer goes out, so the swap is done by the time the pass saves. The inner
    // folder keeps a plain remove of the path from clearing the way for the save.
    std::filesystem::rename(file, aside);
    std::filesystem::create_directories(file / "inside");
  };
  const std::string failed = pass();
  EXPECT_TRUE(failed.starts_with("error: ")) << failed;
  EXPECT_NE(failed, "error: ");
  {
    std::lock_guard lock(mu_);
    // The hook would otherwise move the record away again during the second pass.
    before_.clear();
  }
  std::filesystem::remove_all(file);
  std::filesystem::rename(aside, file);
  EXPECT_EQ(state_of("saved"), "completion_pending");
  // The service had the report although the pass failed. The record still says completion_pending,
  // so the next pass sends the same id again: the service can hear of one delivery twice.
  EXPECT_EQ(reported(), std::vector<std::string>{"saved"});
  EXPECT_EQ(pass(), R"({"pending":0,"completed":1})");
  EXPECT_EQ(reported(), std::vector<std::string>{"saved"});
  EXPECT_EQ(state_of("saved"), "completed");
}

TEST_F(Completions, TheReportAndTheTokenRules) {
  record("one", '1', "completion_pending", std::string(64, 'b'));
  EXPECT_EQ(pass("bad\ntoken"), R"({"pending":1,"completed":0})");
  EXPECT_TRUE(reported().empty()) << "no header with a line break is ever sent";
  set_completion_service("");
  // An empty address leaves the record waiting without an error, while the unusable ones below
  // fail the whole pass.
  EXPECT_EQ(pass(), R"({"pending":1,"completed":0})");
  for (const char* unusable : {"http://example.invalid", "https://", "ftp://127.0.0.1"}) {
    SCOPED_TRACE(unusable);
    set_completion_service(unusable);
    EXPECT_EQ(pass(), "error: 완료 기록 연결 오류");
  }
  // The setting as the program starts with it: the environment's address.
  ::setenv(kCompletionServiceVariable, service_.url("/").c_str(), 1);
  // The variable is set first, so the address is there whenever the forgotten setting is next
  // read. It ends in a slash, which must not double the one that starts the target.
  forget_completion_service_for_tests();
  EXPECT_EQ(pass("t\tok"), R"({"pending":0,"completed":1})");
  ::unsetenv(kCompletionServiceVariable);
  std::lock_guard lock(mu_);
  // One request in all: the passes with the refused token, the empty address and the unusable ones
  // sent nothing here.
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].method, "POST");
  EXPECT_EQ(requests_[0].target, "/api/rvn/deliveries");
  EXPECT_EQ(requests_[0].header("x-rvn-delivery-token").value_or(""), "t\tok");
  EXPECT_EQ(requests_[0].body, R"({"id":"one","txid":")" + std::string(64, 'b') + R"("})");
}

TEST_F(Completions, AForeignDoneRecordStopsThePassAndASecondProcessIsRefused) {
  record("a-first", '1', "prepared", std::nullopt);
  record("b-second", '2', "completion_pending", std::string(64, 'b'));
  // The payout id comes from the payment txid and vout, so it matches the record's; the bodies
  // differ in the paid amount, 9.9 against 1.5.
  journal_done(order("a-first", '1'), std::string(64, 'd'), 9.9);  // another body
  // Records are visited in byte order of their file names: whichever comes
  // first, the pass ends at the foreign record.
  const std::string out = pass();
  EXPECT_EQ(out, "error: 기존 지급 내용과 다릅니다.");
  std::filesystem::create_directories(remote_sales_folder());
  auto other = ledger::acquire_ledger_lock(remote_sales_folder(), kOrdersLockName);
  ASSERT_TRUE(other);
  // The foreign record is still in the folder, so getting the lock's text instead shows that the
  // lock is tried before records are compared. other holds it until the test ends.
  EXPECT_EQ(pass(), "error: 다른 프로세스가 원장을 처리 중입니다.");
}

}  // namespace
}  // namespace qs::sales
