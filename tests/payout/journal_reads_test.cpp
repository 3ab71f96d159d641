// Each reader of the journal's records under the three outcomes of its
// read, on the real files: what the caller answers, and that a record that
// could not be read is never taken for a missing one nor written over. A
// done record read as missing would answer "fresh" for a payout made
// already: a second payment.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record_file.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "support/capture_node.h"
#include "support/read_outcomes.h"
#include "support/temp_dir.h"

namespace qs::payout {
namespace reads {

using test::ReadOutcome;

const std::string kTxA(64, 'a');
const std::string kTxB(64, 'b');

// A signed transaction (version 2, one input, one output) and its txid.
constexpr const char* kPhoneHex =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";
constexpr const char* kPhoneTxid = "a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549";

std::string answer_of(const Status& s) { return s ? "ok" : "refused: " + s.message(); }

// A begin's answer: "fresh", "paid <txid>", or the refusal's kind.
std::string begin_answer(const fs::path& dir, std::string_view kind, std::string_view id, std::string_view body) {
  auto b = payout_journal_begin(dir, kind, id, body);
  if (!b) return std::string("refused ") + std::string(error_kind_name(b.error_kind()));
  return b->already_paid() ? "paid " + b->paid_txid : "fresh";
}

std::string marker_of(const fs::path& dir, std::string_view kind) {
  const std::string m = test::record_on_disk(dir / (std::string(kind) + ".pending"));
  return m == "<missing>" ? "no marker" : "marker";
}

struct Row {
  const char* reader;
  // Lays down the records; answers the one whose read the row is about.
  std::function<fs::path(const fs::path& dir)> setup;
  // The call, answering what it did (its answer and what it left).
  std::function<std::string(const fs::path& dir)> call;
  std::string when_read;
  std::string when_missing;
  std::string when_unreadable;
};

fs::path done_record(const fs::path& dir, std::string_view kind, std::string_view id, const std::string& txid,
                     std::string_view body) {
  fs::create_directories(dir);
  const fs::path path = dir / (std::string(kind) + "-" + std::string(id) + ".done");
  EXPECT_TRUE(write_record_file(path, txid + "\n" + std::string(body)).ok());
  return path;
}

void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows)
    for (ReadOutcome outcome : test::kReadOutcomes) {
      SCOPED_TRACE(std::string(row.reader) + ", " + std::string(test::read_outcome_name(outcome)));
      test::TempDir home("qs-journal-reads");
      const fs::path dir = home.path() / "payouts";
      const fs::path record = row.setup(dir);
      test::RecordRead read(record, outcome);
      const std::string answer = row.call(dir);
      const std::string& want = outcome == ReadOutcome::read      ? row.when_read
                                : outcome == ReadOutcome::missing ? row.when_missing
                                                                  : row.when_unreadable;
      EXPECT_EQ(answer, want);
      EXPECT_TRUE(!test::unreadable(outcome) || read.left_as_it_was()) << "an unreadable record was written over";
    }
}

// A kind settled by its matcher, whose one candidate is kTxB.
struct MatchedKind {
  MatchedKind() {
    set_payout_matcher("reads-t", [](const PendingPayout&) -> Result<std::vector<std::string>> {
      return std::vector<std::string>{kTxB};
    });
  }
  ~MatchedKind() { set_payout_matcher("reads-t", {}); }
};

std::string settled_answer(const fs::path& dir, std::string_view kind) {
  auto s = payout_settle_pending(dir, kind);
  if (!s) return "refused";
  switch (s->outcome) {
    case PayoutSettled::Outcome::none: return "none";
    case PayoutSettled::Outcome::paid: return "paid " + s->txid + ", " + marker_of(dir, kind);
    case PayoutSettled::Outcome::aborted: return "aborted";
    case PayoutSettled::Outcome::waiting: return "waiting, " + marker_of(dir, kind);
  }
  return "?";
}

TEST(JournalReads, EachRecordReadAnswersItsOutcome) {
  const MatchedKind matched;
  // A node that has every transaction it is asked for.
  test::CaptureNode node(std::string(R"({"result":")") + kPhoneTxid + R"(","error":null,"id":"tessel-works"})");
  const std::string refused = "refused " + std::string(error_kind_name(ErrorKind::PayoutUnconfirmed));
  const std::vector<Row> rows = {
      // A repeat of a payout made: its txid; none made: fresh; a record that
      // cannot be read may be that payout: refused, and no marker is left
      // to hold the kind for a payout never sent.
      {"begin's done record", [](const fs::path& dir) { return done_record(dir, "send", "r1", kTxA, "B"); },
       [](const fs::path& dir) {
         const std::string answer = begin_answer(dir, "send", "r1", "B");
         return answer + ", " + marker_of(dir, "send");
       },
       "paid " + kTxA + ", no marker", "fresh, marker", refused + ", no marker"},
      {"the done record looked up", [](const fs::path& dir) { return done_record(dir, "send", "r1", kTxA, "B"); },
       [](const fs::path& dir) {
         auto found = payout_done_lookup(dir, "send", "r1", "B");
         if (!found) return "refused " + std::string(error_kind_name(found.error_kind()));
         return *found ? "txid " + **found : std::string("none");
       },
       "txid " + kTxA, "none", refused},
      // The acknowledgement frees the kind only by the done record it read.
      {"the acknowledged payout's done record",
       [](const fs::path& dir) {
         EXPECT_EQ(begin_answer(dir, "send", "r1", "B"), "fresh");
         return done_record(dir, "send", "r1", kTxA, "B");
       },
       [](const fs::path& dir) {
         const std::string answer = answer_of(payout_journal_ack(dir, "send", "r1"));
         return answer + ", " + marker_of(dir, "send");
       },
       "ok, no marker", "refused: " + std::string(kUnconfirmedPayoutText) + ", marker",
       "refused: " + std::string(kUnconfirmedPayoutText) + ", marker"},
      {"the acknowledged payout's marker",
       [](const fs::path& dir) {
         EXPECT_EQ(begin_answer(dir, "send", "r1", "B"), "fresh");
         done_record(dir, "send", "r1", kTxA, "B");
         return dir / "send.pending";
       },
       [](const fs::path& dir) { return answer_of(payout_journal_ack(dir, "send", "r1")); }, "ok", "ok",
       "refused: " + std::string(kUnconfirmedPayoutText)},
      // What is pending: a marker that cannot be read holds the kind.
      {"the pending marker",
       [](const fs::path& dir) {
         EXPECT_EQ(begin_answer(dir, "send", "r1", "B"), "fresh");
         return dir / "send.pending";
       },
       [](const fs::path& dir) {
         auto p = payout_pending(dir, "send");
         if (!p) return "refused " + std::string(error_kind_name(p.error_kind()));
         return *p ? "pending " + (*p)->id : std::string("none");
       },
       "pending r1", "none", refused},
      {"a begin behind the pending marker",
       [](const fs::path& dir) {
         EXPECT_EQ(begin_answer(dir, "send", "r1", "B"), "fresh");
         return dir / "send.pending";
       },
       [](const fs::path& dir) { return begin_answer(dir, "send", "r2", "C"); }, refused, "fresh", refused},
      // The settle: a done record of the marker's payout is its answer; none,
      // the node's one candidate; one that cannot be read may hold that
      // candidate or another payout: it waits.
      {"the settled payout's done record",
       [](const fs::path& dir) {
         EXPECT_EQ(begin_answer(dir, "reads-t", "m1", "B"), "fresh");
         return done_record(dir, "reads-t", "m1", kTxA, "B");
       },
       [](const fs::path& dir) { return settled_answer(dir, "reads-t"); }, "paid " + kTxA + ", no marker",
       "paid " + kTxB + ", no marker", "waiting, marker"},
      {"another payout's done record at a settle",
       [](const fs::path& dir) {
         EXPECT_EQ(begin_answer(dir, "reads-t", "m1", "B"), "fresh");
         return done_record(dir, "send", "other", kTxB, "C");
       },
       [](const fs::path& dir) { return settled_answer(dir, "reads-t"); }, "waiting, marker",
       "paid " + kTxB + ", no marker", "waiting, marker"},
      // A signed payout found by its txid: a done record that cannot be
      // read is not written over, though the node has the transaction.
      {"a signed payout's done record at a settle",
       [](const fs::path& dir) {
         auto begun = payout_journal_begin(dir, "purchase", "p2", "B", {}, kPhoneTxid);
         EXPECT_TRUE(begun && !begun->already_paid());
         if (begun && begun->fresh) EXPECT_TRUE(payout_write_done(*begun->fresh, kPhoneTxid));
         return dir / "purchase-p2.done";
       },
       [](const fs::path& dir) { return settled_answer(dir, "purchase"); },
       std::string("paid ") + kPhoneTxid + ", no marker", std::string("paid ") + kPhoneTxid + ", no marker",
       "waiting, marker"},
      {"the recorded txids", [](const fs::path& dir) { return done_record(dir, "send", "r1", kTxA, "B"); },
       [](const fs::path& dir) {
         auto held = payout_recorded_txids(dir);
         if (!held) return std::string("unknown");
         return "held " + std::to_string(held->size()) + (held->count(kTxA) ? " A" : "");
       },
       "held 1 A", "held 0", "unknown"},
      {"the done ids of a kind", [](const fs::path& dir) { return done_record(dir, "refund", "o1-100", kTxA, "B"); },
       [](const fs::path& dir) {
         auto ids = payout_done_ids(dir, "refund", "o1-");
         if (!ids) return std::string("unknown");
         std::string out = "ids";
         for (const PayoutDoneId& d : *ids) out += " " + d.id;
         return out;
       },
       "ids o1-100", "ids", "unknown"},
  };
  run_rows(rows);
}

// What the acknowledgement from the pages answers with no marker left: a
// payout recorded is acknowledged; none recorded was never sent; a record
// that cannot be read is no proof of either.
TEST(JournalReads, TheAppsRecordsAnswerTheirOutcome) {
  test::CaptureNode node(std::string(R"({"result":")") + kPhoneTxid + R"(","error":null,"id":"tessel-works"})");
  struct Case {
    const char* reader;
    std::string record;
    std::function<std::string()> call;
    std::string when_read, when_missing, when_unreadable;
  };
  const std::string unconfirmed = "refused " + std::string(error_kind_name(ErrorKind::PayoutUnconfirmed));
  const Case cases[] = {
      {"the done record a page acknowledges", "send-r1.done",
       [] {
         auto settled = payout_send_ack_or_settle("r1");
         if (!settled) return "refused " + std::string(error_kind_name(settled.error_kind()));
         return std::string(*settled ? "settled" : "acknowledged");
       },
       "acknowledged", "refused " + std::string(error_kind_name(ErrorKind::NotFound)), unconfirmed},
      {"a done record holding the phone's txid", "purchase-p1.done",
       [] {
         const NodeAnswer sent = broadcast_phone_signed(kPhoneHex);
         if (sent.ok()) return std::string("sent");
         return std::string(sent.error == kDeskSignedText ? "the desk's" : "held");
       },
       "the desk's", "sent", "held"},
  };
  for (const Case& c : cases)
    for (ReadOutcome outcome : test::kReadOutcomes) {
      SCOPED_TRACE(std::string(c.reader) + ", " + std::string(test::read_outcome_name(outcome)));
      std::error_code ec;
      fs::remove_all(payout_folder(), ec);
      done_record(payout_folder(), "send", "r1", kTxA, "B");
      done_record(payout_folder(), "purchase", "p1", kPhoneTxid, "B");
      test::RecordRead read(payout_folder() / c.record, outcome);
      EXPECT_EQ(c.call(), outcome == ReadOutcome::read      ? c.when_read
                          : outcome == ReadOutcome::missing ? c.when_missing
                                                            : c.when_unreadable);
      EXPECT_TRUE(!test::unreadable(outcome) || read.left_as_it_was());
    }
  std::error_code ec;
  fs::remove_all(payout_folder(), ec);
}

}  // namespace reads
}  // namespace qs::payout
