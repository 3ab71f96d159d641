/*
 * Gathers the chain summary and three further node answers into one ChainOverview record.
 * chain_overview does the asking and gives up only when the summary fails; chain_overview_object
 * then builds the record without any calls of its own. A failed side call arrives there as an
 * absent value and leaves its fields empty.
 */
#include "chain/chain_overview.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "chain/chain_summary.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::chain {
namespace {

// A zero rate counts as no answer, as do negative and non-finite ones, so the field stays empty
// instead of showing 0.
std::optional<double> positive_number(const std::optional<Json>& v) {
  if (!v) return std::nullopt;
  const auto x = json_f64(&*v);
  if (!x || !std::isfinite(*x) || *x <= 0) return std::nullopt;
  return *x;
}

std::optional<bool> boolean_member(const Json& o, std::string_view key) {
  const Json* v = json_member(o, key);
  return v != nullptr && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

}  // namespace

// A field added to ChainOverview must be added here too, since Boost.Describe knows only the
// members listed.
BOOST_DESCRIBE_STRUCT(ChainOverview, (),
                      (blocks, headers, progress, synced, behind_honest, peers, tip_time, hashrate_hs, difficulty,
                       mempool_count, mempool_bytes, as_of))
const RecordForm<ChainOverview>& record_form(Tag<ChainOverview>) {
  using C = ChainOverview;
  static const RecordForm<C> form = described_form<C>("ChainOverview");
  return form;
}

ChainOverview chain_overview_object(const Json& summary, const std::optional<Json>& hashrate,
                                    const std::optional<Json>& mempool, const std::optional<Json>& difficulty,
                                    std::int64_t now) {
  // A missing or non-boolean "synced" counts as not in step, which also withholds hash rate and
  // difficulty below.
  const bool in_step = boolean_member(summary, "synced").value_or(false);
  // Named so that it outlives the reference `pool`, which is bound to it when the mempool call
  // failed.
  const Json no_pool = nullptr;
  const Json& pool = mempool ? *mempool : no_pool;
  return ChainOverview{.blocks = member_u64(summary, "blocks"),
                       .headers = member_u64(summary, "headers"),
                       .progress = member_f64(summary, "progress"),
                       .synced = in_step,
                       .behind_honest = boolean_member(summary, "behind_honest"),
                       .peers = member_i64(summary, "peers"),
                       .tip_time = member_i64(summary, "tip_time"),
                       .hashrate_hs = in_step ? positive_number(hashrate) : std::nullopt,
                       .difficulty = in_step ? positive_number(difficulty) : std::nullopt,
                       .mempool_count = member_u64(pool, "size"),
                       .mempool_bytes = member_u64(pool, "bytes"),
                       .as_of = now};
}

Result<ChainOverview> chain_overview() {
  auto summary = chain_summary();
  if (!summary) return std::move(summary).take_error();
  auto answers = node_rpc_join(
      {{"getnetworkhashps", Json::array()}, {"getmempoolinfo", Json::array()}, {"getdifficulty", Json::array()}});
  // Moves the result out, so each answer can be taken once. The indexes below follow the order of
  // the requests above.
  const auto value = [](NodeAnswer& a) { return a.ok() ? std::move(a.result) : std::nullopt; };
  const std::int64_t now = std::max<std::int64_t>(0, now_unix());
  return chain_overview_object(*summary, value(answers[0]), value(answers[1]), value(answers[2]), now);
}

}  // namespace qs::chain
