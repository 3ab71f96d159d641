/*
 * Gathers what the owner must know before a words restore begins and decides whether it may begin.
 * preflight_facts asks the node about its chain first and, if that answers, about its wallet; from
 * the answers and the files on disk it picks the branch and the reason for a block.
 * words_restore_preflight runs it on the default target and adds the saved record and the
 * program's present state. The checks change neither the wallet nor the record, and a call that
 * fails becomes a missing or zero value instead of an error.
 */
#include "recovery/words_preflight.h"

#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/wipe_json.h"
#include "home/app_mode.h"
#include "home/node_conf_text.h"
#include "node_rpc/chain_state.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::recovery {

namespace {

// One of the wallet's sums as the node wrote it, in whole satoshi; 0 when
// missing or not a number.
Amount wallet_sum(const Json& wallet, std::string_view key) {
  const Json* v = json_member(wallet, key);
  // Only a JSON number counts: a sum written as a string gives 0, as does a number that
  // amount_from_json refuses.
  return v && v->is_number() ? amount_from_json(*v).value_or(Amount()) : Amount();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(PreflightWallet, (), (txcount, balance, unconfirmed, assets, encrypted, bip44))
const RecordForm<PreflightWallet>& record_form(Tag<PreflightWallet>) {
  using W = PreflightWallet;
  // Built on the first call and kept for the life of the process; later calls get the same object.
  static const RecordForm<W> form = described_form<W>("PreflightWallet");
  return form;
}

BOOST_DESCRIBE_STRUCT(PreflightChain, (), (blocks, headers, pruned, pruneheight, ibd, progress))
const RecordForm<PreflightChain>& record_form(Tag<PreflightChain>) {
  using C = PreflightChain;
  static const RecordForm<C> form = described_form<C>("PreflightChain");
  return form;
}

BOOST_DESCRIBE_STRUCT(PreflightFacts, (),
                      (running, brand_new, wallet_file, wallet, has_value, need_confirm, chain, branch, blocked,
                       phrase))
const RecordForm<PreflightFacts>& record_form(Tag<PreflightFacts>) {
  using F = PreflightFacts;
  static const RecordForm<F> form = described_form<F>("PreflightFacts");
  return form;
}

// The first ten members are those of PreflightFacts, copied over by words_restore_preflight. A new
// fact has to be added to both structs, both lists and that copy.
BOOST_DESCRIBE_STRUCT(PreflightReport, (),
                      (running, brand_new, wallet_file, wallet, has_value, need_confirm, chain, branch, blocked, phrase,
                       state, busy, rescanning, shop, channel))
const RecordForm<PreflightReport>& record_form(Tag<PreflightReport>) {
  using R = PreflightReport;
  static const RecordForm<R> form = described_form<R>("PreflightReport");
  return form;
}

namespace {

PreflightChain preflight_chain_facts(const Json& info) {
  PreflightChain c;
  // A missing height becomes 0, which leads to the "new" branch unless the node is pruned.
  c.blocks = member_u64(info, "blocks").value_or(0);
  // Headers and progress are passed on as the node wrote them, and are null when missing, so an
  // unknown value does not look like 0.
  c.headers = words_member_copy(info, "headers");
  const Json* pruned = json_member(info, "pruned");
  // The type is tested first because get<bool> throws on a value that is not a boolean.
  c.pruned = pruned && pruned->is_boolean() && pruned->get<bool>();
  c.pruneheight = member_u64(info, "pruneheight").value_or(0);
  // The node's member when it has one; ravend 4.6.1 has none.
  c.ibd = !past_initial_download(info);
  c.progress = words_member_copy(info, "verificationprogress");
  return c;
}

// Whether the present wallet was made from recovery words. The answer of
// "getmywords" carries them: it is wiped before it is let go.
std::optional<bool> preflight_wallet_has_words(const NodeTarget& target) {
  auto words = node_target_rpc(target, "getmywords", Json::array());
  if (words) {
    wipe_json_value(*words);
    return true;
  }
  // Only the node's own statement that there are no words gives false. Other failures give no
  // value, so "unknown" is not shown as "no".
  if (node_says(words.message(), NodeSaying::NoRecoveryWords)) return false;
  return std::nullopt;
}

}  // namespace

bool conf_setting_on(std::string_view conf_text, std::string_view key) {
  std::size_t from = 0;
  // The last line sets from to size + 1, which ends the loop. With "<=" an empty text, or one
  // ending in a line feed, gets one more pass over an empty line.
  while (from <= conf_text.size()) {
    const std::size_t nl = conf_text.find('\n', from);
    const std::string_view raw = conf_text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    from = nl == std::string_view::npos ? conf_text.size() + 1 : nl + 1;
    const std::string_view line = trim_unicode_ws(raw);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view k = trim_unicode_ws(line.substr(0, eq));
    if (k.size() != key.size() || !iequals_ascii(k, key)) continue;
    const std::string_view value = trim_unicode_ws(line.substr(eq + 1));
    // An off line does not end the search: "wallet=0" followed by "wallet=a.dat" is on, and so is
    // the reverse order. Apart from an empty value and "0", whatever stands there counts as on.
    if (value.empty() || value == "0") continue;
    return true;
  }
  return false;
}

PreflightFacts preflight_facts(const NodeTarget& target) {
  const std::string conf = conf_reader_text(target.node_folder / "dorod.conf");
  PreflightFacts f;
  f.phrase = std::string(kConfirmPhrase);
  std::error_code ec;
  // symlink_status does not follow links, so a "wallet.dat" that is a link counts even when its
  // target is gone. A path that cannot be looked up counts as absent.
  f.wallet_file = fs::exists(fs::symlink_status(target.node_files() / "wallet.dat", ec));

  bool wallet_answered = false;
  auto info = node_target_rpc(target, "getblockchaininfo", Json::array());
  // The node counts as running when this call succeeds; a node that is up but refuses it is
  // treated like a stopped one.
  f.running = info.ok();
  if (f.running) {
    if (auto wallet = node_target_rpc(target, "getwalletinfo", Json::array())) {
      wallet_answered = true;
      std::uint64_t asset_count = 0;
      // The answer is an object with one member for each asset, so its size is the count; a failed
      // call leaves 0.
      if (auto assets = node_target_rpc(target, "listmyassets", Json::array()); assets && assets->is_object())
        asset_count = assets->size();
      const Json& w = *wallet;
      const std::uint64_t txcount = member_u64(w, "txcount").value_or(0);
      const Amount balance = wallet_sum(w, "balance");
      const Amount unconfirmed = wallet_sum(w, "unconfirmed_balance");
      const Amount immature = wallet_sum(w, "immature_balance");
      // A history alone is enough: 3 transactions and a balance of 0 still make has_value true,
      // and with it need_confirm.
      f.has_value = txcount > 0 || balance.is_positive() || unconfirmed.is_positive() || immature.is_positive() ||
                    asset_count != 0;
      PreflightWallet facts;
      facts.txcount = txcount;
      facts.balance = balance;
      // Immature coins are shown together with the unconfirmed ones: 2 unconfirmed and 3 immature
      // give 5. The test above looks at them one by one.
      facts.unconfirmed = unconfirmed + immature;
      facts.assets = asset_count;
      // The node gives this member for encrypted wallets only, so its presence decides; its value
      // is 0 while the wallet is locked.
      facts.encrypted = json_member(w, "unlocked_until") != nullptr;
      facts.bip44 = preflight_wallet_has_words(target);
      f.wallet = facts;
    }
    f.chain = preflight_chain_facts(*info);
    // A node that prunes but reports height 0 is judged by its block count like any other.
    if (f.chain->pruned && f.chain->pruneheight != 0)
      f.branch = "prune";
    else
      f.branch = f.chain->blocks < 50000 ? "new" : "full";
  } else {
    // Without an answer the wallet's content cannot be known. No wallet file means a fresh start;
    // an existing one leaves the branch open.
    f.branch = f.wallet_file ? "unknown" : "new";
    f.brand_new = !f.wallet_file;
  }
  f.need_confirm = f.has_value;

  // The first reason that applies is the one shown, with the configuration ahead of the rest. A
  // stopped node is blocked only when a wallet file exists, because its value could not be
  // checked; without a file the restore may go on.
  if (conf_setting_on(conf, "disablewallet") || conf_setting_on(conf, "wallet"))
    f.blocked = std::string(kBlockedConfText);
  else if (!target.node_program)
    f.blocked = std::string(kBlockedNoProgramText);
  else if (f.running && !wallet_answered)
    f.blocked = std::string(kBlockedNoWalletAnswerText);
  else if (!f.running && f.wallet_file)
    f.blocked = std::string(kBlockedStartNodeText);
  return f;
}

PreflightReport words_restore_preflight() {
  const NodeTarget target = default_node_target();
  PreflightFacts f = preflight_facts(target);
  // The texts, wallet and chain are moved out of f, so it must not be read for them after this.
  PreflightReport r{.running = f.running,
                    .brand_new = f.brand_new,
                    .wallet_file = f.wallet_file,
                    .wallet = std::move(f.wallet),
                    .has_value = f.has_value,
                    .need_confirm = f.need_confirm,
                    .chain = std::move(f.chain),
                    .branch = std::move(f.branch),
                    .blocked = std::move(f.blocked),
                    .phrase = std::move(f.phrase)};
  // Without a saved record the state keeps its default, which tells the caller there is no restore
  // to go on with.
  if (auto state = load_words_restore_state(target.app_folder)) r.state = words_restore_state_json(*state);
  r.busy = words_restore_running();
  r.rescanning = wallet_rescan_active();
  r.shop = read_app_mode().mode == "shop";
  r.channel = "pipe";
  return r;
}

}  // namespace qs::recovery
