/*
 * Walks the block trees named by shop asset records and stores the blocks the local daemon lacks.
 * helping_round supplies the node's listing call to helping_round_with, which gathers records
 * under two name patterns and passes each usable hash to round_walk. The walk asks the daemon for
 * a block first and turns to gateways only when that fails. Gateway bytes are matched against the
 * CID before they are stored, and the links in each block obtained feed the walk's stack. The
 * calls run one after another, so a round lasts as long as its waits together.
 */
#include "ipfs/help_round.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/block_helpers.h"
#include "ipfs/daemon_client.h"
#include "node_rpc/node_rpc.h"

namespace qs::ipfs {

namespace {

// The 200 covers both patterns together, the 40 counts CIDs tried for one asset, found or not, and
// the 4 MiB cap applies to daemon replies as well as gateway blocks.
constexpr size_t kRoundAssets = 200;
constexpr size_t kRoundBlocksPerAsset = 40;
constexpr size_t kRoundBlockBytes = 4'194'304;

HttpResponse round_post(const std::string& path, std::chrono::seconds limit, std::string body = {},
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest req;
  req.method = "POST";
  req.url = ipfs_api_url(path);
  req.timeout = limit;
  req.body = std::move(body);
  req.headers = std::move(headers);
  req.max_body = kRoundBlockBytes;
  req.idempotent = false;
  return http_send(req);
}

bool round_success(const HttpResponse& r) { return r.ok() && r.status >= 200 && r.status <= 299; }

// A failed, empty or mismatching answer moves on to the next address, so one bad gateway cannot
// end the search. Each address may take its full 8 seconds.
std::optional<std::string> round_gateway_fetch(const std::vector<std::string>& urls, const std::string& cid) {
  for (const std::string& url : urls) {
    HttpResponse r = http_send({.url = url,
                                .headers = {{"accept", "application/vnd.ipld.raw"}},
                                .timeout = std::chrono::seconds(8),
                                .max_body = kRoundBlockBytes});
    if (round_success(r) && !r.body.empty() && block_matches_cid(r.body, cid)) return std::move(r.body);
  }
  return std::nullopt;
}

bool round_store(const std::string& block) {
  MultipartForm form;
  form.add_file("data", "b", block);
  // Read before finish() consumes the form, because the header must name the boundary the body was
  // built with.
  const std::string type = form.content_type();
  return round_success(round_post("block/put?cid-codec=dag-pb&mhtype=sha2-256&mhlen=32", std::chrono::seconds(30),
                                  std::move(form).finish(), {{"Content-Type", type}}));
}

// The gateways shops announce for themselves. Whose announcements to ask
// for is not settled, and a query naming no author is refused, so no shop
// gateway is ever found and only the fixed gateways are tried.
std::vector<std::string> round_shop_gateways() { return {}; }

// New blocks stored for one asset's file.
std::uint64_t round_walk(const std::string& root, const std::vector<std::string>& shop_gateways) {
  // Last in, first out: for a root linking A then B, B and everything below it come before A.
  std::vector<std::string> stack{root}, visited;
  std::uint64_t fresh = 0;
  auto push_links = [&stack](std::string_view block) {
    for (std::string& c : dag_pb_link_cids(block)) stack.push_back(std::move(c));
  };
  while (!stack.empty()) {
    const std::string cid = std::move(stack.back());
    stack.pop_back();
    // Past the limit the stack is only drained, with no more requests. A root with 60 distinct
    // links gets itself and 39 of them tried.
    if (visited.size() >= kRoundBlocksPerAsset) continue;
    if (std::find(visited.begin(), visited.end(), cid) != visited.end()) continue;
    // Marked before the outcome is known, so a CID that could not be had is not tried again when
    // another block links to it.
    visited.push_back(cid);
    if (ipfs_block_alive(cid, std::chrono::seconds(4))) {
      // A block the daemon can deliver is not counted as new, but its links are still followed,
      // since blocks below it may be missing.
      HttpResponse got = round_post("block/get?arg=" + percent_encode(cid), std::chrono::seconds(8));
      if (round_success(got)) push_links(got.body);
      continue;
    }
    auto block = round_gateway_fetch(block_source_urls(shop_gateways, cid), cid);
    // A block no gateway delivers ends only its own branch; the CIDs already stacked are still
    // tried.
    if (!block || !round_store(*block)) continue;
    (void)round_post("pin/add?arg=" + percent_encode(cid) + "&recursive=false", std::chrono::seconds(20));
    // The pin covers this one block, as its children may not be here yet. Its answer is ignored,
    // so the count means stored blocks.
    ++fresh;
    push_links(*block);
  }
  return fresh;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(HelpRound, (), (shop, new_blocks, no_file, note))
const RecordForm<HelpRound>& record_form(Tag<HelpRound>) {
  static const RecordForm<HelpRound> form = described_form<HelpRound>("HelpRound");
  return form;
}

Result<HelpRound> helping_round_with(const ShopAssetListing& listing) {
  std::vector<std::pair<std::string, Json>> table;
  for (std::string_view pattern : {"QS.S.*", "SHOP.*"}) {
    auto answer = listing(pattern);
    // A failed first listing is passed over, while a failed second one ends the round, even when
    // the first gave records.
    if (!answer) {
      if (pattern == "SHOP.*") return std::move(answer).take_error();
      continue;
    }
    if (!answer->is_object()) return fail("공개 장부가 목록을 주지 않았습니다.");
    // Both patterns fill one table: 150 names from the first leave room for 50 from the second. A
    // name already present keeps its first record.
    for (auto it = answer->begin(); it != answer->end() && table.size() < kRoundAssets; ++it)
      if (std::none_of(table.begin(), table.end(), [&](const auto& e) { return e.first == it.key(); }))
        table.emplace_back(it.key(), it.value());
  }
  std::uint64_t shops = 0, new_blocks = 0, no_file = 0;
  for (const auto& [name, record] : table) {
    const Json* hash = record.is_object() && record.contains("ipfs_hash") ? &record["ipfs_hash"] : nullptr;
    // A missing hash, one that is not text and one that is not a version-0 CID all count as
    // no_file, and none reaches the daemon.
    if (!hash || !hash->is_string() || !cidv0_sha256_digest(hash->get_ref<const std::string&>())) {
      ++no_file;
      continue;
    }
    new_blocks += round_walk(hash->get<std::string>(), round_shop_gateways());
    ++shops;
  }
  return HelpRound{
      shops, new_blocks, no_file,
      new_blocks == 0
          ? "새로 받을 것이 없었습니다. 이미 들고 있거나, 지금 아무 데서도 못 구합니다."
          : "이 컴퓨터가 그 가게들의 사진과 정보를 대신 들고 있습니다. 가게가 꺼져 있어도 손님이 볼 수 있습니다."};
}

Result<HelpRound> helping_round() {
  return helping_round_with([](std::string_view pattern) {
    return node_rpc("listassets", Json::array({std::string(pattern), true, 200, 0}));
  });
}

}  // namespace qs::ipfs
