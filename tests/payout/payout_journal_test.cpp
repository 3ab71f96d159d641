#include "payout/payout_journal.h"
#include "payout/payout_settle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/record_file.h"
#include "base/text.h"
#include "support/app_test_env.h"
#include "support/failing_opens.h"
#include "support/temp_dir.h"

namespace qs::payout {
namespace {

const std::string kTxA(64, 'a');
const std::string kTxB = std::string(63, 'b') + "C";

std::string read_all(const fs::path& p) {
  return read_file(p, kSettingsMost)
      .match([](std::string bytes) { return bytes; }, [] { return std::string("<missing>"); },
             [](std::string) { return std::string("<unreadable>"); });
}

// The refusal of a begin that found another payout of the kind pending.
bool names_a_pending_payout(const std::string& refusal) {
  return refusal.starts_with(std::string(kUnconfirmedPayoutText) + " (미확인 지급: ");
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class Journal : public ::testing::Test {
 protected:
  qs::test::TempDir home_{"qs-payout"};
  fs::path dir_ = home_.path() / "payouts";

  // Begins and answers "fresh", "paid <txid>" or the refusal text.
  std::string begin(std::string_view id, std::string_view body, std::string_view kind = "send") {
    auto b = payout_journal_begin(dir_, kind, id, body);
    if (!b) return b.message();
    if (b->already_paid()) return "paid " + b->paid_txid;
    fresh_.push_back(std::move(*b->fresh));
    return "fresh";
  }
  // A payout sent and recorded, awaiting its acknowledgement.
  void paid(std::string_view id, std::string_view body, const std::string& txid = kTxA) {
    ASSERT_EQ(begin(id, body), "fresh");
    ASSERT_TRUE(payout_write_done(fresh_.back(), txid).ok());
  }
  std::string marker() { return read_all(dir_ / "send.pending"); }
  std::vector<PayoutGuard> fresh_;
};

TEST_F(Journal, IdsOutsideTheRuleAreRefusedBeforeAnythingIsTouched) {
  const std::string longest(128, 'x');
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {{longest, true}, {"A-z-09", true},       {longest + "x", false}, {"", false},
               {"a.b", false},  {"a_b", false},         {"a/b", false},         {"a b", false},
               {"\xc3\xa9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(payout_name_valid(c.id), c.ok);
    if (c.ok) continue;
    EXPECT_EQ(begin(c.id, "b"), kBadPayoutIdText);
    EXPECT_FALSE(fs::exists(dir_)) << "begin touched the disk";
    EXPECT_EQ(payout_journal_ack(dir_, "send", c.id).message(), kPayoutIdErrorText);
    EXPECT_EQ(payout_done_lookup(dir_, "send", c.id, "b").message(), kPayoutIdErrorText);
    // The kind obeys the same rule.
    EXPECT_EQ(begin("ok", "b", c.id), kBadPayoutIdText);
  }
}

// The files a payout leaves, from begin through its acknowledgement.
TEST_F(Journal, FilesFollowOnePayoutThroughItsLife) {
  ASSERT_EQ(begin("r7", "BODY"), "fresh");
  EXPECT_EQ(marker(), "r7\nBODY");
  EXPECT_EQ(payout_done_lookup(dir_, "send", "r7", "BODY")->has_value(), false);
  ASSERT_TRUE(payout_write_done(fresh_.back(), kTxB).ok());
  EXPECT_EQ(read_all(dir_ / "send-r7.done"), kTxB + "\nBODY");
  EXPECT_EQ(marker(), "r7\nBODY") << "only the acknowledgement frees the kind";
  EXPECT_TRUE(names_a_pending_payout(begin("r8", "other")));
  // A repeat answers the stored txid (case kept), even while unacknowledged.
  EXPECT_EQ(begin("r7", "BODY"), "paid " + kTxB);
  EXPECT_EQ(begin("r7", "BODX"), kOtherContentText);
  EXPECT_EQ(**payout_done_lookup(dir_, "send", "r7", "BODY"), kTxB);
  EXPECT_EQ(payout_done_lookup(dir_, "send", "r7", "BODX").message(), kOtherContentLookupText);

  ASSERT_TRUE(payout_journal_ack(dir_, "send", "r7").ok());
  EXPECT_EQ(marker(), "<missing>");
  EXPECT_TRUE(payout_journal_ack(dir_, "send", "r7").ok()) << "acknowledging twice is harmless";
  EXPECT_EQ(begin("r7", "BODY"), "paid " + kTxB);
  EXPECT_EQ(marker(), "<missing>") << "a repeat creates no marker";
  EXPECT_EQ(begin("r8", "other"), "fresh");
  // Kinds never block each other.
  EXPECT_EQ(begin("r9", "x", "devfee"), "fresh");
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"send.guard", "send.pending", "send-r7.done", "devfee.guard",
                                                    "devfee.pending"}));
}

TEST_F(Journal, MalformedDoneRecordsCountAsOtherContent) {
  fs::create_directories(dir_);
  const std::string other(kOtherContentText);
  struct Case {
    std::string record;
    std::string answer;
  } cases[] = {
      {std::string(63, 'a') + "\nB", other},  // txid line of 63
      {std::string(64, 'g') + "\nB", other},  // not hex
      {kTxA + "B", other},                     // no line feed
      {kTxA + "\nB\n", other},                 // trailing byte
      {std::string(64, 'F') + "\nB", "paid " + std::string(64, 'F')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_TRUE(write_record_file(dir_ / "send-x.done", c.record).ok());
    EXPECT_EQ(begin("x", "B"), c.answer);
    EXPECT_EQ(marker(), "<missing>");
  }
}

TEST_F(Journal, EmptyBodyAndRefusedTxids) {
  ASSERT_EQ(begin("e", ""), "fresh");
  EXPECT_EQ(marker(), "e\n");
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
    EXPECT_EQ(payout_write_done(fresh_.back(), bad).message(), kUnconfirmedPayoutText);
    EXPECT_EQ(payout_journal_finish(PayoutGuard(fresh_.back()), bad).message(), kUnconfirmedPayoutText);
  }
  EXPECT_FALSE(fs::exists(dir_ / "send-e.done"));
  EXPECT_EQ(marker(), "e\n");
  ASSERT_TRUE(payout_journal_finish(PayoutGuard(fresh_.back()), kTxA).ok());
  EXPECT_EQ(read_all(dir_ / "send-e.done").size(), 65u);
  EXPECT_EQ(marker(), "<missing>") << "finish settles the payout at once";
}

TEST_F(Journal, AcknowledgementNeedsTheMatchingDoneRecord) {
  ASSERT_EQ(begin("a", "B"), "fresh");
  // No done record: refused, the marker stays.
  EXPECT_EQ(payout_journal_ack(dir_, "send", "a").message(), kUnconfirmedPayoutText);
  EXPECT_EQ(marker(), "a\nB");
  // A done record of another id does not settle this marker.
  ASSERT_TRUE(write_record_file(dir_ / "send-z.done", kTxA + "\nB").ok());
  EXPECT_EQ(payout_journal_ack(dir_, "send", "z").message(), kUnconfirmedPayoutText);
  EXPECT_EQ(marker(), "a\nB");
  // Abort frees the kind when nothing was sent.
  ASSERT_TRUE(payout_journal_abort(PayoutGuard(fresh_.back())).ok());
  EXPECT_EQ(begin("b", "B"), "fresh");
}

TEST_F(Journal, RecordWriterNamesItsTemporaryAndLeavesNoneBehind) {
  EXPECT_EQ(record_temp_name("state.json", 12, 345), "state.tmp-12-345");
  EXPECT_EQ(record_temp_name("send-r7.done", 1, 2), "send-r7.tmp-1-2");
  EXPECT_EQ(record_temp_name("plain", 1, 2), "plain.tmp-1-2");
  EXPECT_EQ(record_temp_name(".hidden", 1, 2), ".hidden.tmp-1-2");

  const fs::path target = home_.path() / "deep" / "er" / "state.json";
  ASSERT_TRUE(write_record_file(target, "one").ok()) << "missing folders are made";
  ASSERT_TRUE(write_record_file(target, "two").ok());
  EXPECT_EQ(read_all(target), "two");
  EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"state.json"});

  EXPECT_EQ(write_record_file("", "x").message(), kSavePathText);
  EXPECT_EQ(write_record_file("/", "x").message(), kSavePathText);
  // A folder in the target's place cannot be replaced: the temporary goes.
  fs::create_directories(home_.path() / "dir" / "busy.json" / "inside");
  EXPECT_EQ(write_record_file(home_.path() / "dir" / "busy.json", "x").message(), kRecordReplaceText);
  EXPECT_EQ(names_in(home_.path() / "dir"), std::set<std::string>{"busy.json"});
  // A file where the folder should be.
  std::ofstream(home_.path() / "file") << "x";
  EXPECT_EQ(write_record_file(home_.path() / "file" / "a.json", "x").message(), kSaveFolderText);
}

// Many threads begin payouts of one kind at once, round after round: in
// each round exactly one may send.
TEST_F(Journal, RacingThreadsAdmitOnePayout) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> fresh{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        auto b = payout_journal_begin(dir_, "send", "r" + std::to_string(round) + "-" + std::to_string(t), "B");
        if (b && !b->already_paid()) ++fresh;
        else if (b) ADD_FAILURE() << "paid without a done record";
        else
          EXPECT_TRUE(b.message().starts_with(kUnconfirmedPayoutText)) << b.message();
      });
    }
    go = true;
    for (auto& th : threads) th.join();
    ASSERT_EQ(fresh.load(), 1) << "round " << round;
    fs::remove(dir_ / "send.pending");
  }
}

// A child process that runs `work` and exits with its code.
template <class Work>
pid_t run_child(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Journal, RacingProcessesAdmitOnePayout) {
  fs::create_directories(dir_);
  int fd[2];
  ASSERT_EQ(::pipe(fd), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < 6; ++c) {
    children.push_back(run_child([&, c] {
      char go;
      if (::read(fd[0], &go, 1) != 1) return 9;
      auto b = payout_journal_begin(dir_, "send", "p" + std::to_string(c), "B");
      return b && !b->already_paid() ? 0 : 1;
    }));
  }
  ::close(fd[0]);
  // Let them all go at once.
  ASSERT_EQ(::write(fd[1], "gggggg", 6), 6);
  ::close(fd[1]);
  int fresh = 0;
  for (pid_t pid : children) fresh += exit_code(pid) == 0;
  EXPECT_EQ(fresh, 1);
}

TEST_F(Journal, GuardOfADeadHolderIsTakenOverAndALiveOneRefuses) {
  fs::create_directories(dir_);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = run_child([&] {
    auto guard = payout_guard_acquire(dir_, "send");
    char ok = guard ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
    return 0;
  });
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(begin("a", "B"), kUnconfirmedPayoutText);
  EXPECT_EQ(payout_journal_ack(dir_, "send", "a").message(), kUnconfirmedPayoutText);
  EXPECT_FALSE(fs::exists(dir_ / "send.pending"));
  ::kill(holder, SIGKILL);
  exit_code(holder);
  EXPECT_TRUE(fs::exists(dir_ / "send.guard")) << "the dead holder's guard file is still there";
  EXPECT_EQ(begin("a", "B"), "fresh");
  // Within this process too, a held guard refuses.
  auto held = payout_guard_acquire(dir_, "devfee");
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(payout_guard_acquire(dir_, "devfee").message(), kUnconfirmedPayoutText);
  ::close(ready[0]);
  ::close(ready[1]);
}

// Every refusal while a payout of the kind is unsettled, whichever step
// gives it, is of its own kind, which the pages answer with the way to
// settle it; the journal's other failures are not.
TEST_F(Journal, UnsettledRefusalsAreOfTheirOwnKind) {
  ASSERT_EQ(begin("a", "B"), "fresh");
  auto held = payout_guard_acquire(dir_, "devfee");
  ASSERT_TRUE(held.ok());
  const std::pair<const char*, Error> refusals[] = {
      {"another begin", payout_journal_begin(dir_, "send", "b", "B").error()},
      {"the same begin", payout_journal_begin(dir_, "send", "a", "B").error()},
      {"ack without done record", payout_journal_ack(dir_, "send", "a").error()},
      {"no txid", payout_write_done(fresh_.back(), "").error()},
      {"guard held", payout_guard_acquire(dir_, "devfee").error()},
  };
  for (const auto& [step, e] : refusals) {
    EXPECT_EQ(e.kind, ErrorKind::PayoutUnconfirmed) << step;
    EXPECT_TRUE(e.message.starts_with(kUnconfirmedPayoutText)) << step << ": " << e.message;
  }
  EXPECT_EQ(error_kind_name(ErrorKind::PayoutUnconfirmed), "PayoutUnconfirmed");
  EXPECT_EQ(payout_journal_begin(dir_, "send", "bad id", "B").error_kind(), ErrorKind::Failed);
  EXPECT_EQ(payout_journal_ack(dir_, "send", "bad id").error_kind(), ErrorKind::BadInput);
  ASSERT_TRUE(payout_write_done(fresh_.back(), kTxA).ok());
  EXPECT_EQ(payout_journal_begin(dir_, "send", "a", "other body").error_kind(), ErrorKind::Failed);
}

// A process killed after its marker and before its done record leaves the
// kind blocked: no journal step settles it.
TEST_F(Journal, KillBetweenMarkerAndDoneRecordBlocksTheKind) {
  const pid_t payer = run_child([&] {
    auto b = payout_journal_begin(dir_, "send", "k1", "B");
    if (!b || b->already_paid()) return 1;
    ::raise(SIGKILL);  // before it could record anything
    return 0;
  });
  EXPECT_EQ(exit_code(payer), -1);
  EXPECT_EQ(marker(), "k1\nB");
  EXPECT_TRUE(names_a_pending_payout(begin("k1", "B")));
  EXPECT_TRUE(names_a_pending_payout(begin("k2", "B")));
  EXPECT_EQ(payout_journal_ack(dir_, "send", "k1").message(), kUnconfirmedPayoutText);
  EXPECT_EQ(marker(), "k1\nB");
}

// What a pending marker says, for the bodies the program writes, and the
// refusal that names it.
TEST_F(Journal, PendingMarkerIsReadAndNamed) {
  struct Case {
    std::string kind, body, asset, address;
    std::optional<double> amount;
    std::string named;
  } cases[] = {
      {"send", R"(["rvn","RA\n",1.5,null])", "", "RA\n", 1.5, "보내기 · RA · 1.5 RVN · "},
      {"send", R"(["asset","GEM",2.0,"RB"])", "GEM", "RB", 2.0, "보내기 · RB · 2.0 GEM · "},
      {"devfee", R"({"owed":0.25,"address":"RC"})", "", "RC", 0.25, "개발비 · RC · 0.25 RVN · "},
      {"refund", R"(["rvn","RD",3,"환불: x"])", "", "RD", 3.0, "환불 · RD · 3.0 RVN · "},
      // a floating product as earlier refunds wrote it: the satoshi it paid
      {"refund", R"(["rvn","RE",0.30000000000000004,"환불: y"])", "", "RE", 0.3, "환불 · RE · 0.3 RVN · "},
      {"send", R"(["rvn","RF",1e300,null])", "", "RF", std::nullopt, "보내기 · RF · "},
      {"wallet-link", "not json", "", "", std::nullopt, "연결된 폰 보내기 · "},
      // Every kind by its Korean label, those of the features above too.
      {"sale", R"(["RO","tx",1,1.5,"GEM",3,"RB"])", "GEM", "RB", 3.0, "판매 발송 · RB · 3.0 GEM · "},
      {"staff-refund", R"(["rvn","RG",1,"환불: z"])", "", "RG", 1.0, "직원 환불 · RG · 1.0 RVN · "},
      {"sweep", R"(["rvn","RH",2,"매출 이동"])", "", "RH", 2.0, "매출 이동 · RH · 2.0 RVN · "},
      {"delivery", R"(["asset","GEM",1,"RI"])", "GEM", "RI", 1.0, "자동 발송 · RI · 1.0 GEM · "},
      {"owner-token", R"(["asset","GEM!",1,"RJ"])", "GEM!", "RJ", 1.0, "소유권 토큰 이동 · RJ · 1.0 GEM! · "},
      {"order", R"(["many",[["RS",0.99]]])", "", "RS", 0.99, "가게 결제 · RS · 0.99 RVN · "},
      {"mint", R"(["mint","issue","GEM",5,"RK"])", "GEM", "RK", 5.0, "발행 · RK · 5.0 GEM · "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(begin("p1", c.body, c.kind), "fresh");
    auto read = payout_pending(dir_, c.kind);
    ASSERT_TRUE(read.ok() && read->has_value());
    const PendingPayout& p = **read;
    EXPECT_EQ(p.id, "p1");
    EXPECT_EQ(p.body, c.body);
    EXPECT_EQ(p.asset, c.asset);
    EXPECT_EQ(p.address, c.address);
    EXPECT_EQ(p.amount, c.amount ? amount_from_rvn(*c.amount) : std::nullopt);
    EXPECT_LE(std::abs(p.since - static_cast<std::int64_t>(::time(nullptr))), 5);
    const std::string refusal = begin("p2", "x", c.kind);
    EXPECT_TRUE(refusal.starts_with(std::string(kUnconfirmedPayoutText) + " (미확인 지급: " + c.named)) << refusal;
    EXPECT_EQ(refusal, pending_payout_text(p));
    EXPECT_TRUE(refusal.ends_with(")"));
    fs::remove(dir_ / (c.kind + ".pending"));
    EXPECT_FALSE(payout_pending(dir_, c.kind)->has_value());
  }
}

// Every output a body pays, as the settle step compares them with a
// transaction's; a body with any part missing pays nothing it can look for.
TEST_F(Journal, BodiesNameEveryOutputTheyPay) {
  const auto sats = [](std::int64_t s) { return Amount::from_sats(s); };
  struct Case {
    std::string kind, body;
    std::vector<PayoutOutput> outputs;
    std::string change;
    // The payout id where the call keeps a wallet comment
    // (sendtoaddress, sendmany); none for sendfromaddress and transfers.
    std::string comment;
  } cases[] = {
      {"send", R"(["rvn"," RA ",1.5,null])", {{"RA", "", sats(150000000)}}, "", "o1"},
      {"send", R"(["rvn","RA",0.5,"c","RF"])", {{"RA", "", sats(50000000)}}, "RF", ""},
      {"send", R"(["asset","GEM",2,"RB"])", {{"RB", "GEM", sats(200000000)}}, "", ""},
      {"order",
       R"(["many",[["RS",0.99],["RD",0.01]]])",
       {{"RD", "", sats(1000000)}, {"RS", "", sats(99000000)}},
       "",
       "o1"},
      {"order", R"(["many",[["RS",0.99],["RD"]]])", {}, "", "o1"},
      {"sale", R"(["RO","tx",1,1.5,"GEM",3,"RB"])", {{"RB", "GEM", sats(300000000)}}, "", ""},
      // A linked phone's payment is a signed transaction, found by its txid
      // alone (the wallet lists its change as sent too).
      {"wallet-link", "link|L|RP|12000000|fp", {}, "", ""},
      {"devfee", R"({"owed":0.25,"address":"RC"})", {{"RC", "", sats(25000000)}}, "", "o1"},
      {"send", R"(["rvn","",1.0,null])", {}, "", "o1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(begin("o1", c.body, c.kind), "fresh");
    auto read = payout_pending(dir_, c.kind);
    ASSERT_TRUE(read.ok() && read->has_value());
    EXPECT_EQ((*read)->outputs, c.outputs);
    EXPECT_EQ((*read)->change_address, c.change);
    EXPECT_EQ((*read)->wallet_comment, c.comment);
    fs::remove(dir_ / (c.kind + ".pending"));
  }
}

// A signed transaction's marker holds its txid, known before it went: the
// settle asks for that and compares no outputs; its acknowledgement and
// its done record are those of any payout.
TEST_F(Journal, ASignedTransactionsMarkerHoldsItsTxid) {
  const std::string body = "link|L|RP|12000000|fp";
  EXPECT_EQ(payout_journal_begin(dir_, "wallet-link", "s1", body, {}, "not a txid").message(), kBadPayoutIdText);
  auto begun = payout_journal_begin(dir_, "wallet-link", "s1", body, {}, kTxA);
  ASSERT_TRUE(begun && !begun->already_paid());
  EXPECT_EQ(read_all(dir_ / "wallet-link.pending"), "s1 " + kTxA + "\n" + body);
  auto read = payout_pending(dir_, "wallet-link");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->id, "s1");
  EXPECT_EQ((*read)->signed_txid, kTxA);
  EXPECT_EQ((*read)->body, body);
  EXPECT_EQ((*read)->address, "RP");
  EXPECT_EQ((*read)->amount, Amount::from_sats(12'000'000));
  EXPECT_TRUE((*read)->outputs.empty());
  ASSERT_TRUE(payout_write_done(*begun->fresh, kTxA).ok());
  ASSERT_TRUE(payout_journal_ack(dir_, "wallet-link", "s1").ok());
  EXPECT_EQ(read_all(dir_ / "wallet-link.pending"), "<missing>");
  auto again = payout_journal_begin(dir_, "wallet-link", "s1", body, {}, kTxA);
  ASSERT_TRUE(again && again->already_paid());
  EXPECT_EQ(again->paid_txid, kTxA);
}

// A payout recorded and never acknowledged is settled as paid from its own
// done record, without asking the node.
TEST_F(Journal, RecordedPayoutSettlesFromItsDoneRecord) {
  paid("r1", R"(["rvn","RA",1.0,null])", kTxB);
  auto settled = payout_settle_pending(dir_, "send");
  ASSERT_TRUE(settled.ok()) << settled.message();
  EXPECT_EQ(settled->outcome, PayoutSettled::Outcome::paid);
  EXPECT_EQ(settled->txid, kTxB);
  EXPECT_EQ(settled->pending->id, "r1");
  EXPECT_EQ(marker(), "<missing>");
  settled = payout_settle_pending(dir_, "send");
  EXPECT_EQ(settled->outcome, PayoutSettled::Outcome::none);
  EXPECT_EQ(begin("r2", "B"), "fresh");
}

using JournalLanes = Journal;

// A scope is a lane of its kind of its own: a payout pending in one stops
// only its lane, the empty scope is the kind's own lane, and a scope that
// could not name a file is refused before anything is touched.
TEST_F(JournalLanes, EachScopeHoldsOnePayoutOfItsOwn) {
  const std::string body = R"(["mint","issue","GEM",1.0,""])";
  auto begin_in = [&](std::string_view scope, std::string_view id) {
    auto b = payout_journal_begin(dir_, "mint", id, body, scope);
    if (!b) return b.message();
    if (b->already_paid()) return "paid " + b->paid_txid;
    fresh_.push_back(std::move(*b->fresh));
    return std::string("fresh");
  };
  EXPECT_EQ(begin_in("GEM", "m-1"), "fresh");
  EXPECT_TRUE(names_a_pending_payout(begin_in("GEM", "m-2"))) << begin_in("GEM", "m-2");
  EXPECT_EQ(begin_in("$GEM#T/1!", "m-3"), "fresh");
  EXPECT_EQ(begin_in("", "m-4"), "fresh");
  EXPECT_EQ(read_all(dir_ / ("mint." + hex_encode("GEM") + ".pending")), "m-1\n" + body);
  EXPECT_EQ(read_all(dir_ / "mint.pending"), "m-4\n" + body);
  auto pending = payout_pending(dir_, "mint", "$GEM#T/1!");
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->scope, "$GEM#T/1!");
  EXPECT_EQ((*pending)->asset, "GEM");
  EXPECT_EQ((*pending)->amount, Amount::from_sats(Amount::kPerRvn));
  // Finished in its lane, the id is answered again; the other lanes wait.
  ASSERT_TRUE(payout_journal_finish(std::move(fresh_[0]), kTxA));
  EXPECT_EQ(begin_in("GEM", "m-1"), "paid " + kTxA);
  EXPECT_EQ(begin_in("GEM", "m-5"), "fresh");
  EXPECT_TRUE(names_a_pending_payout(begin_in("", "m-6")));

  const std::set<std::string> before = names_in(dir_);
  for (const std::string& bad : {std::string(" GEM"), std::string("GEM\n"), std::string(kPayoutScopeMax + 1, 'A')}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(begin_in(bad, "m-7"), kBadPayoutIdText);
    EXPECT_EQ(payout_journal_ack(dir_, "mint", "m-1", bad).error_kind(), ErrorKind::BadInput);
    EXPECT_FALSE(payout_settle_pending(dir_, "mint", {}, bad));
  }
  EXPECT_EQ(names_in(dir_), before);
}

// A kind whose payouts the wallet's sends do not show is settled by its
// matcher's candidates, less those a done record of any payout holds: one
// left is it, two leave it waiting.
TEST_F(JournalLanes, AMatchersCandidatesHeldByARecordAreNotIt) {
  std::vector<std::string> candidates;
  set_payout_matcher("mint-t", [&](const PendingPayout& p) -> Result<std::vector<std::string>> {
    EXPECT_EQ(p.scope, "ORE");
    return candidates;
  });
  const std::string body = R"(["mint","reissue","ORE",2.0,"R1"])";
  // kTxA paid another payout.
  ASSERT_EQ(begin("s-1", R"(["rvn","R2",1.0,null])"), "fresh");
  ASSERT_TRUE(payout_journal_finish(std::move(fresh_.back()), kTxA));
  ASSERT_TRUE(payout_journal_begin(dir_, "mint-t", "m-1", body, "ORE"));

  candidates = {kTxA, kTxB, kTxB};
  auto two = payout_settle_pending(dir_, "mint-t", {}, "ORE");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->outcome, PayoutSettled::Outcome::paid);
  EXPECT_EQ(two->txid, kTxB);
  EXPECT_EQ(read_all(dir_ / "mint-t-m-1.done"), kTxB + "\n" + body);

  ASSERT_TRUE(payout_journal_begin(dir_, "mint-t", "m-2", body, "ORE"));
  const std::string kTxC(64, 'c'), kTxD(64, 'd');
  candidates = {kTxC, kTxD, kTxB};
  auto waiting = payout_settle_pending(dir_, "mint-t", {}, "ORE");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->outcome, PayoutSettled::Outcome::waiting);
  candidates = {};
  auto none = payout_settle_pending(dir_, "mint-t", {}, "ORE");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->outcome, PayoutSettled::Outcome::waiting) << "not found yet, within the window";
  set_payout_matcher("mint-t", {});
}

// A done record that cannot be opened (no descriptor free) leaves the set
// of held txids unknown: the payment it holds is never taken for another
// payout's, and the payout waits.
TEST_F(JournalLanes, ADoneRecordThatCannotBeOpenedHoldsItsTxidStill) {
  std::vector<std::string> candidates{kTxA};
  set_payout_matcher("mint-t", [&](const PendingPayout&) -> Result<std::vector<std::string>> { return candidates; });
  ASSERT_EQ(begin("s-1", R"(["rvn","R2",1.0,null])"), "fresh");
  ASSERT_TRUE(payout_journal_finish(std::move(fresh_.back()), kTxA));
  const std::string body = R"(["mint","reissue","ORE",2.0,"R1"])";
  ASSERT_TRUE(payout_journal_begin(dir_, "mint-t", "m-1", body, "ORE"));
  std::string held;
  for (const std::string& name : names_in(dir_))
    if (name.ends_with("-s-1.done")) held = name;
  ASSERT_FALSE(held.empty());
  {
    test::FailingOpens full({held});
    auto settled = payout_settle_pending(dir_, "mint-t", {}, "ORE");
    ASSERT_TRUE(settled) << settled.message();
    EXPECT_EQ(settled->outcome, PayoutSettled::Outcome::waiting);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "mint-t-m-1.done"));
    EXPECT_GT(full.failed(), 0);
  }
  auto settled = payout_settle_pending(dir_, "mint-t", {}, "ORE");
  ASSERT_TRUE(settled) << settled.message();
  EXPECT_EQ(settled->outcome, PayoutSettled::Outcome::waiting);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "mint-t-m-1.done"));
  set_payout_matcher("mint-t", {});
}

// The kind's settle hooks run from every settle: found before its done
// record, given up before its marker goes; a failing one keeps the marker
// for the next settle, and a hook the call names stands in for the kind's.
TEST_F(JournalLanes, ASettleRunsTheKindsHooksAndAFailingOneKeepsTheMarker) {
  std::vector<std::string> candidates;
  set_payout_matcher("hook-t", [&](const PendingPayout&) -> Result<std::vector<std::string>> { return candidates; });
  std::vector<std::string> seen;
  bool fail_next = true;
  auto hook = [&](std::string what) -> Status {
    seen.push_back(what);
    if (fail_next) {
      fail_next = false;
      return fail("기록 실패");
    }
    return {};
  };
  set_payout_settle_hooks("hook-t", {.found =
                                         [&](const PendingPayout& p, const std::string& txid) {
                                           EXPECT_FALSE(fs::exists(dir_ / ("hook-t-" + p.id + ".done")));
                                           return hook("found " + p.id + " " + txid);
                                         },
                                     .given_up = [&](const PendingPayout& p) { return hook("given up " + p.id); }});
  const fs::path marker = dir_ / ("hook-t." + hex_encode("ORE") + ".pending");
  const std::string body = R"(["mint","issue","ORE",1.0,"R1"])";

  ASSERT_TRUE(payout_journal_begin(dir_, "hook-t", "h-1", body, "ORE"));
  candidates = {kTxA};
  EXPECT_EQ(payout_settle_pending(dir_, "hook-t", {}, "ORE").message(), "기록 실패");
  EXPECT_TRUE(fs::exists(marker));
  auto found = payout_settle_pending(dir_, "hook-t", {}, "ORE");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->outcome, PayoutSettled::Outcome::paid);
  EXPECT_FALSE(fs::exists(marker));

  ASSERT_TRUE(payout_journal_begin(dir_, "hook-t", "h-2", body, "ORE"));
  candidates = {};
  const std::time_t then = std::time(nullptr) - kPayoutSettleSeconds - 1;
  const utimbuf times{then, then};
  ASSERT_EQ(::utime(marker.c_str(), &times), 0);
  fail_next = true;
  EXPECT_EQ(payout_settle_pending(dir_, "hook-t", {}, "ORE").message(), "기록 실패");
  EXPECT_TRUE(fs::exists(marker));
  // A hook of the call's own replaces the kind's for that settle.
  auto given_up = payout_settle_pending(
      dir_, "hook-t", {.given_up = [&](const PendingPayout& p) { return hook("own " + p.id); }}, "ORE");
  ASSERT_TRUE(given_up);
  EXPECT_EQ(given_up->outcome, PayoutSettled::Outcome::aborted);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(seen, (std::vector<std::string>{"found h-1 " + kTxA, "found h-1 " + kTxA, "given up h-2", "own h-2"}));
  set_payout_settle_hooks("hook-t", {});
  set_payout_matcher("hook-t", {});
}

// One signed broadcast against a node that answers as told: what each
// answer leaves in the journal. Version 2, one input, one output; its txid.
constexpr const char* kSignedHex =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";
constexpr const char* kSignedTxid = "a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549";

NodeAnswer node_answered(Json result) {
  NodeAnswer a;
  a.result = std::move(result);
  return a;
}
NodeAnswer node_refused(std::int64_t code, std::string message) {
  NodeAnswer a;
  a.error = "sendrawtransaction: " + message;
  a.code = code;
  a.refused = true;
  return a;
}

using SignedBroadcasts = Journal;

TEST_F(SignedBroadcasts, EachAnswerEndsTheRecordByTheTxidAlone) {
  NodeAnswer unsent;
  unsent.error = "노드에 닿지 못했습니다";
  unsent.unreachable = unsent.never_left = true;
  NodeAnswer lost;
  lost.error = sent_unknown_message("끊겼어요");
  lost.outcome_unknown = true;
  NodeAnswer lookup_lost;
  lookup_lost.error = "노드에 닿지 못했습니다";
  lookup_lost.unreachable = true;
  struct Case {
    const char* name;
    NodeAnswer broadcast;
    std::optional<bool> node_has_it;  // when asked after the answer; none: the lookup fails
    // "sent", "unsent" (no marker, the refusal's words) or "unknown" (the
    // marker kept with the txid, SentUnknown)
    std::string ends;
  } cases[] = {
      {"answered with its txid", node_answered(kSignedTxid), false, "sent"},
      {"answered another txid", node_answered(std::string(64, 'e')), true, "unknown"},
      {"refused", node_refused(-26, "16: bad-txns-in-belowout"), false, "unsent"},
      {"refused, the lookup lost", node_refused(-26, "16: bad-txns-in-belowout"), std::nullopt, "unsent"},
      // ravend's answer for its chain's transaction once every output is spent.
      {"missing inputs, mined long ago", node_refused(-25, "Missing inputs"), true, "sent"},
      {"missing inputs, not there", node_refused(-25, "Missing inputs"), false, "unsent"},
      {"missing inputs, the lookup lost", node_refused(-25, "Missing inputs"), std::nullopt, "unknown"},
      {"already in the chain", node_refused(-27, "transaction already in block chain"), false, "sent"},
      {"already in the mempool", node_refused(-26, "258: txn-already-in-mempool"), false, "sent"},
      {"refused before it left", unsent, true, "unsent"},
      {"lost, the node took it", lost, true, "sent"},
      {"lost, the node has it not", lost, false, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    std::vector<std::string> asked;
    const SignedCall call{
        .folder = dir_,
        .kind = "wallet-link",
        .id = "b1",
        .body = "B",
        .hex = kSignedHex,
        .refusal = [](const NodeAnswer& a) { return fail("거절: " + std::to_string(a.code.value_or(0))); },
        .ask =
            [&](std::string_view method, const Json& params) {
              asked.push_back(std::string(method) + " " + params[0].get<std::string>());
              if (!c.node_has_it) return lookup_lost;
              return *c.node_has_it ? node_answered(Json("00")) : node_refused(-5, "No such mempool transaction");
            },
        .broadcast =
            [&](const JournalTicket& ticket, std::string_view hex) {
              EXPECT_EQ(hex, kSignedHex);
              // The ticket the journal made for the recorded txid.
              EXPECT_EQ(ticket.method(), "sendrawtransaction");
              EXPECT_EQ(ticket.txid(), kSignedTxid);
              // Written down before it goes.
              EXPECT_EQ(read_all(dir_ / "wallet-link.pending"), std::string("b1 ") + kSignedTxid + "\nB");
              return c.broadcast;
            }};
    auto sent = payout_broadcast_once(call);
    const std::string marker = read_all(dir_ / "wallet-link.pending");
    if (c.ends == "sent") {
      ASSERT_TRUE(sent) << sent.message();
      EXPECT_EQ(*sent, kSignedTxid);
      EXPECT_EQ(marker, "<missing>");
      EXPECT_EQ(read_all(dir_ / "wallet-link-b1.done"), std::string(kSignedTxid) + "\nB");
      bool again = false;
      EXPECT_EQ(*payout_broadcast_once({.folder = dir_,
                                        .kind = "wallet-link",
                                        .id = "b1",
                                        .body = "B",
                                        .hex = kSignedHex,
                                        .broadcast =
                                            [](const JournalTicket&, std::string_view) {
                                              ADD_FAILURE() << "sent twice";
                                              return NodeAnswer{};
                                            }},
                                       &again),
                kSignedTxid);
      EXPECT_TRUE(again);
    } else if (c.ends == "unsent") {
      ASSERT_FALSE(sent);
      EXPECT_NE(sent.error_kind(), ErrorKind::SentUnknown);
      EXPECT_EQ(marker, "<missing>");
      EXPECT_FALSE(fs::exists(dir_ / "wallet-link-b1.done"));
      if (c.broadcast.refused) {
        EXPECT_EQ(sent.message(), "거절: " + std::to_string(*c.broadcast.code));
        // Looked for by its txid before it counts as not sent.
        EXPECT_FALSE(asked.empty());
        if (!asked.empty()) EXPECT_EQ(asked.front(), std::string("getrawtransaction ") + kSignedTxid);
      } else {
        EXPECT_TRUE(asked.empty()) << "nothing left: nothing to look for";
      }
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error_kind(), ErrorKind::SentUnknown);
      EXPECT_TRUE(sent.message().starts_with(kSentUnknownPrefix)) << sent.message();
      EXPECT_EQ(marker, std::string("b1 ") + kSignedTxid + "\nB");
    }
  }
  // A step of the caller's before the broadcast that fails: nothing goes.
  fs::remove_all(dir_);
  auto stopped = payout_broadcast_once({.folder = dir_,
                                        .kind = "wallet-link",
                                        .id = "b2",
                                        .body = "B",
                                        .hex = kSignedHex,
                                        .before_send = [] { return Status(fail("저장 실패")); },
                                        .broadcast =
                                            [](const JournalTicket&, std::string_view) {
                                              ADD_FAILURE() << "sent";
                                              return NodeAnswer{};
                                            }});
  EXPECT_EQ(stopped.message(), "저장 실패");
  EXPECT_EQ(read_all(dir_ / "wallet-link.pending"), "<missing>");
  // Bytes that are no transaction are refused before anything is written.
  EXPECT_EQ(payout_broadcast_once({.folder = dir_, .kind = "wallet-link", .id = "b3", .body = "B", .hex = "0200"})
                .error_kind(),
            ErrorKind::BadInput);
  EXPECT_EQ(read_all(dir_ / "wallet-link.pending"), "<missing>");
}

// A loopback port nothing listens on: bound by the system, then let go.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The node refuses the connection (it is stopping, or gone): nothing left
// the program, so the payout ends unsent at once, in the call path's own
// words, and holds nothing else of its kind back.
TEST(JournalCalls, ASendWhoseConnectionIsRefusedLeavesNoPendingRecord) {
  test::TempDir home{"qs-refused"};
  const fs::path node = home.path() / "node";
  test::touch(node / "dorod.conf", "rpcport=" + std::to_string(closed_port()) + "\nrpcuser=u\nrpcpassword=p\n");
  test::touch(home.path() / "dorod-datadir.txt", node.string() + "\n");
  const test::ScopedEnv env{"QUORN_DOROD_HOME", home.path().string()};
  auto paid = payout_once({.folder = payout_folder(),
                           .kind = "send",
                           .id = "r1",
                           .body = R"(["rvn","RA",1,null])",
                           .method = "sendtoaddress",
                           .params = Json::array({"RA", 1, "r1", "", false}),
                           .txid_of = [](const Json&) -> Result<std::string> { return std::string(64, 'a'); }});
  ASSERT_FALSE(paid);
  EXPECT_EQ(paid.error_kind(), ErrorKind::NodeUnreachable) << paid.message();
  EXPECT_FALSE(paid.message().starts_with(kSentUnknownPrefix)) << paid.message();
  auto left = payout_pending(payout_folder(), "send");
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->has_value());
  EXPECT_FALSE(fs::exists(payout_folder() / "send-r1.done"));

  auto signed_sent = payout_broadcast_once(
      {.folder = payout_folder(), .kind = "purchase", .id = "p1", .body = "B", .hex = kSignedHex});
  ASSERT_FALSE(signed_sent);
  EXPECT_EQ(signed_sent.error_kind(), ErrorKind::NodeUnreachable) << signed_sent.message();
  left = payout_pending(payout_folder(), "purchase");
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->has_value());
}

TEST(OwnSpends, RemembersEveryNonEmptyTxid) {
  note_own_spend_txid("");
  note_own_spend_txid("t1");
  note_own_spend_txid("t1");
  note_own_spend_txid("not even hex");
  const auto set = own_spend_txids();
  EXPECT_EQ(set.count(""), 0u);
  EXPECT_EQ(set.count("t1"), 1u);
  EXPECT_EQ(set.count("not even hex"), 1u);
}

}  // namespace
}  // namespace qs::payout
