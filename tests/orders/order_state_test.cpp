// Ticket numbers, the desk's order states and "order-state.json".
#include "orders/order_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "orders/order_progress.h"
#include "orders/orders_commands.h"
#include "orders/owed_books.h"
#include "runtime/runtime.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/failing_opens.h"
#include "support/file_text.h"
#include "support/order_views.h"
#include "support/read_outcomes.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::orders {
namespace {

using shop_server::empty_server_state;
using shop_server::ServerState;

constexpr int64_t kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

// The ticket a new till order gets when the desk first sets its state.
uint32_t new_ticket(const ServerState& state) {
  // The counter is shared by the whole test program, so every call names an address not used
  // before. That matters because an order that has a ticket keeps it: a repeated address would
  // return its old number instead of drawing the next one.
  static int orders = 0;
  return *set_order_state(state, "RTicketOrder" + std::to_string(++orders), "making");
}

// Runs each test against its own home folder, a fixed clock and UTC, with no ledger hook until the
// test sets one. home_ must stay declared before env_, whose initializer takes its path.
class OrderState : public ::testing::Test {
 protected:
  void SetUp() override {
    set_test_clock_ms(kNow * 1000);
    set_ledger_has_order(nullptr);
  }
  // The clock, the retry waits, the ledger hook and the log capture are global to the process.
  // They are put back here, where it also happens after a failed ASSERT, because a hook may refer
  // to a test's locals and the capture writes into lines_, which goes away with the fixture.
  void TearDown() override {
    reset_order_state_saves_for_tests(std::chrono::seconds(1));
    reset_owed_books_for_tests(RetryWaits{});
    clear_test_clock();
    set_ledger_has_order(nullptr);
    set_log_capture(nullptr, nullptr);
  }
  // The lambda captures nothing, so lines_ reaches it through the context pointer. Lines add up
  // until a test clears them.
  void capture_log() {
    set_log_capture([](const std::string& line, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); },
                    &lines_);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and code
  // called next reads the full text.
  void write_home(const std::string& name, const std::string& text) {
    std::ofstream(home_.path() / name, std::ios::trunc) << text;
  }
  // A missing file and one that does not parse both come back as a default Json, so a caller
  // cannot tell the two apart.
  Json saved() {
    const std::optional<std::string> f = file_bytes(home_.path() / "order-state.json");
    return f.has_value() ? json_parse(*f).value_or(Json()) : Json();
  }
  test::TempDir home_{"qs-order-state"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
  test::ScopedEnv tz_{"TZ", "UTC"};
  ServerState state_ = empty_server_state();
  std::vector<std::string> lines_;
};

TEST_F(OrderState, TicketsCountPerLocalDayAndWrapAfterTheCap) {
  EXPECT_EQ(new_ticket(state_), 1u);
  EXPECT_EQ(new_ticket(state_), 2u);
  // The day is the whole number of days since the epoch in local time: 1,700,000,000 / 86,400
  // gives 19675 under the fixture's UTC.
  EXPECT_EQ(order_book(state_).tickets().day, kNow / 86'400);

  write_home("shop.json", R"({"ticket_cap":100})");
  // With the cap at 100, ticket 100 is still handed out and the one after it is 1.
  test::set_next_ticket(state_, 100);
  EXPECT_EQ(new_ticket(state_), 100u);
  EXPECT_EQ(new_ticket(state_), 1u);
  // A counter already above the cap is not pulled back first: 500 goes out as it stands, and the
  // wrap to 1 comes with the next ticket.
  test::set_next_ticket(state_, 500);  // cap lowered below the counter
  EXPECT_EQ(new_ticket(state_), 500u);
  EXPECT_EQ(new_ticket(state_), 1u);

  // A cap that is too small, too large, a string or a fraction leaves the wrap after 9,999. For
  // 1000000 the second ticket shows it: taken as written, that cap would give 10,000 next, not 1.
  for (const char* cap : {"99", "1000000", "\"500\"", "500.5"}) {
    write_home("shop.json", std::string(R"({"ticket_cap":)") + cap + "}");
    test::set_next_ticket(state_, 9'999);
    EXPECT_EQ(new_ticket(state_), 9'999u) << cap;
    EXPECT_EQ(new_ticket(state_), 1u) << cap;
  }

  // Yesterday's counter at 57: today starts at 1.
  test::set_ticket_day(state_, kNow / 86'400 - 1);
  test::set_next_ticket(state_, 57);
  // The day is compared when a ticket is drawn, so a stored day of 19674 drops the 57 and restarts
  // the count.
  EXPECT_EQ(new_ticket(state_), 1u);
}

TEST_F(OrderState, TheLocalDayFollowsTheTimeZone) {
  // 22:13 UTC is already the next day in Seoul (+9), still the same in New York (-5).
  struct Case {
    const char* tz;
    int64_t offset;
  } cases[] = {{"UTC", 0}, {"Asia/Seoul", 540}, {"America/New_York", -300}};
  for (const auto& c : cases) {
    test::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(local_utc_offset_minutes(), c.offset) << c.tz;
    // A fresh state has no ticket day yet, so the day checked below is set by this zone's first
    // ticket alone.
    ServerState s = empty_server_state();
    new_ticket(s);
    // Seoul adds 32,400 seconds and lands on day 19676. New York takes off 18,000 and stays on
    // 19675, as UTC does.
    EXPECT_EQ(order_book(s).tickets().day, (kNow + c.offset * 60) / 86'400) << c.tz;
  }
  ::tzset();
}

TEST_F(OrderState, DeskStateChangesKeepTheTicketAndSave) {
  // State names match exactly: an unknown word, a capital letter and a leading space are each
  // refused, with no trimming or case folding.
  EXPECT_EQ(set_order_state(state_, "RAddr1", "cooking").message(), "알 수 없는 상태입니다.");
  EXPECT_EQ(set_order_state(state_, "RAddr1", "Making").message(), "알 수 없는 상태입니다.");
  EXPECT_EQ(set_order_state(state_, "RAddr1", " paid").message(), "알 수 없는 상태입니다.");
  // A refused change leaves no trace: no order is added, no file is written, and the first
  // accepted order below still gets ticket 1.
  EXPECT_EQ(json_write(test::answer_json(order_states(state_))), R"({"orders":[]})");
  EXPECT_FALSE(fs::exists(home_.path() / "order-state.json"));

  EXPECT_EQ(set_order_state(state_, "RAddr1", "paid").value(), 1u);
  EXPECT_EQ(set_order_state(state_, "RAddr2", "making").value(), 2u);
  set_test_clock_ms((kNow + 60) * 1000);
  // A second change to the same order moves its state and its time, to 1700000060, but returns the
  // ticket it already had.
  EXPECT_EQ(set_order_state(state_, "RAddr1", "ready").value(), 1u);
  EXPECT_EQ(json_write(test::answer_json(order_states(state_))),
            R"({"orders":[{"address":"RAddr1","state":"ready","at":1700000060,"ticket":1},)"
            R"({"address":"RAddr2","state":"making","at":1700000000,"ticket":2}]})");
  const Json file = saved();
  // Three accepted changes drew only two tickets, so the next one is 3.
  EXPECT_EQ(file["next_ticket"], 3);
  EXPECT_EQ(file["orders"].size(), 2u);
  EXPECT_TRUE(file["orders"][0]["table"].is_null());
  // Setting "paid" at the desk fills in no payment time. An order restored without one is looked
  // up in the ledger by its "at" instead.
  EXPECT_TRUE(file["orders"][0]["paid_at"].is_null());
}

TEST_F(OrderState, DoneOrdersLeaveTheFileAfterSevenDays) {
  // 604,800 seconds is seven days. An order done exactly that long ago is kept and one second more
  // drops it, while the paid order stays although its time is 0.
  test::set_till(state_, {{"Rkept", {"done", kNow - 604'800, 1}},
                              {"Rgone", {"done", kNow - 604'801, 2}},
                              {"Rpaid", {"paid", 0, 3}}});
  capture_log();
  save_order_state(state_);
  EXPECT_TRUE(lines_.empty()) << lines_[0];
  std::vector<std::string> kept;
  // The parsed file needs a name of its own: looping straight over saved()["orders"] could leave
  // the loop reading from a destroyed temporary.
  const Json file = saved();
  for (const Json& o : file["orders"]) kept.push_back(o["address"]);
  EXPECT_EQ(kept, (std::vector<std::string>{"Rkept", "Rpaid"}));
  // Only the file is pruned; the till in memory still holds all three orders.
  EXPECT_EQ(test::till_of(state_).size(), 3u);
}

TEST_F(OrderState, SaveFailureIsLoggedAndTheOldFileStays) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  write_home("order-state.json", "old");
  // The folder loses its write permission but the old file does not, so the save fails because it
  // needs to create an entry in the folder.
  fs::permissions(home_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  capture_log();
  auto ticket = set_order_state(state_, "RAddr", "paid");
  // Permissions come back before the first ASSERT, so that an early return does not leave a folder
  // that cannot be emptied.
  fs::permissions(home_.path(), fs::perms::owner_all);
  // A failed save does not fail the desk's change: the ticket is returned and the failure shows
  // only in the log.
  ASSERT_TRUE(ticket);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("[phone] 주문 상태 저장 실패: ")) << lines_[0];
  EXPECT_EQ(file_text(home_.path() / "order-state.json"), "old");
}

// A paid order whose save met a full descriptor table: its answer is what
// it would have been, and once descriptors are free again the save lands,
// by its retry or at the quit, so a restart still knows the order paid.
TEST_F(OrderState, AFailedSaveLandsLaterAndThePaidOrderOutlivesARestart) {
  struct Case {
    const char* how;
    std::chrono::milliseconds first_retry;
    // The first case waits 20 ms, so the retry itself writes the file. The second waits an hour,
    // far beyond the test, so only the quit can write it.
    bool quit;
  } cases[] = {{"retried", std::chrono::milliseconds(20), false}, {"at the quit", std::chrono::hours(1), true}};
  set_ledger_has_order([](const std::string&, int64_t) { return true; });
  (void)rt_after(std::chrono::milliseconds(0), [] {});  // the program's timers run long before any save
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // The file left by the previous case must go, or the wait for it to appear would succeed at
    // once.
    fs::remove(home_.path() / "order-state.json");
    reset_order_state_saves_for_tests(c.first_retry);
    const ServerState before = empty_server_state();
    const std::string address = std::string("RPaid") + (c.quit ? "Quit" : "Retry");
    capture_log();
    // The result is built inside the block where opens fail but checked after it, hence the
    // optional.
    std::optional<Result<uint32_t>> ticket;
    {
      // The save's own open fails, whatever other threads open meanwhile.
      test::FailingOpens full({"order-state.json"}, true);
      ticket.emplace(set_order_state(before, address, "paid"));
      // Makes sure the save really met a failing open; without that the rest would prove nothing
      // about retries.
      ASSERT_GT(full.failed(), 0);
    }
    // Capture ends before lines_ is read, so a later failed try adds nothing to it meanwhile.
    set_log_capture(nullptr, nullptr);
    ASSERT_TRUE(*ticket);
    EXPECT_EQ(ticket->value(), 1u);
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_[0], "[phone] 주문 상태 저장 실패: " + os_error_text(EMFILE)) << lines_[0];
    lines_.clear();
    if (c.quit) {
      // The file is still absent just before the quit, which shows that the quit is what writes
      // it.
      EXPECT_FALSE(fs::exists(home_.path() / "order-state.json"));
      orders_subsystem().exit();
    }
    EXPECT_TRUE(
        test::eventually([&] { return fs::exists(home_.path() / "order-state.json"); }, std::chrono::seconds(10)));

    // A second empty state plays the restarted program: all it knows of the order comes from the
    // file.
    const ServerState restarted = empty_server_state();
    load_order_state(restarted);
    EXPECT_EQ(
        json_write(order_state_progress(restarted, address)),
        R"({"state":"paid","at":)" + std::to_string(kNow) + R"(,"ticket":1,"passes":null,"booking":null,"ship":null})");
  }
  // Nothing owed: the quit writes nothing, so a run whose till was never
  // read leaves the saved one alone.
  fs::remove(home_.path() / "order-state.json");
  orders_subsystem().exit();
  EXPECT_FALSE(fs::exists(home_.path() / "order-state.json"));
}

// A till file that is there but cannot be opened at start is neither empty
// nor damaged: it stays where it is, no save (nor the quit's) replaces it
// with a till that lacks its orders, and once it opens its orders come back
// and are saved with those taken meanwhile.
TEST_F(OrderState, ATillFileThatCannotBeOpenedIsReadAgainAndNeverReplacedMeanwhile) {
  reset_order_state_saves_for_tests(std::chrono::milliseconds(20));
  set_ledger_has_order([](const std::string&, int64_t) { return true; });
  const std::string kept = R"({"version":1,"saved_at":1,"next_ticket":8,"ticket_day":1,"orders":[
    {"address":"RKept","state":"paid","at":100,"ticket":7}]})";
  write_home("order-state.json", kept);
  // Reads the file through a plain ifstream because it is called while FailingOpens is in force
  // and must still see the bytes.
  const auto on_disk = [&] {
    std::ifstream in(home_.path() / "order-state.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  capture_log();
  {
    test::FailingOpens full({"order-state.json"});
    load_order_state(state_);
    EXPECT_TRUE(test::till_of(state_).empty());
    ASSERT_TRUE(set_order_state(state_, "RNew", "making"));
    // The quit comes while a save is owed and the file is still unread, the moment when writing
    // would lose RKept.
    orders_subsystem().exit();
    EXPECT_EQ(on_disk(), kept);
    EXPECT_GT(full.failed(), 0);
  }
  set_log_capture(nullptr, nullptr);
  ASSERT_FALSE(lines_.empty());
  EXPECT_TRUE(lines_[0].starts_with("[phone] 주문 상태 파일을 읽지 못해")) << lines_[0];
  EXPECT_NE(lines_[0].find(os_error_text(EMFILE)), std::string::npos) << lines_[0];
  // Two orders on disk mean that the reread has merged RKept with RNew and that the merged till
  // has been saved.
  EXPECT_TRUE(test::eventually([&] { return saved()["orders"].size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(test::till_of(state_).at("RKept").ticket, 7u);
  EXPECT_TRUE(test::till_of(state_).contains("RNew"));
  // Damaged files are kept under a name containing "corrupt"; a failed open must not produce one.
  size_t aside = 0;
  for (const auto& e : fs::directory_iterator(home_.path()))
    aside += e.path().filename().string().find("corrupt") != std::string::npos ? 1 : 0;
  EXPECT_EQ(aside, 0u);
}

TEST_F(OrderState, LoadRestoresGroupsAndMarksUnledgeredPaidOrders) {
  write_home("order-state.json", R"({"version":1,"saved_at":1,"next_ticket":57,"ticket_day":19000,"orders":[
    {"address":"RPaidInLedger","state":"paid","at":100,"ticket":4,"paid_at":150,"fee":0.1},
    {"address":"RPaidUnknown","state":"making","at":100,"ticket":5},
    {"address":"RWaiting","state":"waiting","at":100,"ticket":0,"table":"7","expect":1.5,"until":200},
    {"address":"RCancelled","state":"cancelled","at":100,"ticket":6}]})");
  std::vector<std::pair<std::string, int64_t>> asked;
  set_ledger_has_order([&](const std::string& a, int64_t t) {
    asked.emplace_back(a, t);
    return a == "RPaidInLedger";
  });
  capture_log();
  load_order_state(state_);
  // The ledger is asked with paid_at where there is one, 150, and otherwise with "at", 100. The
  // waiting and the cancelled order are not asked about.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int64_t>>{{"RPaidInLedger", 150}, {"RPaidUnknown", 100}}));
  // The log shortens the address to its first eight characters and an ellipsis.
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "[phone] 주문 RPaidUnk… 를 making 로 복원했지만 장부에서 못 찾아 unverified 로 남깁니다"}));
  const auto progress = test::till_of(state_);
  // The cancelled order is dropped on load. The one the ledger does not know is kept with its
  // ticket and only marked.
  EXPECT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress.count("RCancelled"), 0u);
  EXPECT_EQ(progress.at("RPaidUnknown").ticket, 5u);
  EXPECT_EQ(test::unverified_of(state_), (std::set<std::string>{"RPaidUnknown"}));
  EXPECT_EQ(test::side_of(state_, &Order::table).at("RWaiting"), "7");
  EXPECT_EQ(test::side_of(state_, &Order::expect).at("RWaiting"), test::rvn(1.5));
  EXPECT_EQ(test::side_of(state_, &Order::until).at("RWaiting"), 200);
  EXPECT_EQ(test::side_of(state_, &Order::fee).at("RPaidInLedger"), test::rvn(0.1));
  EXPECT_EQ(test::side_of(state_, &Order::paid_at).at("RPaidInLedger"), 150);
  EXPECT_EQ(order_book(state_).tickets().next, 57u);
  // The counter and its day are restored as saved, even though the clock is at day 19675; the
  // restart at 1 waits for the next ticket.
  EXPECT_EQ(order_book(state_).tickets().day, 19000);
}

// A paid order restored while the ledger cannot be read is unverified only
// until the ledger answers: it is asked again, and then reads as it says.
TEST_F(OrderState, APaidOrderRestoredWhileTheLedgerCannotBeReadIsAskedAgain) {
  reset_owed_books_for_tests(RetryWaits{.first = std::chrono::milliseconds(20)});
  write_home("order-state.json", R"({"version":1,"saved_at":1,"next_ticket":2,"ticket_day":1,"orders":[
    {"address":"RPaid","state":"paid","at":100,"ticket":1}]})");
  // The hook holds its own share of the counter, so a retry that runs late still finds it, and the
  // counter is atomic because retries may come from another thread.
  auto asked = std::make_shared<std::atomic<int>>(0);
  set_ledger_has_order([asked](const std::string&, int64_t) -> Result<bool> {
    // The load's ask and the start's second one fail; the retry's lands.
    if (++*asked <= 2) return fail("장부를 읽지 못했습니다: " + os_error_text(EMFILE));
    return true;
  });
  capture_log();
  load_order_state(state_);
  set_log_capture(nullptr, nullptr);
  EXPECT_EQ(test::unverified_of(state_), (std::set<std::string>{"RPaid"}));
  ASSERT_FALSE(lines_.empty());
  EXPECT_NE(lines_[0].find("장부를 읽지 못해"), std::string::npos) << lines_[0];
  EXPECT_TRUE(test::eventually([&] { return test::unverified_of(state_).empty(); }, std::chrono::seconds(10)));
  // The first 16 characters end just after the state, so the check ignores the fields that follow.
  EXPECT_EQ(json_write(order_state_progress(state_, "RPaid")).substr(0, 16), R"({"state":"paid",)");
}

TEST_F(OrderState, WithoutTheLedgerPaidOrdersAreUnverified) {
  write_home("order-state.json", R"({"version":1,"saved_at":1,"next_ticket":2,"ticket_day":1,"orders":[
    {"address":"RPaid","state":"paid","at":100,"ticket":1}]})");
  // The fixture set no ledger hook, and having no ledger counts as not confirmed rather than as
  // confirmed.
  load_order_state(state_);
  EXPECT_EQ(test::unverified_of(state_), (std::set<std::string>{"RPaid"}));
}

TEST_F(OrderState, DamagedFileIsMovedAsideAndTheTillStartsEmpty) {
  // This is valid JSON, but its order has no "ticket", a field the other till files here carry.
  // Damage therefore covers content as well as syntax.
  const std::string damaged =
      R"({"version":1,"saved_at":1,"next_ticket":2,"ticket_day":1,"orders":[{"address":"R","state":"paid","at":1}]})";
  write_home("order-state.json", damaged);
  capture_log();
  load_order_state(state_);
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back(), "[phone] 주문 상태 파일이 손상되어 별도 보존하고 빈 상태로 시작합니다");
  EXPECT_TRUE(test::till_of(state_).empty());
  // Nothing is salvaged from a damaged file: its next_ticket of 2 is ignored and the count starts
  // at 1.
  EXPECT_EQ(order_book(state_).tickets().next, 1u);
  EXPECT_FALSE(fs::exists(home_.path() / "order-state.json"));
  // The copy set aside keeps its bytes unchanged, and its name ends in the clock's seconds, here
  // 1700000000.
  EXPECT_EQ(file_text(home_.path() / ("order-state.json.corrupt-" + std::to_string(kNow))), damaged);

  // Missing: nothing said, nothing restored.
  lines_.clear();
  load_order_state(state_);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(OrderState, SavedStateComesBack) {
  test::set_till(state_, {{"RA", {"ready", kNow, 9}}, {"RB", {"waiting", kNow, 0}}});
  test::put_side(state_, "RA", &Order::table, "3");
  test::put_side(state_, "RA", &Order::fee, test::rvn(0.25));
  test::set_next_ticket(state_, 10);
  test::set_ticket_day(state_, kNow / 86'400);
  save_order_state(state_);
  ServerState again = empty_server_state();
  // The ledger must confirm the orders here, or RA would come back marked unverified and the last
  // check would fail.
  set_ledger_has_order([](const std::string&, int64_t) { return true; });
  load_order_state(again);
  EXPECT_EQ(json_write(test::answer_json(order_states(again))), json_write(test::answer_json(order_states(state_))));
  // The order listing carries neither the table nor the fee, so these are compared on their own.
  EXPECT_EQ(test::side_of(again, &Order::table), test::side_of(state_, &Order::table));
  EXPECT_EQ(test::side_of(again, &Order::fee), test::side_of(state_, &Order::fee));
  EXPECT_EQ(order_book(again).tickets().next, 10u);
  EXPECT_TRUE(test::unverified_of(again).empty());
}

// The till file's three outcomes at start: its orders come back and are
// saved with the new; missing, the till starts empty and saves; one that
// cannot be read starts the till empty but no save replaces it.
TEST_F(OrderState, TheTillFileAtStartAnswersEachOutcome) {
  reset_order_state_saves_for_tests(std::chrono::hours(1));
  set_ledger_has_order([](const std::string&, int64_t) { return true; });
  const std::string kept = R"({"version":1,"saved_at":1,"next_ticket":8,"ticket_day":1,"orders":[
    {"address":"RKept","state":"paid","at":100,"ticket":7}]})";
  struct Case {
    test::ReadOutcome outcome;
    // The addresses expected back after the load, joined into one string, and what the file should
    // hold once RNew is taken.
    std::string restored, saved;
  } cases[] = {{test::ReadOutcome::read, "RKept", "2 saved"},
               {test::ReadOutcome::missing, "", "1 saved"},
               {test::ReadOutcome::folder_in_place, "", "left"},
               {test::ReadOutcome::open_fails, "", "left"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::read_outcome_name(c.outcome)));
    // A file whose opens fail is read again soon, and still not replaced.
    reset_order_state_saves_for_tests(c.outcome == test::ReadOutcome::open_fails ? std::chrono::milliseconds(10)
                                                                                 : std::chrono::hours(1));
    // remove_all also clears a folder standing under that name, which a plain remove would refuse
    // if it were not empty.
    fs::remove_all(home_.path() / "order-state.json");
    write_home("order-state.json", kept);
    const ServerState till = empty_server_state();
    // Every case starts from the same good file; this then puts the case's outcome in its place
    // before the load.
    test::RecordRead read(home_.path() / "order-state.json", c.outcome);
    load_order_state(till);
    std::string restored;
    for (const auto& [address, p] : test::till_of(till)) restored += address;
    EXPECT_EQ(restored, c.restored);
    ASSERT_TRUE(set_order_state(till, "RNew", "making"));
    if (test::unreadable(c.outcome)) {
      if (c.outcome == test::ReadOutcome::open_fails) {
        // Waiting for a third failed open lets rereads happen before the file is checked, so the
        // check covers them as well as the load.
        EXPECT_TRUE(test::eventually([&] { return read.failed_opens() >= 3; }, std::chrono::seconds(10)))
            << "the till file was not read again";
      }
      EXPECT_TRUE(read.left_as_it_was()) << "a till file that could not be read was replaced";
      EXPECT_TRUE(test::till_of(till).count("RKept") == 0);
      // Returns to the hour's wait so that the 10 ms rereads of this till do not run on into the
      // next case.
      reset_order_state_saves_for_tests(std::chrono::hours(1));
      continue;
    }
    // The save is finished when set_order_state returns, so no wait is needed: RKept and RNew give
    // "2 saved", and RNew alone gives "1 saved".
    EXPECT_EQ(std::to_string(saved()["orders"].size()) + " saved", c.saved);
  }
  reset_order_state_saves_for_tests(std::chrono::seconds(1));
}

}  // namespace
}  // namespace qs::orders
