/*
 * Turns the node's chain messages about the shop's asset into a short list of notices.
 * shop_notices takes the asset from the shop profile, reduces it to its base name and asks a
 * shared, time-limited value for the list. When that value needs filling, notices_of_asset reads
 * the messages, keeps those of the asset and fetches each one's document through the IPFS gateway.
 * Whatever cannot be read is skipped, so callers get a shorter or empty list instead of an error.
 */
#include "talk/talk_notices.h"

#include <memory>
#include <mutex>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/ipfs_gateway.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "runtime/fresh_value.h"
#include "shop_server/server_state.h"

namespace qs::talk {

namespace {

constexpr size_t kMostNotices = 10;
constexpr std::chrono::milliseconds kNoticeFetchLimit{10'000};

// The first key that is present decides, even when its member is not text: the result is then null
// and later keys are not tried.
const std::string* first_text(const Json& v, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (const Json* m = json_member(v, k)) return json_text(m);
  }
  return nullptr;
}

std::string text_or_empty(const Json& v, std::string_view key) {
  const std::string* t = member_str(v, key);
  return t ? *t : "";
}

}  // namespace

BOOST_DESCRIBE_STRUCT(ShopNotice, (), (title, body, image, time))
const RecordForm<ShopNotice>& record_form(Tag<ShopNotice>) {
  static const RecordForm<ShopNotice> form = described_form<ShopNotice>("ShopNotice");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopNotices, (), (notices))
const RecordForm<ShopNotices>& record_form(Tag<ShopNotices>) {
  static const RecordForm<ShopNotices> form = described_form<ShopNotices>("ShopNotices");
  return form;
}

// " SHOP! " becomes "SHOP". A name of nothing but "!" becomes empty, which shop_notices takes as
// no asset.
std::string notice_base_name(std::string_view asset) {
  std::string_view base = trim_unicode_ws(asset);
  while (!base.empty() && base.back() == '!') base.remove_suffix(1);
  return std::string(base);
}

// A bare prefix is not enough: for "SHOP" the names "SHOP!", "SHOP~NEWS" and "SHOP/TEA" match, but
// "SHOPPING" does not. An empty base is refused first, as it is a prefix of every name.
bool message_of_asset(std::string_view message_asset, std::string_view base) {
  if (base.empty() || !message_asset.starts_with(base)) return false;
  const std::string_view rest = message_asset.substr(base.size());
  return rest.empty() || rest == "!" || rest.starts_with('~') || rest.starts_with('/');
}

std::string message_hash(const Json& message) {
  // A member that is present but no text ends the search, as "absent only"
  // falls through.
  for (std::string_view k : {"IPFS Hash", "ipfs_hash", "Message"}) {
    if (const Json* m = json_member(message, k)) {
      const std::string* t = json_text(m);
      return t ? *t : "";
    }
  }
  return "";
}

namespace {

ShopNotices notices_of_asset(const std::string& base);

// The notices of the shop's asset worked out at most once per period: the
// public route would otherwise ask the node and the gateway on every request.
struct RecentNotices {
  // The asset the value was made for. There is a single slot, so asking for another asset replaces
  // it and notices of the earlier asset are not shown under the new one.
  std::string base;
  std::shared_ptr<FreshValue<ShopNotices>> value;
};
std::mutex& recent_notices_mu() {
  static std::mutex mu;
  return mu;
}
RecentNotices& recent_notices_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<RecentNotices> slot;
  return *slot;
}
FreshValue<ShopNotices>& recent_notices(const std::string& base) {
  std::lock_guard lock(recent_notices_mu());
  RecentNotices& slot = recent_notices_slot();
  if (!slot.value || slot.base != base) slot = {base, std::make_shared<FreshValue<ShopNotices>>(kNoticesFresh)};
  return *slot.value;
}

}  // namespace

// Without a profile, or when its asset is missing, not text or blank, the list is empty and the
// node is not asked.
ShopNotices shop_notices(const shop_server::ServerState& state) {
  ShopNotices out;
  std::string asset;
  if (state.shop_profile) {
    asset = state.shop_profile->with([](const Json& profile) {
      const std::string* a = member_str(profile, "asset");
      return a ? *a : std::string();
    });
  }
  const std::string base = notice_base_name(asset);
  if (base.empty()) return out;
  return recent_notices(base).get([&] { return notices_of_asset(base); });
}

void forget_shop_notices_for_tests() {
  std::lock_guard lock(recent_notices_mu());
  recent_notices_slot() = {};
}

namespace {

// Messages are handled one after another, and each failure costs only its own message: a foreign
// asset, a missing or malformed hash, a gateway error or a body that is not JSON. Only a node
// answer that is no array empties the whole list.
ShopNotices notices_of_asset(const std::string& base) {
  ShopNotices out;
  auto messages = node_rpc("viewallmessages", Json::array());
  if (!messages || !messages->is_array()) return out;
  for (const Json& m : *messages) {
    const std::string* name = first_text(m, {"Asset Name", "asset_name"});
    if (!name || !message_of_asset(*name, base)) continue;
    const std::string hash = message_hash(m);
    // Chain data goes into a gateway address only when it is a plain CID.
    if (hash.empty() || !ipfs::ipfs_cid_ok(hash)) continue;
    HttpResponse r = ipfs::gateway_send({.method = "GET", .url = ipfs::ipfs_gateway_url(hash), .timeout = kNoticeFetchLimit});
    if (!r.ok()) continue;
    auto doc = json_parse(r.body);
    if (!doc) continue;
    // The fields may sit inside a "quorn_notice" member or at the top of the document. Absent ones
    // become empty strings, so a notice without a title is still listed.
    const Json* inner = json_member(*doc, "quorn_notice");
    const Json& part = inner ? *inner : *doc;
    ShopNotice n{text_or_empty(part, "title"), text_or_empty(part, "body"), text_or_empty(part, "image"), Json()};
    if (const Json* t = json_member(m, "Time")) {
      n.time = *t;
    } else if (const Json* t2 = json_member(m, "time")) {
      n.time = *t2;
    }
    out.notices.push_back(std::move(n));
    // The limit counts finished notices, not messages, so skipped messages do not use it up.
    // Stopping here also saves the gateway requests for the rest.
    if (out.notices.size() == kMostNotices) break;
  }
  return out;
}

}  // namespace

}  // namespace qs::talk
