/*
 * Derives the sales account's extended public key from the node wallet's recovery words, and reads
 * the confirmed balance of given addresses. A reveal waits for its own turn and then for the
 * wallet session, before account_xpub_from_wallet locks, unlocks, reads the words, derives the key
 * and locks again. Its node calls go through sales_account_rpc, which picks the secret path for
 * the two calls that carry secrets. The balance reading stands apart: it needs no session and asks
 * node_rpc directly.
 */
#include "sales/sales_account.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/never_destroyed.h"
#include "crypto/bip32.h"
#include "crypto/secure.h"
#include "crypto/wipe_json.h"
#include "node_rpc/chain_state.h"
#include "node_rpc/node_rpc.h"
#include "runtime/turn_lock.h"
#include "wallet/recovery_words.h"
#include "wallet/wallet_lock.h"

namespace qs::sales {

namespace {

// Zero or less means no override, and secret_limit falls back to kSalesSecretSeconds.
std::atomic<std::int64_t> g_secret_call_limit_ms{0};

std::chrono::milliseconds secret_limit() {
  const std::int64_t ms = g_secret_call_limit_ms.load();
  if (ms > 0) return std::chrono::milliseconds(ms);
  return std::chrono::seconds(kSalesSecretSeconds);
}

}  // namespace

bool is_sales_secret_method(std::string_view method) {
  return method == "getmywords" || method == "walletpassphrase";
}

Result<Json> sales_account_rpc(std::string_view method, Json params) {
  if (is_sales_secret_method(method)) return secret_node_call(method, std::move(params));
  return node_rpc(method, params);
}

Result<Json> secret_node_call(std::string_view method, Json params) {
  const Error auth_failed = fail(std::string(kSalesAuthFailedText));
  if (!is_sales_secret_method(method)) {
    // The arguments may hold a secret even when the method is the wrong one, so the refusal wipes
    // them too.
    wipe_json_value(params);
    return auth_failed;
  }
  // Both methods are secret ones: the exchange wipes the credentials, the
  // request, the raw answer and the decoded reply.
  NodeExchangeOutcome x =
      node_own_call({.method = method, .params = params, .id = kSalesRpcId, .limit = secret_limit()});
  // Done before the outcome is looked at, so success and failure both pass through it.
  wipe_json_value(params);
  // What comes back is ours to wipe; a failure tells nothing more.
  if (x.error_message) secure_wipe(*x.error_message);
  secure_wipe(x.detail);
  if (x.kind != NodeOutcome::Result) return auth_failed;
  // A getmywords reply still holds the recovery words here; the caller has to wipe it, as
  // account_xpub_from_wallet does.
  return std::move(*x.result);
}

void set_secret_call_limit_for_tests(std::chrono::milliseconds limit) { g_secret_call_limit_ms.store(limit.count()); }


const RecordForm<SalesBalance>& record_form(Tag<SalesBalance>) {
  static const RecordForm<SalesBalance> form{
      "SalesBalance", {{"confirmedSats", &SalesBalance::confirmed_sats}, {"checked", &SalesBalance::checked}}};
  return form;
}

namespace {

void wipe_key(ExtendedPrivateKey& k) {
  k.key.wipe();
  secure_wipe(k.chain_code.data(), k.chain_code.size());
}

bool ascii_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x80; });
}

// Steps 4 and 5 of a reveal: the words out of the node's reply, the seed,
// the key. The reply is wiped by the caller.
std::optional<std::string> xpub_of_words(const Json& reply, std::int32_t account) {
  const auto words = reply.is_object() ? reply.find("word_list") : reply.end();
  if (words == reply.end() || !words->is_string()) return std::nullopt;
  std::string phrase_passphrase;
  // Without a passphrase in the reply the text stays empty, which BIP39 treats as having none.
  if (const auto p = reply.find("passphrase"); p != reply.end() && p->is_string()) phrase_passphrase = p->get<std::string>();
  std::optional<std::string> out;
  // BIP39 wants the passphrase in NFKD form. ASCII text already is; any other gives no key here
  // instead of possibly the key of a different wallet.
  if (ascii_only(phrase_passphrase)) {
    wallet::WordsCheck checked = wallet::check_recovery_words(words->get_ref<const std::string&>());
    if (auto* accepted = std::get_if<wallet::WordsAccepted>(&checked)) {
      if (auto seed = wallet::bip39_seed_from_words(accepted->normal, phrase_passphrase)) out = account_xpub(*seed, account);
      secure_wipe(accepted->normal);
    }
  }
  secure_wipe(phrase_passphrase);
  return out;
}

TurnLock& reveal_lock() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<TurnLock> lock;
  return *lock;
}

bool plausible_sales_address(std::string_view a) {
  // A first filter by length, prefix and alphabet, with no checksum test. The size tests must come
  // first, since front() on an empty text is undefined.
  return a.size() >= 26 && a.size() <= 35 && a.front() == 'R' &&
         std::all_of(a.begin(), a.end(), [](unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; });
}

}  // namespace

std::optional<std::string> account_xpub(const Secret<64>& seed, std::int32_t account) {
  // Without this, -1 would turn into 4294967295, which already has the hardened bit set, and the
  // key of account 2147483647 would come out.
  if (account < 0) return std::nullopt;
  auto root = bip32_master(seed);
  if (!root) return std::nullopt;
  // All three steps are hardened by setting the top bit, so account 100 becomes index 2147483748.
  // 175 is Ravencoin's registered coin type.
  const std::uint32_t path[] = {44 | kBip32Hardened, 175 | kBip32Hardened,
                                static_cast<std::uint32_t>(account) | kBip32Hardened};
  auto key = bip32_derive(*root, path);
  // Wiped before the result is tested, so a failed derivation does not leave the root key behind.
  wipe_key(*root);
  if (!key) return std::nullopt;
  // Only the public half leaves this function: receiving addresses can be derived from it,
  // spending keys cannot.
  ExtendedPublicKey pub = bip32_neuter(*key);
  wipe_key(*key);
  std::string out = bip32_serialize(pub);
  secure_wipe(pub.chain_code.data(), pub.chain_code.size());
  return out;
}

Result<std::string> account_xpub_from_wallet(const wallet::WalletSession& session, wallet::Passphrase& passphrase,
                                             std::int32_t account) {
  // Shared by every failing exit, so the answer does not tell which step went wrong.
  const Error opening = fail(std::string(kOpeningFailedText));
  const auto lock = [] { return sales_account_rpc("walletlock", Json::array()).ok(); };
  if (!session.held()) {
    passphrase.wipe();
    return opening;
  }
  auto info = sales_account_rpc("getwalletinfo", Json::array());
  // The node reports an unlock time only for an encrypted wallet; without one there is no
  // passphrase to open it with.
  if (!info || !wallet::unlocked_until_of(*info) || !passphrase.given() || passphrase.text().empty()) {
    passphrase.wipe();
    return opening;
  }
  // Starting from a locked wallet, the only unlock open afterwards is the 20 s one made below. A
  // wallet that was open before the reveal therefore ends up locked.
  if (!lock()) {
    passphrase.wipe();
    return opening;
  }
  // The array holds its own copy of the passphrase, so the original can go at once; the copy is
  // wiped on the secret path.
  Json params = Json::array({passphrase.text(), kRevealUnlockSeconds});
  passphrase.wipe();
  auto unlocked = sales_account_rpc("walletpassphrase", std::move(params));
  if (!unlocked) {
    (void)lock();
    // The lock just above is still tried because a call that failed here, by a timeout for
    // example, may have unlocked the wallet on the node.
    return opening;
  }
  std::optional<std::string> xpub;
  if (auto reply = sales_account_rpc("getmywords", Json::array())) {
    xpub = xpub_of_words(*reply, account);
    wipe_json_value(*reply);
  }
  // lock() stands first so that it runs even when no key came out. If it fails, the key is
  // withheld.
  if (!lock() || !xpub) return opening;
  return std::move(*xpub);
}

void sales_account_reveal(wallet::SharedPassphrase passphrase, wallet::Done done) {
  reveal_lock().when_free([passphrase = std::move(passphrase), done = std::move(done)](TurnHold hold) mutable {
    // Shared so that the inner callback can carry the turn until the reveal has ended.
    auto held = std::make_shared<TurnHold>(std::move(hold));
    wallet::with_wallet_session([passphrase, held, done](wallet::WalletSession session) {
      Result<Json> outcome = wallet::flow_detail::guarded("sales_account_reveal", [&]() -> Result<Json> {
        auto xpub = account_xpub_from_wallet(session, *passphrase, kSalesAccount);
        if (!xpub) return std::move(xpub).take_error();
        return Json(std::move(*xpub));
      });
      passphrase->wipe();
      // The session and the turn are given back before `done` runs, so `done` can start another
      // wallet step without waiting on this one.
      session.release();
      held->release();
      done(std::move(outcome));
    });
  });
}

Result<SalesBalance> sales_account_balance(const std::vector<std::string>& addresses) {
  const Error failed = fail(std::string(kBalanceFailedText));
  if (addresses.empty() || addresses.size() > kBalanceAddressLimit) return failed;
  // Refusing duplicates makes `checked` in the answer a count of distinct addresses.
  if (std::set<std::string>(addresses.begin(), addresses.end()).size() != addresses.size()) return failed;
  if (!std::all_of(addresses.begin(), addresses.end(), plausible_sales_address)) return failed;

  auto chain = node_rpc("getblockchaininfo", Json::array());
  if (!chain || !chain->is_object() || chain->value("chain", Json()) != "main" || !past_initial_download(*chain))
    return failed;
  // A missing member becomes null, which fails the type tests below.
  const Json blocks = chain->value("blocks", Json()), headers = chain->value("headers", Json()),
             best = chain->value("bestblockhash", Json());
  // Equal heights mean that no header the node knows of still waits for its block. The hash must
  // have 64 characters, as it is compared again at the end.
  if (!blocks.is_number_unsigned() || !headers.is_number_integer() || blocks != headers || !best.is_string() ||
      best.get_ref<const std::string&>().size() != 64)
    return failed;

  auto balance = node_rpc("getaddressbalance", Json::array({Json{{"addresses", addresses}}}));
  if (!balance || !balance->is_object()) return failed;
  const Json sats = balance->value("balance", Json());
  if (!sats.is_number_unsigned() || sats.get<std::uint64_t>() > static_cast<std::uint64_t>(Amount::kMaxSats)) return failed;

  // The balance is not tied to a block here, so the tip is read again: if it was A before and is B
  // now, the sum may belong to either, and the call fails.
  auto tip = node_rpc("getbestblockhash", Json::array());
  if (!tip || *tip != best) return failed;
  // Decimal text keeps every digit for readers that hold JSON numbers as doubles, which are exact
  // only up to 2^53.
  return SalesBalance{std::to_string(sats.get<std::uint64_t>()), addresses.size()};
}

}  // namespace qs::sales
