#include "chain/broadcast.h"

#include "base/record_write.h"
#include "chain/outside_services.h"
#include "chain/public_explorer.h"
#include "home/quit_gate.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "records/json_members.h"

namespace qs::chain {
namespace {

// The explorer's transaction id, or the reason it gave none. Counted as a
// node call in flight so the program does not finish quitting meanwhile.
Result<std::string> broadcast_via_explorer(const std::string& hex) {
  auto admitted = NodeCallGuard::admit();
  if (!admitted) return std::move(admitted).take_error();
  HttpRequest req;
  req.method = "POST";
  req.url = public_explorer_base() + "/api/v2/sendtx/";
  req.headers = {{"content-type", "text/plain"}};
  req.body = hex;
  req.idempotent = false;  // a broadcast is never sent twice
  auto reply = explorer_exchange(std::move(req));
  if (!reply) return std::move(reply).take_error();
  if (const std::string* refused = member_str(*reply, "error"))
    return fail("공개 조회처가 거절했습니다: " + *refused);
  if (const std::string* txid = member_str(*reply, "result")) return *txid;
  return fail("공개 조회처가 거래 번호를 주지 않았습니다.");
}

}  // namespace

const RecordForm<Broadcast>& record_form(Tag<Broadcast>) {
  static const RecordForm<Broadcast> form{
      "Broadcast",
      {{"txid", &Broadcast::txid}, {"note", &Broadcast::note}, {"via_public", &Broadcast::via_public, omit_absent}}};
  return form;
}

Result<Broadcast> wallet_send_signed(const std::string& hex) {
  // Journalled under its txid before it goes: a lost answer is settled by it.
  auto node = payout::payout_broadcast_signed_elsewhere({.folder = payout::payout_folder(), .hex = hex});
  if (node) return Broadcast{.txid = std::move(*node), .note = std::string(kBroadcastByNodeNote)};
  // Sent again elsewhere it is the same transaction: it cannot pay twice.
  auto pub = broadcast_via_explorer(hex);
  if (!pub) {
    // A lost answer of the node stays one (its text opens with the node's):
    // the payment may have gone.
    const ErrorKind lost = node.error_kind();
    if (lost == ErrorKind::SentUnknown || lost == ErrorKind::PayoutUnconfirmed)
      return Error{lost, node.message() + " / " + pub.message()};
    return fail(node.message() + " / " + pub.message());
  }
  return Broadcast{.txid = std::move(*pub), .note = std::string(kBroadcastByPublicNote), .via_public = true};
}

std::string known_tx_message(std::optional<int64_t> code, std::string_view message) {
  if (node_says(message, NodeSaying::AlreadyKnown)) return std::string(kAlreadyKnownText);
  switch (code.value_or(0)) {
    case -27: return std::string(kAlreadyKnownText);
    case -26: return "서버가 거래를 거부했습니다. 서명·잔액·수수료를 폰에서 다시 확인하세요.";
    case -25: return "입력을 찾을 수 없습니다. 이미 사용했거나 아직 서버가 확인하지 못한 입력입니다.";
    case -22: return "거래 코드의 형식·버전·길이를 확인하세요. 폰에서 서명한 거래 코드를 다시 복사하세요.";
    default: return std::string(kSendUnconfirmedText);
  }
}

}  // namespace qs::chain
