#pragma once
// One object describing the chain as the local node sees it.
#include <cstdint>
#include <optional>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::chain {

// {blocks, headers, progress, synced, behind_honest, peers, tip_time,
// hashrate_hs, difficulty, mempool_count, mempool_bytes, as_of} from a chain
// summary and the "getnetworkhashps", "getmempoolinfo" and "getdifficulty"
// results (absent when the call failed). Members of the wrong kind become
// null; hash rate and difficulty are shown only while in step.
struct ChainOverview {
  std::optional<std::uint64_t> blocks;
  std::optional<std::uint64_t> headers;
  std::optional<double> progress;
  bool synced = false;
  std::optional<bool> behind_honest;
  std::optional<std::int64_t> peers;
  std::optional<std::int64_t> tip_time;
  std::optional<double> hashrate_hs;
  std::optional<double> difficulty;
  std::optional<std::uint64_t> mempool_count;
  std::optional<std::uint64_t> mempool_bytes;
  std::int64_t as_of = 0;
};
const RecordForm<ChainOverview>& record_form(Tag<ChainOverview>);

ChainOverview chain_overview_object(const Json& summary, const std::optional<Json>& hashrate,
                                    const std::optional<Json>& mempool, const std::optional<Json>& difficulty,
                                    std::int64_t now);

// The chain summary and the three calls at once; fails only with the
// summary's text.
Result<ChainOverview> chain_overview();

}  // namespace qs::chain
