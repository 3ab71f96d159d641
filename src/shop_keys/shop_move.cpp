/*
 * Replaces the nostr_pubkey in the shop asset's IPFS metadata by the key derived from the wallet's
 * words, announces the new file through a reissue, and then switches the local key file.
 * build_key_move_plan gathers the asset data from the node, the metadata from a gateway and the
 * derived public key, and fills blocked when the move cannot go ahead. shop_key_move builds that
 * plan afresh instead of taking one from its caller, then pins, reissues and switches in that
 * order. The shared state is the pair of gateway bases, under a mutex, and the atomic flag that
 * admits one move at a time.
 */
#include "shop_keys/shop_move.h"

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "assets/asset_issue.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_gateway.h"
#include "ipfs/status_phrase.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"
#include "nostr/events.h"
#include "shop/shop_chain.h"
#include "shop_keys/shop_key.h"
#include "wallet/wallet_queries.h"
#include "wallet/words_fetch.h"

namespace qs::shop_keys {

namespace {

// An asset's supply cap: 21,000,000,000 units, the same count as the
// chain's RVN cap.
constexpr Amount kSupplyCap = Amount::from_sats(Amount::kMaxSats);
// Applies to each gateway request, not to the whole read: three bases that all time out take about
// 36 seconds.
constexpr std::chrono::seconds kGatewayLimit{12};
constexpr std::string_view kNoInfoText = "이 가게에는 아직 정보가 붙어 있지 않습니다.";
constexpr std::string_view kNoShopAssetText = "이 지갑에 가게 자산이 없습니다.";
constexpr std::string_view kLockedReissueText = "이 자산은 재발행이 잠겨 있습니다. 간판 열쇠를 바꿀 수 없습니다.";
constexpr std::string_view kSameKeyText = "이미 12단어에서 나온 열쇠를 쓰고 있습니다. 바꿀 것이 없습니다.";
constexpr std::string_view kPlanNote =
    "수량은 안 늘려도 됩니다(0). 늘리면 그만큼 단골에게 나눠 줄 수 있습니다 — 값은 어느 쪽이든 100 RVN 한 번입니다.";
constexpr std::string_view kMovedNote =
    "공개 장부에 새겼습니다. 확인되기까지 몇 분 걸리고, 그동안 손님 화면은 옛 정보를 볼 수 있습니다.";
constexpr std::string_view kBelowZeroText = "수량은 0보다 작을 수 없습니다.";
constexpr std::string_view kShapeText = "가게 정보의 모양이 다릅니다.";
constexpr std::string_view kIpfsAddText = "새 가게 정보를 IPFS 파일창고에 올리지 못했습니다.";
constexpr std::string_view kBusyText = "이미 옮기는 중입니다.";

struct Gateways {
  std::mutex mu;
  std::string product;
  std::string public_base = "https://ipfs.io/ipfs/";
};
Gateways& gateways() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Gateways> g;
  return *g;
}

std::atomic<bool> g_moving{false};

// The words-derived signboard key's public key, or the seed error.
Result<std::string> words_pubkey() {
  wallet::WordsFetch fetched = wallet::fetch_my_words_timed();
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&fetched)) return fail(wallet::seed_error_text(*kind));
  auto& words = std::get<wallet::FetchedWords>(fetched);
  // The label is the signboard key's own, so the public key announced on the chain belongs to the
  // key that switch_shopkey_to_seed later puts in the file. The reference words points into
  // fetched and cannot be used once fetched is overwritten.
  std::optional<SecretKey> key = mnemonic_to_seed(kShopKeyLabel, words.words, words.passphrase);
  fetched = wallet::WordsFetchError::Other;  // wipes the words
  if (!key) return fail(wallet::seed_error_text(wallet::WordsFetchError::Other));
  auto pair = nostr::keypair_from_secret(*key);
  if (!pair) return std::move(pair).take_error();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), pair->xonly.size()));
}

// Turns the callback of run_reissue into a blocking call. The callback must come exactly once: a
// second set_value would throw, and without any call get() would wait for good, since the local
// share keeps the promise alive.
Result<Json> reissue_and_wait(assets::ReissueRequest request, std::optional<std::string> passphrase) {
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  std::future<Result<Json>> got = answer->get_future();
  assets::run_reissue(std::move(request), wallet::share_passphrase(std::move(passphrase)),
                      [answer](Result<Json> r) { answer->set_value(std::move(r)); });
  return got.get();
}

// Whole units, the fraction dropped.
std::string max_add_text(Amount max_add) {
  // Integer division drops the fraction: 1,250,000,000 sats, which is 12.5 units, gives 12. A
  // negative amount counts as 0.
  return std::to_string(std::max<std::int64_t>(max_add.sats(), 0) / Amount::kPerRvn);
}

}  // namespace

void set_key_move_gateways(std::string product, std::string public_base) {
  Gateways& g = gateways();
  std::lock_guard lock(g.mu);
  g.product = std::move(product);
  g.public_base = std::move(public_base);
}

Result<ShopAssetInfo> read_shop_asset_info(const std::string& asset) {
  auto data = node_rpc("getassetdata", Json::array({asset}));
  if (!data) return std::move(data).take_error();
  ShopAssetInfo info;
  if (data->is_object()) {
    if (const auto h = data->find("ipfs_hash"); h != data->end() && h->is_string()) info.cid = h->get<std::string>();
    if (const auto a = data->find("amount"); a != data->end() && a->is_number())
      info.amount = amount_from_json(*a).value_or(Amount());
    if (const auto r = data->find("reissuable"); r != data->end() && r->is_number_integer()) info.reissuable = *r == 1;
  }
  if (info.cid.empty()) return fail(std::string(kNoInfoText));
  // Stays as the reason when the CID is unusable and no gateway is asked; otherwise it ends up
  // holding the failure of the last gateway tried.
  std::string last_error = "CID";
  // A CID that cannot go into a URL is the read failure, with no request.
  if (ipfs::ipfs_cid_ok(info.cid)) {
    std::vector<std::string> bases = {ipfs::ipfs_gateway_base() + "/ipfs/"};
    {
      // The bases are copied under the lock, which is released before the requests start, so a
      // slow gateway cannot hold up set_key_move_gateways.
      Gateways& g = gateways();
      std::lock_guard lock(g.mu);
      if (!g.product.empty()) bases.push_back(g.product);
      if (!g.public_base.empty()) bases.push_back(g.public_base);
    }
    for (const std::string& base : bases) {
      const HttpResponse r = http_send({.url = base + info.cid, .timeout = kGatewayLimit, .dedicated = true});
      if (r.status == 0 || !r.ok()) {
        last_error = r.error;
        continue;
      }
      if (r.status < 200 || r.status > 299) {
        last_error = ipfs::http_status_text(r.status);
        continue;
      }
      auto parsed = json_parse(r.body);
      if (!parsed) {
        last_error = parsed.message();
        continue;
      }
      // Any valid JSON is accepted here, an array or a number too, so callers check is_object
      // before they look up fields.
      info.metadata = std::move(*parsed);
      return info;
    }
  }
  return fail("가게 정보를 읽지 못했습니다(" + info.cid + "): " + last_error);
}

BOOST_DESCRIBE_STRUCT(KeyMovePlan, (),
                      (asset, cid, amount, reissuable, max_add, now_pubkey, new_pubkey, blocked, burn, note))
const RecordForm<KeyMovePlan>& record_form(Tag<KeyMovePlan>) {
  static const RecordForm<KeyMovePlan> form = described_form<KeyMovePlan>("KeyMovePlan");
  return form;
}

Result<KeyMovePlan> build_key_move_plan() {
  auto found = shop::list_shop_assets();
  if (!found) return std::move(found).take_error();
  if (!found->asset) return fail(std::string(kNoShopAssetText));
  auto info = read_shop_asset_info(*found->asset);
  if (!info) return std::move(info).take_error();
  KeyMovePlan plan{.asset = *found->asset, .cid = info->cid, .amount = info->amount, .reissuable = info->reissuable};
  if (info->metadata.is_object())
    if (const auto k = info->metadata.find("nostr_pubkey"); k != info->metadata.end() && k->is_string())
      plan.now_pubkey = k->get<std::string>();
  auto fresh = words_pubkey();
  if (fresh) plan.new_pubkey = *fresh;
  // With 1,000 units issued the room is 20,999,999,000; a supply at or over the cap gives 0, not a
  // negative room.
  plan.max_add = std::max(kSupplyCap - info->amount, Amount());
  // The first reason that fits wins. A failed key derivation still returns a plan, with new_pubkey
  // empty and blocked set, so the caller can show the rest.
  if (!info->reissuable)
    plan.blocked = std::string(kLockedReissueText);
  else if (!fresh)
    plan.blocked = fresh.message();
  else if (*fresh == plan.now_pubkey)
    plan.blocked = std::string(kSameKeyText);
  plan.note = std::string(kPlanNote);
  return plan;
}

BOOST_DESCRIBE_STRUCT(KeyMoved, (), (txid, asset, qty, cid, pubkey, owner_pinned, note))
const RecordForm<KeyMoved>& record_form(Tag<KeyMoved>) {
  static const RecordForm<KeyMoved> form = described_form<KeyMoved>("KeyMoved");
  return form;
}

Result<KeyMoved> shop_key_move(const sending::TypedAmount& qty, std::optional<std::string> passphrase) {
  if (g_moving.exchange(true)) return fail(std::string(kBusyText));
  // Made only after the flag was won, so a refused second call cannot clear the flag of the
  // running move. Its destructor frees the flag on each return below.
  struct Release {
    ~Release() { g_moving = false; }
  } release;
  auto plan = build_key_move_plan();
  if (!plan) return std::move(plan).take_error();
  if (plan->blocked) return fail(*plan->blocked);
  // The empty fallback is not reached: a plan without new_pubkey always has blocked set and has
  // returned above.
  const std::string pubkey = plan->new_pubkey.value_or("");
  if (qty.amount.is_negative()) return fail(std::string(kBelowZeroText));
  // Units come in whole 1e-8 steps; a quantity past the cap is too many.
  const Amount units = qty.amount;
  // A quantity equal to max_add passes, and 0 passes even when no room is left. The 210억 in the
  // message is kSupplyCap written out, 21,000,000,000.
  if (plan->max_add < units)
    return fail("너무 많습니다. 지금 넣을 수 있는 최대는 " + max_add_text(plan->max_add) +
                "개입니다 — 이미 있는 것까지 더하면 상한(210억)을 넘습니다.");
  if (!qty.refused.empty()) return sending::amount_refusal("reissue", qty);
  // The plan carries no metadata, so it is read again. Only nostr_pubkey is replaced; the other
  // fields go into the new file as they were read.
  auto info = read_shop_asset_info(plan->asset);
  if (!info) return std::move(info).take_error();
  if (!info->metadata.is_object()) return fail(std::string(kShapeText));
  info->metadata["nostr_pubkey"] = pubkey;
  auto added = ipfs::ipfs_add_pinned("shop.json", json_write(info->metadata));
  if (!added) return std::move(added).take_error();
  if (added->cid.empty()) return fail(std::string(kIpfsAddText));
  auto address = wallet::node_new_address("");
  if (!address) return std::move(address).take_error();
  const std::string to = std::move(*address);
  auto sent = reissue_and_wait(
      {.asset = plan->asset, .qty = qty, .to_address = to, .keep_reissuable = true, .new_ipfs = added->cid},
      std::move(passphrase));
  // A failed reissue returns here, before switch_shopkey_to_seed, so the local key file stays as
  // it was.
  if (!sent) return std::move(sent).take_error();
  KeyMoved moved{
      .asset = plan->asset, .qty = units, .cid = added->cid, .pubkey = pubkey, .note = std::string(kMovedNote)};
  if (sent->is_object()) {
    if (const auto t = sent->find("txid"); t != sent->end() && t->is_string()) moved.txid = t->get<std::string>();
    if (const auto o = sent->find("owner_pinned"); o != sent->end()) moved.owner_pinned = *o;
  }
  auto switched = switch_shopkey_to_seed();
  if (!switched) return std::move(switched).take_error();
  return moved;
}

}  // namespace qs::shop_keys
