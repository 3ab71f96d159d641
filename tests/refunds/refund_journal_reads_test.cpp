// The staff refund journal's readers under the three outcomes of its read,
// on the real file: a journal that could not be read is no journal without
// reservations (a refund open unseen, the day's limit counted from zero),
// and is never written over.
#include <functional>
#include <string>

#include "refunds/refund_journal_file.h"
#include "refunds/refund_paths.h"
#include "refunds/staff_refund.h"
#include "support/data_home_test.h"
#include "support/read_outcomes.h"

namespace qs::refunds {
namespace reads {

using test::ReadOutcome;

constexpr std::int64_t kNow = 1'800'000'000;

Reservation open_reservation() {
  Reservation r;
  r.request_id = "0123456789abcdef0123456789abcdef";
  r.payment_txid = std::string(64, 'a');
  r.order_address = "RorderAddress";
  r.to = "RrefundTo";
  r.day = refund_day_key(kNow);
  r.usd = 24;
  r.amount = 30000;
  r.currency = "KRW";
  r.sats = 29'556'650'246;
  r.state = "reserved";
  return r;
}

class RefundJournalReads : public test::DataHomeTest {};

TEST_F(RefundJournalReads, EachReaderAnswersItsOutcome) {
  struct Row {
    const char* reader;
    std::function<std::string()> call;
    std::string when_read, when_missing, when_unreadable;
  };
  const std::string unreadable(kJournalUnreadableText);
  const Row rows[] = {
      {"the journal itself",
       [] {
         auto j = read_refund_journal_file(refund_journal_path());
         if (!j) return "refused: " + j.message();
         const RefundJournal& journal = *j;
         return std::to_string(journal.reservations.size()) + " reservations, " +
                std::to_string(static_cast<int>(day_units_used(journal, refund_day_key(kNow)))) + " used";
       },
       "1 reservations, 24 used", "0 reservations, 0 used", "refused: " + unreadable},
      // The owner's refund waits for the staff's one still open.
      {"the owner's refund beside the staff's",
       [] {
         const Status s = owner_refund_beside_staff("RorderAddress", "o-1", Amount::from_sats(1000), kNow);
         return s ? std::string("ok") : "refused: " + s.message();
       },
       "refused: " + std::string(kEarlierRefundOpenText), "ok", "refused: " + unreadable},
      {"an order's refund figures",
       [] {
         auto f = order_refund_figures("RorderAddress", kNow);
         if (!f) return "refused: " + f.message();
         return std::string(f->unsettled ? "unsettled, " : "settled, ") + std::to_string(f->refunded.sats());
       },
       "unsettled, 29556650246", "settled, 0", "refused: " + unreadable},
  };
  for (const Row& row : rows)
    for (ReadOutcome outcome : test::kReadOutcomes) {
      SCOPED_TRACE(std::string(row.reader) + ", " + std::string(test::read_outcome_name(outcome)));
      ASSERT_TRUE(write_refund_journal_file(refund_journal_path(), RefundJournal{{open_reservation()}}));
      test::RecordRead read(refund_journal_path(), outcome);
      // One past its size is told as such, and kept as any unreadable one.
      EXPECT_EQ(row.call(), outcome == ReadOutcome::read        ? row.when_read
                            : outcome == ReadOutcome::missing   ? row.when_missing
                            : outcome == ReadOutcome::too_large ? "refused: " + std::string(kJournalTooBigText)
                                                                : row.when_unreadable);
      EXPECT_TRUE(!test::unreadable(outcome) || read.left_as_it_was());
      std::error_code ec;
      fs::remove_all(refund_journal_path(), ec);
    }
}

}  // namespace reads
}  // namespace qs::refunds
