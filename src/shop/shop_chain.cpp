#include "shop/shop_chain.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "shop/shop_names.h"

namespace qs::shop {

namespace {

Json copy_or_null(const Json& details, const char* key) {
  const Json* v = json_member(details, key);
  return v ? *v : Json(nullptr);
}

}  // namespace

assets::NameStatus asset_name_availability(std::string_view name) {
  if (name.empty() || name.size() > 64) return assets::NameStatus::Unconfirmed;
  const Result<Json> chain = node_rpc("getblockchaininfo", Json::array());
  const Result<Json> asset = node_rpc("getassetdata", Json::array({std::string(name)}));
  return assets::asset_name_verdict(name, chain, asset);
}

Result<bool> shop_name_free(std::string_view name) {
  const std::string full = shop_asset_name(name);
  if (auto problems = shop_name_problems(full); !problems.empty()) return fail(problems.front());
  switch (asset_name_availability(full)) {
    case assets::NameStatus::Taken: return false;
    case assets::NameStatus::Free: return true;
    case assets::NameStatus::Unconfirmed: break;
  }
  return fail(std::string(kNameCannotTellText));
}

Result<Json> shop_list_merge(const std::vector<Json>& answers, std::int64_t limit) {
  std::vector<Json> rows;
  std::set<std::string> taken;
  for (const Json& answer : answers) {
    if (!answer.is_object()) return fail(std::string(kListingNotObjectText));
    for (auto it = answer.begin(); it != answer.end(); ++it) {
      const std::string& name = it.key();
      if (!is_shop_asset_name(name) || !taken.insert(name).second) continue;
      const Json& details = it.value();
      Json row = Json::object();
      row["asset"] = name;
      const std::string* ipfs = member_str(details, "ipfs_hash");
      row["ipfs_hash"] = ipfs && !ipfs->empty() ? Json(*ipfs) : Json(nullptr);
      row["units"] = copy_or_null(details, "units");
      row["reissuable"] = copy_or_null(details, "reissuable");
      row["block"] = copy_or_null(details, "block_height");
      rows.push_back(std::move(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    return a["asset"].get_ref<const std::string&>() < b["asset"].get_ref<const std::string&>();
  });
  if (limit >= 0 && rows.size() > static_cast<std::uint64_t>(limit)) rows.resize(static_cast<std::size_t>(limit));
  Json out = Json::array();
  for (Json& r : rows) out.push_back(std::move(r));
  return out;
}

Result<Json> list_shops(std::int64_t count, std::int64_t start) {
  std::vector<Json> answers;
  for (std::string_view pattern : {"QS.S.*", "SHOP.*"}) {
    auto r = node_rpc("listassets", Json::array({std::string(pattern), true, count, start}));
    if (r) {
      answers.push_back(std::move(*r));
    } else if (pattern.starts_with(kOldShopPrefix)) {
      return std::move(r).take_error();
    }
  }
  auto rows = shop_list_merge(answers, count);
  if (!rows) return std::move(rows).take_error();
  Json out = Json::object();
  out["count"] = rows->size();
  out["shops"] = std::move(*rows);
  return out;
}

Result<Json> shop_history(std::string_view asset) {
  const std::string name = shop_history_name(asset);
  auto listed = node_rpc("listassets", Json::array({name, true, 1, 0}));
  if (!listed) return std::move(listed).take_error();
  const Json* details = json_member(*listed, name);
  if (!details) return fail(std::string(kShopNotFoundText));
  const std::optional<std::int64_t> block = member_i64(*details, "block_height");
  const std::string* hash = member_str(*details, "blockhash");
  Json out = Json::object();
  out["asset"] = name;
  if (!hash || hash->empty()) {
    out["pending"] = true;
    return out;
  }
  auto header = node_rpc("getblock", Json::array({*hash, 1}));
  if (!header) return std::move(header).take_error();
  out["block"] = block ? Json(*block) : Json(nullptr);
  out["since"] = member_i64(*header, "time").value_or(0);
  out["pending"] = false;
  return out;
}

Result<Json> list_shop_assets() {
  std::vector<Json> answers;
  for (std::string_view pattern : {"QS.S.*", "SHOP*"}) {
    auto r = node_rpc("listmyassets", Json::array({std::string(pattern), false, 200, 0}));
    if (r) {
      answers.push_back(std::move(*r));
    } else if (pattern.starts_with("SHOP")) {
      return std::move(r).take_error();
    }
  }
  const std::vector<std::string> names = owned_shop_asset_names(answers);
  Json out = Json::object();
  if (names.size() == 1) {
    out["asset"] = names.front();
    return out;
  }
  out["asset"] = nullptr;
  out["candidates"] = names;
  return out;
}

Result<std::string> broadcast_message(const std::string& channel, const std::string& ipfs_hash) {
  auto r = node_rpc("sendmessage", Json::array({channel, ipfs_hash}));
  if (!r) return std::move(r).take_error();
  if (r->is_array() && !r->empty() && (*r)[0].is_string()) return (*r)[0].get<std::string>();
  return std::string();
}

}  // namespace qs::shop
