#include "chain/chain_overview.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "chain/chain_summary.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::chain {
namespace {

template <typename T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json positive_number(const std::optional<Json>& v) {
  if (!v) return nullptr;
  const auto x = json_f64(&*v);
  if (!x || !std::isfinite(*x) || *x <= 0) return nullptr;
  return *x;
}

Json boolean_member(const Json& o, std::string_view key) {
  const Json* v = json_member(o, key);
  return v != nullptr && v->is_boolean() ? *v : Json(nullptr);
}

}  // namespace

Json chain_overview_object(const Json& summary, const std::optional<Json>& hashrate, const std::optional<Json>& mempool,
                           const std::optional<Json>& difficulty, std::int64_t now) {
  const Json synced = boolean_member(summary, "synced");
  const bool in_step = synced.is_boolean() && synced.get<bool>();
  const Json no_pool = nullptr;
  const Json& pool = mempool ? *mempool : no_pool;
  Json o = Json::object();
  o["blocks"] = or_null(member_u64(summary, "blocks"));
  o["headers"] = or_null(member_u64(summary, "headers"));
  o["progress"] = or_null(member_f64(summary, "progress"));
  o["synced"] = in_step;
  o["behind_honest"] = boolean_member(summary, "behind_honest");
  o["peers"] = or_null(member_i64(summary, "peers"));
  o["tip_time"] = or_null(member_i64(summary, "tip_time"));
  o["hashrate_hs"] = in_step ? positive_number(hashrate) : Json(nullptr);
  o["difficulty"] = in_step ? positive_number(difficulty) : Json(nullptr);
  o["mempool_count"] = or_null(member_u64(pool, "size"));
  o["mempool_bytes"] = or_null(member_u64(pool, "bytes"));
  o["as_of"] = now;
  return o;
}

Result<Json> chain_overview() {
  auto summary = chain_summary();
  if (!summary) return std::move(summary).take_error();
  auto answers = node_rpc_join(
      {{"getnetworkhashps", Json::array()}, {"getmempoolinfo", Json::array()}, {"getdifficulty", Json::array()}});
  const auto value = [](NodeAnswer& a) { return a.ok() ? std::move(a.result) : std::nullopt; };
  const std::int64_t now = std::max<std::int64_t>(0, now_unix());
  return chain_overview_object(*summary, value(answers[0]), value(answers[1]), value(answers[2]), now);
}

}  // namespace qs::chain
