#pragma once
// The staff refund journal on disk, the look-ups and sums over it, the
// refund's satoshi, the refund address rule and the staff limits.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "refunds/refund_reservations.h"
#include "refunds/staff_refund_records.h"

namespace qs::refunds {

namespace fs = std::filesystem;

inline constexpr std::string_view kRefundJournalFileName = "staff-refund-reservations.json";
inline constexpr std::string_view kJournalUnreadableText = "환불 기록을 읽지 못했습니다. 사장님이 저장소를 확인해 주세요.";
inline constexpr std::string_view kJournalTooBigText = "환불 기록이 너무 큽니다. 사장님이 기록을 확인해 주세요.";
inline constexpr std::string_view kJournalDamagedText =
    "환불 기록이 손상되었습니다. 사장님이 기록을 확인하기 전에는 다시 보내지 마세요.";
inline constexpr std::string_view kJournalUnverifiedText = "환불 기록을 검증하지 못했습니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kJournalNoFolderText = "환불 기록 경로가 없습니다.";
inline constexpr std::string_view kJournalFolderText = "환불 기록 폴더를 만들지 못했습니다.";
inline constexpr std::string_view kJournalSaveText =
    "환불 기록을 안전하게 저장하지 못했습니다. 사장님이 저장소를 확인하기 전에는 다시 보내지 마세요.";
inline constexpr std::string_view kRequestUsedText =
    "이 요청은 이미 환불 기록에 있습니다. 사장님이 거래 결과를 확인해 주세요. 같은 환불을 다시 보내지 마세요.";
inline constexpr std::string_view kCancelledBeforeSendingText =
    "전송 전에 환불이 취소되었습니다. 주소와 금액을 확인한 뒤 새 요청으로 다시 진행하세요.";
inline constexpr std::string_view kRefundAmountCheckText = "환불 금액을 확인해 주세요.";
inline constexpr std::string_view kRefundSatsRangeText = "환불 금액이 너무 작거나 큽니다.";

// A day's staff refunds may use 80 units; admitted up to this.
inline constexpr double kDayBudgetUnits = 80.0;
inline constexpr double kDayBudgetAdmitted = 80.000000001;

// <data home>/staff-refund-reservations.json
fs::path refund_journal_path();

// A missing file is an empty journal; more than kRefundJournalMaxBytes is
// refused before it is read.
Result<RefundJournal> read_refund_journal_file(const fs::path& path);
// The whole journal through the atomic writer, the folder made first.
Status write_refund_journal_file(const fs::path& path, const RefundJournal& journal);
// ".refund-reservation-<pid>-<hex random>.tmp"
std::string refund_journal_temp_name(long pid, std::uint64_t random);

// What an earlier use of a request id says about a new request.
struct JournalRequest {
  enum class Kind { absent, cancelled_before_sending, refused } kind = Kind::absent;
  std::string message;
  RefundIntent stored;  // with cancelled_before_sending
};
JournalRequest find_journal_request(const RefundJournal& journal, std::string_view request_id,
                                    std::string_view order_address, std::string_view to, double amount,
                                    std::string_view reason);

// 00:00 UTC of the day of `now` (Euclidean: -1 gives -86400).
std::int64_t refund_day_key(std::int64_t now);
// "usd" of the day's reservations that are not "cancelled".
double day_units_used(const RefundJournal& journal, std::int64_t day);

Result<std::uint64_t> refund_rvn_to_sats(double rvn);

// Exactly `size` characters of 0-9 and a-f.
bool lower_hex_text(std::string_view text, std::size_t size);

// Base58Check with a 21-byte payload whose version byte is the node's
// network's pay-to-key-hash version (node_network).
bool is_p2pkh_address(std::string_view address);

struct RefundLimits {
  double once = 0;
  double day = 0;
  std::string currency;
};
// The rounding of a limit to a figure that reads well at the till.
double nice_limit(double x);
RefundLimits refund_limits_from_rate(std::string_view currency, std::optional<double> usd_rate);
// The shop's currency and, outside USD, its US dollar rate (may wait).
RefundLimits fetch_refund_limits();

}  // namespace qs::refunds
