#pragma once
// A damaged chain state found in the node's log and its repair; a node
// that stops gaining blocks.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::node {

// The node's log could not be read: nothing is known.
struct ChainUnread {
  bool broken = false;
  bool known = false;
};
const RecordForm<ChainUnread>& record_form(Tag<ChainUnread>);

// The log was read: whether the chain state is damaged, and what that means
// and how it is mended (said whether or not it is damaged).
struct ChainRead {
  bool known = true;
  bool broken = false;
  std::string why;
  std::string how;
};
const RecordForm<ChainRead>& record_form(Tag<ChainRead>);

// The two forms keep their own member orders: the unread form puts
// `broken` first.
using ChainState = std::variant<ChainUnread, ChainRead>;

struct ChainHealStarted {
  bool ok = true;
  std::string note;
};
const RecordForm<ChainHealStarted>& record_form(Tag<ChainHealStarted>);

// One of three forms: no block count ({known}); a count that grew
// ({known, stalled, blocks, rate}); one that did not ({known, stalled,
// blocks, quiet_min, why}).
struct SyncStall {
  bool known = false;
  std::optional<bool> stalled;
  std::optional<std::int64_t> blocks;
  std::optional<double> rate;
  std::optional<std::int64_t> quiet_min;
  std::optional<std::string> why;
};
const RecordForm<SyncStall>& record_form(Tag<SyncStall>);

// Whether the newest corruption report of the lines is not followed by a
// sign of progress (oldest line first).
bool chain_broken_in(const std::vector<std::string>& lines);
ChainState chain_broken();
// Leaves "chainstate-heal", stops and starts the services again.
Result<ChainHealStarted> chain_heal();
// The stall check at `now_unix` (seconds) given the node's answer.
SyncStall sync_stalled_at(std::int64_t now_unix, const Result<Json>& chain_info);
SyncStall sync_stalled();
// Forgets the remembered count and rate (tests).
void reset_sync_memory();

}  // namespace qs::node
