/*
 * Arms automatic delivery, sums up what an armed wallet puts at stake, and restores fill marks
 * from the wallet's own history. auto_enable looks for owner tokens first and only then asks for a
 * wallet session, where the node tests the passphrase; the outcome reaches the caller through
 * done. A passphrase that passes goes to the store that exposure later reads for its armed flag.
 * rebuild_delivered works apart from that, comparing given orders with past asset sends.
 */
#include "sales/auto_controls.h"

#include <algorithm>

#include "base/log.h"
#include "base/record_describe.h"
#include "node_rpc/node_rpc.h"
#include "prices/rvn_price.h"
#include "records/typed_orderings.h"
#include "sales/auto_passphrase.h"
#include "sales/fills.h"
#include "shop/shop_profile.h"
#include "wallet/unlocked_wallet.h"
#include "wallet/wallet_lock.h"
#include "wallet/wallet_queries.h"

namespace qs::sales {

BOOST_DESCRIBE_STRUCT(AutoEnabled, (), (on, encrypted))
const RecordForm<AutoEnabled>& record_form(Tag<AutoEnabled>) {
  static const RecordForm<AutoEnabled> form = described_form<AutoEnabled>("AutoEnabled");
  return form;
}

BOOST_DESCRIBE_STRUCT(Exposure, (), (rvn, krw, armed))
const RecordForm<Exposure>& record_form(Tag<Exposure>) {
  static const RecordForm<Exposure> form = described_form<Exposure>("Exposure");
  return form;
}

BOOST_DESCRIBE_STRUCT(DeliveredOrder, (), (address, asset))
const RecordForm<DeliveredOrder>& record_form(Tag<DeliveredOrder>) {
  static const RecordForm<DeliveredOrder> form = described_form<DeliveredOrder>("DeliveredOrder");
  return form;
}

BOOST_DESCRIBE_STRUCT(Rebuilt, (), (delivered, count))
const RecordForm<Rebuilt>& record_form(Tag<Rebuilt>) {
  static const RecordForm<Rebuilt> form = described_form<Rebuilt>("Rebuilt");
  return form;
}

Result<std::vector<std::string>> list_owner_tokens() {
  auto held = node_rpc("listmyassets", Json::array());
  if (!held) return std::move(held).take_error();
  std::vector<std::string> out;
  // An answer that is not an object yields an empty list, not an error.
  if (!held->is_object()) return out;
  for (const auto& [name, balance] : held->items())
    if (is_owner_token(name)) out.push_back(name);
  return out;
}

namespace {

std::string owner_tokens_refusal(const std::vector<std::string>& names) {
  std::string out(kOwnerTokensHeldOpen);
  // The separator goes before each name but the first: "A!" and "B!" become "A!, B!" between the
  // two fixed texts.
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out + std::string(kOwnerTokensHeldClose);
}

// In the session: the node decides whether the passphrase is right.
Result<Json> test_and_remember(wallet::Passphrase& passphrase) {
  auto info = node_rpc("getwalletinfo", Json::array());
  if (!info) return std::move(info).take_error();
  // Without an unlock time in the answer the wallet counts as unencrypted: there is nothing to
  // test, and no passphrase is remembered.
  if (!wallet::unlocked_until_of(*info)) return record_json(AutoEnabled{.on = true, .encrypted = false});
  Json params = Json::array({passphrase.text(), kEnableTestSeconds});
  NodeAnswer unlocked = node_rpc_request("walletpassphrase", params);
  // params holds its own copy of the passphrase, so it is wiped before any of the returns below.
  wipe_json_value(params);
  if (!unlocked.ok()) {
    if (!node_says(unlocked.error, NodeSaying::WrongPassphrase)) return Error{unlocked.kind(), std::move(unlocked.error)};
    // The node's text is wiped and a fixed one returned; other failures keep the node's kind and
    // text.
    secure_wipe(unlocked.error);
    return fail(ErrorKind::WrongPassphrase, std::string(wallet::kPassphraseWrongText));
  }
  (void)node_rpc("walletlock", Json::array());
  // Reached only once the node has accepted the passphrase. The result of the lock call is
  // ignored, as the unlock lapses by itself after kEnableTestSeconds.
  auto_passphrase_set(passphrase.text());
  return record_json(AutoEnabled{.on = true, .encrypted = true});
}

}  // namespace

void auto_enable(wallet::SharedPassphrase passphrase, wallet::Done done) {
  // A failed listing does not stop arming: the node is asked again below.
  if (auto tokens = list_owner_tokens(); tokens && !tokens->empty()) {
    passphrase->wipe();
    done(fail(ErrorKind::Conflict, owner_tokens_refusal(*tokens)));
    return;
  }
  wallet::with_wallet_session([passphrase, done = std::move(done)](wallet::WalletSession session) {
    Result<Json> outcome =
        wallet::flow_detail::guarded("auto_enable", [&] { return test_and_remember(*passphrase); });
    // Wiped on success and failure alike; the session is released before done, so the callback
    // runs without holding the wallet.
    passphrase->wipe();
    session.release();
    done(std::move(outcome));
  });
}

Exposure exposure() {
  // Each part fails on its own: an unreadable balance stays zero, and without a price krw stays
  // absent. A balance of 250 at a rate of 30 gives 7500.
  Exposure e;
  if (auto balance = node_rpc("getbalance", Json::array()); balance && balance->is_number())
    e.rvn = amount_from_json(*balance).value_or(Amount());
  e.armed = auto_passphrase_armed();
  if (auto price = prices::rvn_price_in(shop::shop_currency())) e.krw = e.rvn.rvn() * price->rate;
  return e;
}

Result<Rebuilt> rebuild_delivered(const std::vector<Json>& orders) {
  auto history = wallet::list_asset_transactions();
  if (!history) return std::move(history).take_error();
  const auto text_of = [](const Json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Rebuilt out;
  for (const Json& order : orders) {
    if (!order.is_object()) continue;
    const std::string asset = text_of(order, "asset"), to = text_of(order, "deliver_to");
    if (asset.empty() || to.empty()) continue;
    const bool sent = history->is_array() && std::any_of(history->begin(), history->end(), [&](const Json& row) {
                        return is_delivered_transfer(asset, to, row);
                      });
    if (!sent) continue;
    const std::string address = text_of(order, "address");
    if (auto marked = mark_filled(address); !marked)
      log_line("rebuild_delivered", "a delivered order was not recorded — " + marked.message());
    // Listed even when the mark failed or already existed, so count tells the sends found, not the
    // marks newly made.
    out.delivered.push_back({address, asset});
  }
  out.count = out.delivered.size();
  return out;
}

}  // namespace qs::sales
