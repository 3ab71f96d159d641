#pragma once
// The developer-fee ledger "devfee.json" in the data folder: what is owed,
// what was paid, and one history entry per change. Members this program
// does not know survive every rewrite (the object keeps its member order).
#include <filesystem>
#include <mutex>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::devfee {

inline constexpr std::string_view kLedgerUnreadableText = "개발비 장부를 확인할 수 없습니다.";
inline constexpr std::string_view kLedgerDamagedText = "개발비 장부가 손상되었습니다. 정산을 보류합니다.";
inline constexpr std::string_view kLedgerFormatText = "개발비 장부 형식 오류";
inline constexpr std::string_view kCollectingText = "걷히고 있습니다.";
inline constexpr std::string_view kNeverCollectedText =
    "아직 한 번도 안 걷혔습니다. 판 것이 없으면 정상이고, 팔았는데도 0 이면 걷는 길이 끊어진 것입니다.";

std::filesystem::path devfee_ledger_path();


// Any JSON number as a double; 0 when missing or not a number.
double ledger_number(const Json& ledger, std::string_view key);
// The same number in whole satoshi, half away from zero; 0 also for a
// number past the supply cap.
Amount ledger_amount(const Json& ledger, std::string_view key);

// {owed: 0, sent_total: 0, history: []}.
Json new_devfee_ledger();
// A missing, unreadable or unparsable file gives a new ledger.
Json devfee_ledger_load();
// Missing or unreadable: kLedgerUnreadableText; not JSON: kLedgerDamagedText.
Result<Json> devfee_ledger_load_strict();
// Pretty JSON through the record writer; the caller holds devfee_ledger_lock.
Status devfee_ledger_save(const Json& ledger);
// Held around each read-modify-write of the file, never across a node call.
std::mutex& devfee_ledger_lock();

// fee_owed: the ledger's sums rounded to whole satoshi, the rate and the
// address fees go to.
struct DevfeeStatus {
  Amount owed;
  Amount sent_total;
  std::uint64_t count = 0;
  double rate = 0;
  std::string address;
  bool ready = false;
};
const RecordForm<DevfeeStatus>& record_form(Tag<DevfeeStatus>);
DevfeeStatus devfee_status();
// The ledger as stored: what is owed and was sent (numbers as written), the
// history's length, the last entry's time as written, and the sentence.
struct DevfeeSummary {
  double owed = 0;
  double sent_total = 0;
  std::uint64_t count = 0;
  Json last_at;
  std::string why;
};
const RecordForm<DevfeeSummary>& record_form(Tag<DevfeeSummary>);
DevfeeSummary devfee_summary();

}  // namespace qs::devfee
