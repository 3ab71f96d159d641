#pragma once
// Delivery of one remote sale order, at most once: the payment is proven on
// the node (a confirmed output of exactly the paid amount to this wallet's
// order address, every input from the buyer's own address), the paying
// output is bound to the order, the order's record is kept in
// "remote-sales", and the asset goes out through the sale send step. A
// repeat answers the first delivery's txid or refuses; it never sends again.
//
// One delivery at a time in the process (remote_sales_lock) and across
// processes (the folder's "orders.lock", taken without waiting).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"
#include "runtime/turn_lock.h"
#include "sales/remote_sale.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

inline constexpr std::string_view kOrdersLockName = "orders";
inline constexpr std::string_view kOutpointsFolder = "outpoints";
inline constexpr std::string_view kOrderFolderText = "주문 폴더 오류";
inline constexpr std::string_view kRecordReadText = "주문 기록 읽기 실패";
inline constexpr std::string_view kRecordDamagedText = "주문 기록 손상: 전달 중단";
inline constexpr std::string_view kRecordWriteText = "주문 기록 오류";
inline constexpr std::string_view kNoOrderProofText = "주문 결제 증빙이 없습니다.";
inline constexpr std::string_view kOrderTermsChangedText = "고정된 주문 조건과 다릅니다.";
inline constexpr std::string_view kOutputTakenText = "이미 다른 주문에 고정된 결제 출력입니다.";
inline constexpr std::string_view kBindingText = "결제 출력 결합 기록 오류";
inline constexpr std::string_view kOrderUnconfirmedText =
    "이 주문의 지급 결과가 미확인입니다. 재전달 금지: 거래 기록 확인이 필요합니다.";
inline constexpr std::string_view kProofOutputText = "확정 결제 출력이 주문과 다릅니다.";
inline constexpr std::string_view kProofTxText = "결제 거래 불일치";
inline constexpr std::string_view kProofNoInputsText = "결제 입력 증빙 없음";
inline constexpr std::string_view kProofInputText = "결제 입력 오류";
inline constexpr std::string_view kProofInputOutputText = "결제 입력 출력 없음";
inline constexpr std::string_view kProofPayerText = "결제 증빙과 수취 주소가 다릅니다.";
inline constexpr std::size_t kMaxProofInputs = 128;
inline constexpr std::string_view kCompletionPending = "completion_pending";
inline constexpr std::string_view kPrepared = "prepared";

// The process-wide lock of the remote-sales folder's work.
TurnLock& remote_sales_lock();
// "<data folder>/remote-sales".
std::filesystem::path remote_sales_folder();
// Creates the folder and takes its "orders.lock" without waiting.
Result<FileLock> lock_remote_sales_folder();

// The order's record; none when it has no file.
Result<std::optional<Record>> read_sale_record(const std::filesystem::path& folder, std::string_view id);
Status write_sale_record(const std::filesystem::path& folder, const Record& record);

struct PreparedOrder {
  Record record;
  bool fresh = false;  // written by this call
};
// Checks the order, binds its paying output and writes the "prepared"
// record; an existing record must hold the same order.
Result<PreparedOrder> prepare_sale_order(const std::filesystem::path& folder, const Order& order);
// A finished sale payout of the order in the journal gives the record its
// txid ("completion_pending").
Status adopt_finished_payout(const std::filesystem::path& folder, const std::filesystem::path& payouts,
                             Record& record);
// The payment on the node: see the header's first lines. Blocks on node calls.
Status prove_order_payment(const Order& order);

// Whether a failed delivery certainly sent nothing (the node or a check
// refused it, or another sale whose outcome is unknown held it back); any
// other failure may hide an asset that went out.
bool nothing_went_out(const Error& failed);

// The whole delivery; answers the txid as a JSON text. A failed save after
// the asset went out answers the save's failure, of a kind that does not
// claim that nothing went out.
void deliver_sale_order(Order order, wallet::SharedPassphrase passphrase, wallet::Done done);

}  // namespace qs::sales
