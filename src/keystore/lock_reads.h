#pragma once
// What the interface reads for locked products: one window of an encrypted
// product file from the local IPFS daemon, and a payment transaction's
// summary (who paid, what went to which script) from the node.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::keystore {

inline constexpr std::string_view kLockTxUnreadableText = "거래를 읽지 못했어요.";
inline constexpr std::string_view kLockCidShapeText = "CID 모양이 아니에요(Qm… 46자).";
inline constexpr std::string_view kLockRangeText = "읽을 구간이 허용 범위를 넘었어요.";
inline constexpr std::string_view kLockIpfsUnreachableText = "IPFS 에 닿지 못했어요. IPFS 가 켜져 있는지 확인해 주세요.";
inline constexpr std::string_view kLockIpfsStatusText = "이 파일을 지금 받을 수 없어요.";
inline constexpr std::string_view kLockIpfsCutText = "받는 중에 끊겼어요.";
inline constexpr std::string_view kLockIpfsTooLongText = "받은 크기가 요청보다 커요.";
inline constexpr std::string_view kLockTxidText = "거래 번호가 올바르지 않아요.";
inline constexpr std::string_view kLockTxNotFoundText =
    "노드에서 이 거래를 찾지 못했어요. 노드가 따라잡았는지 확인해 주세요.";
inline constexpr std::string_view kLockTxTooManyInputsText = "입력이 너무 많은 거래라 읽지 않아요.";
inline constexpr std::string_view kLockPrevTxText = "이전 거래를 읽지 못했어요.";

inline constexpr std::uint64_t kLockReadMaxOffset = 545'259'520;
inline constexpr std::uint64_t kLockReadMaxLength = 8'388'608;
inline constexpr std::size_t kLockTxMaxInputs = 50;

// One output: its value in whole 1e-8 units as decimal text, the address
// it pays as the node names it (none for a data or odd script), and its
// script.
struct LockTxOutput {
  std::string atoms;
  std::optional<std::string> address;
  std::string script_hex;
};
const RecordForm<LockTxOutput>& record_form(Tag<LockTxOutput>);

struct LockTxSummary {
  std::string txid;
  std::uint64_t confirmations = 0;
  std::optional<std::int64_t> block_height;
  std::vector<std::string> input_addresses;  // each once, in input order
  std::vector<LockTxOutput> outputs;
};
const RecordForm<LockTxSummary>& record_form(Tag<LockTxSummary>);

// One window of a file: its size in bytes and the bytes in Base64.
struct LockWindow {
  std::uint64_t size = 0;
  std::string data;
};
const RecordForm<LockWindow>& record_form(Tag<LockWindow>);

// The summary of a verbose transaction and the verbose transactions its
// inputs spend.
Result<LockTxSummary> lock_tx_summary(const Json& tx, const std::map<std::string, Json>& previous,
                             std::optional<std::int64_t> block_height);

// The trimmed CID ("Qm" + 44 letters or digits) and the window's bounds.
Status check_lock_read(std::string_view cid, std::uint64_t offset, std::uint64_t length);

// The window read from the IPFS daemon.
Result<LockWindow> lock_cid_range(std::string_view cid, std::uint64_t offset, std::uint64_t length);
// The summary of a payment read from the node.
Result<LockTxSummary> lock_tx_info(std::string_view txid);

// The IPFS read's whole time limit (60 s); zero restores it.
void set_lock_read_limit_for_tests(std::chrono::milliseconds limit);

}  // namespace qs::keystore
