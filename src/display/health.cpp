/*
 * Gathers what the node says about chain, wallet and assets, adds the developer share and turns it
 * into one answer with a sentence for the node and one for the wallet. Asking and judging are
 * separate: money_status makes the calls, and money_status_from works only on the replies it is
 * given. A failed reply is passed on as it is, so one failed call does not stop the others from
 * being used.
 */
#include "display/health.h"

#include <algorithm>

#include "base/json.h"
#include "base/record_describe.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::display {

namespace {

// 20 blocks behind still counts as in step, 21 does not.
constexpr std::uint64_t kInStep = 21;  // blocks behind from which the node is catching up
constexpr std::string_view kSongPrefix = "QUORN/SONG/";

// The node writes amounts as numbers of at most eight decimals; anything
// else counts as none.
Amount amount_or_zero(const Json* v) {
  return v && v->is_number() ? amount_from_json(*v).value_or(Amount()) : Amount();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(MoneyNode, (), (ok, blocks, behind, why))
const RecordForm<MoneyNode>& record_form(Tag<MoneyNode>) {
  static const RecordForm<MoneyNode> form = described_form<MoneyNode>("MoneyNode");
  return form;
}

BOOST_DESCRIBE_STRUCT(MoneyWallet, (), (state, rvn, why))
const RecordForm<MoneyWallet>& record_form(Tag<MoneyWallet>) {
  static const RecordForm<MoneyWallet> form = described_form<MoneyWallet>("MoneyWallet");
  return form;
}

BOOST_DESCRIBE_STRUCT(SongLeft, (), (name, left))
const RecordForm<SongLeft>& record_form(Tag<SongLeft>) {
  static const RecordForm<SongLeft> form = described_form<SongLeft>("SongLeft");
  return form;
}

BOOST_DESCRIBE_STRUCT(MoneyStatus, (), (node, wallet, our_share, songs))
const RecordForm<MoneyStatus>& record_form(Tag<MoneyStatus>) {
  static const RecordForm<MoneyStatus> form = described_form<MoneyStatus>("MoneyStatus");
  return form;
}

MoneyStatus money_status_from(const Result<Json>& chain, const Result<Json>& wallet, devfee::DevfeeSummary share,
                              const Result<Json>& assets) {
  MoneyStatus out;
  out.node.ok = chain.ok();
  if (chain.ok()) {
    const auto blocks = member_u64(*chain, "blocks");
    const auto headers = member_u64(*chain, "headers");
    out.node.blocks = blocks.value_or(0);
    // The comparison guards an unsigned subtraction: with fewer headers than blocks it would wrap
    // to a huge number. Blocks 100 and headers 121 give 21, the first value reported as catching
    // up; without headers it stays 0.
    if (headers && *headers >= out.node.blocks) out.node.behind = *headers - out.node.blocks;
  }
  // ok is tested first, because a failed call leaves behind at 0, which would otherwise read as in
  // step.
  out.node.why = !out.node.ok                  ? "노드가 꺼져 있습니다. 결제 확인이 안 됩니다."
                 : out.node.behind < kInStep ? "정상입니다."
                                               : "따라잡는 중입니다. 방금 들어온 결제가 아직 안 보일 수 있습니다.";

  out.wallet.state = "no_passphrase";
  if (wallet.ok()) {
    out.wallet.rvn = amount_or_zero(json_member(*wallet, "balance"));
    // The node gives unlocked_until only for a wallet with a passphrase: 0 means locked, another
    // value means open until then. Without the member the state set above stands.
    if (auto until = member_i64(*wallet, "unlocked_until")) out.wallet.state = *until == 0 ? "locked" : "unlocked";
  }
  out.wallet.why = out.wallet.state == "unlocked" ? "열려 있습니다. 볼일이 끝나면 잠그는 편이 안전합니다."
                   : out.wallet.state == "locked" ? "잠겨 있습니다. 자산을 보내려면 잠깐 열어야 합니다."
                                                  : "암호가 걸려 있지 않습니다. 걸어 두시는 편이 안전합니다.";

  out.our_share = std::move(share);

  // A failed call or a reply that is not an object leaves the list of songs empty.
  if (assets.ok() && assets->is_object())
    for (auto it = assets->begin(); it != assets->end(); ++it) {
      const std::string& name = it.key();
      // In Ravencoin a name ending in "!" is the owner token of an asset, not units of the song,
      // so it is left out.
      if (name.size() <= 10 || !name.starts_with(kSongPrefix) || name.ends_with('!')) continue;
      // A value that is not a usable number still lists the song, with an amount of zero.
      out.songs.push_back(SongLeft{name, amount_or_zero(&it.value())});
    }
  // Sorted by the bytes of the name, so the order does not depend on how the node lists its
  // assets.
  std::stable_sort(out.songs.begin(), out.songs.end(),
                   [](const SongLeft& a, const SongLeft& b) { return a.name < b.name; });
  return out;
}

MoneyStatus money_status() {
  const Result<Json> chain = node_rpc("getblockchaininfo", Json::array());
  const Result<Json> wallet = node_rpc("getwalletinfo", Json::array());
  devfee::DevfeeSummary share = devfee::devfee_summary();
  const Result<Json> assets = node_rpc("listmyassets", Json::array());
  return money_status_from(chain, wallet, std::move(share), assets);
}

}  // namespace qs::display
