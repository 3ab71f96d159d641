#pragma once
// The plain asset issue (root, sub and unique names) and the reissue run.
// Neither sends its write call twice: an answer lost after the call left
// passes as the node exchange's SENT_UNKNOWN text, and a lost reissue is
// recorded so that the next reissue of that asset waits for it to settle,
// and is not sent at all once the lost one is found to have gone through.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "sending/wallet_sends.h"
#include "wallet/wallet_flow.h"
#include "wallet/wallet_session.h"

namespace qs::assets {

inline constexpr std::string_view kNameUnconfirmedText =
    "확인 불가: 이 이름이 체인에 이미 있는지 노드에 묻지 못했어요. 노드가 다 따라잡았는지 확인한 뒤 「다시 조회」를 눌러 "
    "주세요.";
inline constexpr std::string_view kNameTakenText = "이미 존재하는 이름입니다. 자산 이름은 영구적이라 다시 쓸 수 없습니다.";

// A quantity as typed: one the node would refuse is refused in its words
// where its call stands, never rounded.
struct IssueRequest {
  std::string name;
  sending::TypedAmount qty;
  std::uint8_t units = 0;
  bool reissuable = false;
  std::optional<std::string> ipfs_hash;
  std::optional<std::string> to_address;
};

// Runs inside the caller's wallet session (it neither unlocks nor locks);
// blocks on node calls. The transaction reply or a failure text.
Result<Json> issue_new_asset(const wallet::WalletSession& session, const IssueRequest& request);

// true taken, false free; kNameUnconfirmedText when the node cannot vouch.
Result<bool> asset_name_taken(const std::string& name);

struct ReissueRequest {
  std::string asset;
  sending::TypedAmount qty;
  std::optional<std::string> to_address;
  bool keep_reissuable = true;
  std::optional<std::string> new_ipfs;
};
// Answers `done` with the transaction reply or the failure text.
void run_reissue(ReissueRequest request, wallet::SharedPassphrase passphrase, wallet::Done done);

}  // namespace qs::assets
