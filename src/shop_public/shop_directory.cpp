/*
 * Builds the list of shops for the phones and looks up one shop's history. shops_directory answers
 * from state.shop_list_cache while that is fresh; otherwise it lists the shops, turns each row
 * into a card in parallel through directory_cards and fetch_shop_card, sorts the cards, and stores
 * the finished JSON before replying. The history route shares none of this and asks the chain on
 * each request.
 */
#include "shop_public/shop_directory.h"

#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "ipfs/ipfs_gateway.h"
#include "net/http_client.h"
#include "records/json_members.h"
#include "records/orderings.h"
#include "runtime/spawn_value.h"
#include "shop/shop_chain.h"
#include "shop/shop_metadata.h"
#include "shop_public/public_answers.h"
#include "shop_server/json_replies.h"

namespace qs::shop_public {

namespace {

constexpr std::string_view kNoShopNameText = "가게 이름이 없습니다.";
// Bytes, not characters: a Hangul syllable takes three in UTF-8, so at most 13 of them fit.
constexpr size_t kShopNameMaxBytes = 40;

struct DirectoryAnswer {
  std::vector<Json> shops;
  uint64_t count = 0;
};

BOOST_DESCRIBE_STRUCT(DirectoryAnswer, (), (shops, count))
const RecordForm<DirectoryAnswer>& record_form(Tag<DirectoryAnswer>) {
  static const RecordForm<DirectoryAnswer> form = described_form<DirectoryAnswer>("DirectoryAnswer");
  return form;
}

std::optional<Json> directory_document(const Json& row, std::chrono::milliseconds limit) {
  const std::string* cid = member_str(row, "ipfs_hash");
  // Chain data: only a plain CID goes into the gateway address.
  if (!cid || !ipfs::ipfs_cid_ok(*cid)) return std::nullopt;
  // One limit serves both connecting and the whole request, so a slow gateway delays a card but
  // cannot hold it up without end.
  HttpResponse got = http_send({.url = ipfs::ipfs_gateway_url(*cid),
                                .timeout = limit,
                                .connect_timeout = limit,
                                .max_body = kShopDocumentMaxBytes});
  if (!got.ok() || got.status < 200 || got.status > 299) return std::nullopt;
  auto document = json_parse(got.body);
  if (!document) return std::nullopt;
  return std::move(document.value());
}

// Every row's card, fetched at once on the blocking pool, each task with a
// copy of its row; a task that fails is left out.
std::vector<Json> directory_cards(const std::vector<Json>& rows) {
  std::vector<Json> cards;
  std::vector<std::future<Json>> tasks;
  tasks.reserve(rows.size());
  for (const Json& row : rows) tasks.push_back(rt_spawn_value([row] { return fetch_shop_card(row); }));
  // Collected in the order of the rows, whichever finishes first. The wait lasts as long as the
  // slowest fetch, not the sum of them.
  for (auto& task : tasks) {
    try {
      // get() rethrows what the task threw, so the catch is per task and one failure costs one
      // card.
      cards.push_back(task.get());
    } catch (...) {
    }
  }
  return cards;
}

}  // namespace

Json fetch_shop_card(const Json& row, std::chrono::milliseconds limit) {
  return shop::shop_profile_from_metadata(row, directory_document(row, limit));
}

ServerResponse shops_directory(const shop_server::ServerState& state) {
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  // A kept answer from a clock that was set back stays until now passes it
  // by a minute.
  auto kept = state.shop_list_cache->with([now](const shop_server::ShopListCache& c) -> std::optional<Json> {
    // Fetched at 1000, the list is served until 1059; at 1060 the difference is 60 and it is built
    // again.
    if (c.value && now - c.fetched_at < kDirectoryKeepSeconds) return *c.value;
    return std::nullopt;
  });
  if (kept) return shop_server::json_reply(HttpStatus::ok, *kept);

  auto listing = shop::list_shops(kDirectoryShopLimit, 0);
  // A failed listing leaves the cache untouched, so the next request tries again.
  if (!listing) return shop_server::public_error_reply(ErrorKind::Upstream, "GET /api/shops", listing.message());
  std::vector<Json> rows;
  for (const shop::ShopRow& shop : listing->shops) rows.push_back(record_json(shop));

  DirectoryAnswer answer;
  answer.shops = directory_cards(rows);
  sort_by_asset_name(answer.shops);
  // Counted from the cards, not the rows, so it matches the list even when a task failed.
  answer.count = answer.shops.size();
  Json body = record_json(answer);
  state.shop_list_cache->set(shop_server::ShopListCache{.fetched_at = now, .value = body});
  return shop_server::json_reply(HttpStatus::ok, body);
}

ServerResponse shops_route(const shop_server::ServerState& state, ServerRequest&) { return shops_directory(state); }

ServerResponse shop_history_route(const shop_server::ServerState&, ServerRequest& request) {
  auto query = decode_query(request.query());
  if (!query) return bad_request_undecodable();
  auto name = last_query_value(*query, "a");
  // The size is looked at only once the name is known to exist; a missing, empty or overlong name
  // gets the same refusal.
  if (!name || name->empty() || name->size() > kShopNameMaxBytes)
    return shop_server::error_reply(ErrorKind::BadInput, std::string(kNoShopNameText));
  auto history = shop::shop_history(*name);
  if (!history) return shop_server::public_error_reply(ErrorKind::Upstream, "GET /api/shop-history", history.message());
  return shop_server::json_reply(HttpStatus::ok, record_json(*history));
}

}  // namespace qs::shop_public
