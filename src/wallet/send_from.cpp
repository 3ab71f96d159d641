#include "wallet/send_from.h"

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "wallet/address_checks.h"
#include "wallet/wallet_messages.h"

namespace qs::wallet {

BOOST_DESCRIBE_STRUCT(SendAnswer, (), (txid))
const RecordForm<SendAnswer>& record_form(Tag<SendAnswer>) {
  static const RecordForm<SendAnswer> form = described_form<SendAnswer>("SendAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(KeypoolAnswer, (), (keypoolsize))
const RecordForm<KeypoolAnswer>& record_form(Tag<KeypoolAnswer>) {
  static const RecordForm<KeypoolAnswer> form = described_form<KeypoolAnswer>("KeypoolAnswer");
  return form;
}

namespace {

// The receiving address is asked about first: a bad one is the first thing
// the owner should hear of.
Status send_precheck(const std::string& from, const std::string& to, Amount amount) {
  if (!amount.is_positive()) return fail(std::string(kSendAmountText));
  auto receiving = validate_address_is_mine(to);
  if (!receiving) return std::move(receiving).take_error();
  if ((*receiving)["valid"] != true) return fail(std::string(kSendToInvalidText));
  auto spending = validate_address_is_mine(from);
  if (!spending) return std::move(spending).take_error();
  if ((*spending)["is_mine"] != true) return fail(std::string(kSendFromNotMineText));
  return {};
}

}  // namespace

void send_from(const std::string& from, const std::string& to, Amount amount, const std::optional<std::string>& comment,
               const std::optional<std::string>& request_id, SharedPassphrase passphrase, Done done) {
  const std::string source(trim_unicode_ws(from));
  const std::string target(trim_unicode_ws(to));
  if (auto checked = send_precheck(source, target, amount); !checked) {
    passphrase->wipe();
    return done(std::move(checked).take_error());
  }
  // The owner's sends share the journal's kind "send": none goes out while
  // another's outcome is unknown. The node reads the comment parameters of
  // this call one place off (a fourth parameter after a numeric amount is
  // refused, after a text amount the amount becomes the comment), so the
  // payment is sent without one: the comment stays in the journal's record.
  payout::PayoutCall call{.folder = payout::payout_folder(),
                          .kind = std::string(payout::kSendKind),
                          .id = request_id.value_or(payout::fresh_payout_id("from")),
                          .body = json_write(Json::array(
                              {"rvn", target, amount_json(amount), comment ? Json(*comment) : Json(nullptr), source})),
                          .method = "sendfromaddress",
                          .params = Json::array({source, target, amount_json(amount)}),
                          .txid_of = [](const Json& reply) -> Result<std::string> {
                            if (!reply.is_string()) return fail(std::string(kSendFromNoTxidText));
                            return reply.get<std::string>();
                          },
                          .record = payout::PayoutRecord::Finish};
  one_operation_unlock(
      std::move(passphrase), kSendUnlockSeconds, kWalletLockedNeedsPassText,
      [call = std::move(call)]() -> Result<Json> {
        auto sent = payout::payout_once(call);
        if (!sent) return std::move(sent).take_error();
        return Json(std::move(*sent));
      },
      [done = std::move(done)](Result<Json> sent) {
        if (!sent) return done(std::move(sent));
        done(record_json(SendAnswer{std::move(*sent)}));
      });
}

void keypool_fill(std::optional<std::uint32_t> size, SharedPassphrase passphrase, Done done) {
  const std::uint32_t target = size.value_or(kDefaultKeypoolSize);
  one_operation_unlock(
      std::move(passphrase), kKeypoolUnlockSeconds, kKeypoolLockedText,
      [target] { return node_rpc("keypoolrefill", Json::array({target})); },
      [done = std::move(done)](Result<Json> refilled) {
        if (!refilled) return done(std::move(refilled));
        // Read once the wallet is locked again and the session has ended.
        auto info = node_rpc("getwalletinfo", Json::array());
        if (!info) return done(std::move(info));
        Json size = nullptr;
        if (info->is_object())
          if (const auto it = info->find("keypoolsize"); it != info->end()) size = *it;
        done(record_json(KeypoolAnswer{std::move(size)}));
      });
}

}  // namespace qs::wallet
