/*
 * Prepares and makes payments that go through the payout journal. The body functions write a
 * payment as fixed JSON text, and the send functions pass that text to `payout::payout_once`
 * together with the payout id, the node method, its parameters and a function that reads the txid
 * from the reply. Nothing here compares the body with the parameters, so a caller must build both
 * from the same values.
 */
#include "sending/payout_sends.h"

#include "base/json.h"
#include "payout/payout_journal.h"

namespace qs::sending {

namespace {

// Turns an exception from the writer into an error result, so callers have one failure path.
Result<std::string> write_body(const Json& body) {
  try {
    return json_write(body);
  } catch (const std::exception&) {
    // A body the writer refuses: the payment never starts.
    return fail(std::string(kBodyWriteText));
  }
}

// A reply that is not text is an error here, whereas `transfer_txid_of` returns an empty text.
Result<std::string> txid_text_of(const Json& reply) {
  if (reply.is_string()) return reply.get<std::string>();
  return fail(std::string(kNoTxidText));
}

}  // namespace

std::string transfer_txid_of(const Json& reply) {
  if (reply.is_array() && !reply.empty() && reply.front().is_string()) return reply.front().get<std::string>();
  return std::string();
}

Result<std::string> rvn_payout_body(const std::string& to, Amount amount, const std::optional<std::string>& comment) {
  // An absent comment is written as null, which keeps the list at four elements and differs from
  // an empty comment. The payment's own parameters send both as an empty text.
  return write_body(Json::array({"rvn", to, amount_json(amount), comment ? Json(*comment) : Json(nullptr)}));
}

Result<std::string> asset_payout_body(const std::string& asset, Amount qty, const std::string& to) {
  // The leading word keeps an asset payment's text from ever equalling that of an RVN payment.
  return write_body(Json::array({"asset", asset, amount_json(qty), to}));
}

Result<std::string> payout_send_rvn(const wallet::WalletSession& session, const std::string& id,
                                    const std::string& body, const std::string& to, Amount amount,
                                    const std::optional<std::string>& comment) {
  // Comes before the journal is touched, so without the session nothing is recorded or sent.
  if (!session.held()) return payout::unconfirmed_payout_error();
  // The closing false leaves the fee on top: the receiver gets the full `amount`.
  return payout::payout_once({.folder = payout::payout_folder(),
                              .kind = std::string(payout::kSendKind),
                              .id = id,
                              .body = body,
                              .method = "sendtoaddress",
                              // The payout id is the wallet's comment (a lost answer is
                              // settled by it alone); the owner's comment stands as its "to".
                              .params = Json::array({to, amount_json(amount), id, comment.value_or(""), false}),
                              .txid_of = txid_text_of});
}

Result<std::string> payout_send_asset(const wallet::WalletSession& session, const std::string& id,
                                      const std::string& body, const std::string& asset, Amount qty,
                                      const std::string& to) {
  if (!session.held()) return payout::unconfirmed_payout_error();
  // The payout id goes to the journal only; unlike the RVN payment, the parameters do not carry
  // it.
  return payout::payout_once({.folder = payout::payout_folder(),
                              .kind = std::string(payout::kSendKind),
                              .id = id,
                              .body = body,
                              .method = "transfer",
                              // A blank txid is refused by the journal: the kind stays blocked.
                              .params = Json::array({asset, amount_json(qty), to, "", 0, "", ""}),
                              .txid_of = transfer_txid_of});
}

}  // namespace qs::sending
