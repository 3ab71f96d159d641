#pragma once
// The picture the mini window and the standby screen draw: the node, the
// balance, the last wallet movements, the lock, keep-awake and today's
// takings, built on demand from the mini window's state and settings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "display/feed_entries.h"
#include "display/mini_window.h"
#include "platform/shell.h"

namespace qs::display {

struct SnapshotNode {
  std::string state = "unknown";
  std::optional<std::int64_t> blocks;
  std::optional<std::int64_t> peers;
  std::optional<std::int64_t> behind;
};
const RecordForm<SnapshotNode>& record_form(Tag<SnapshotNode>);

// Amounts are texts in the grouped form ("1,234.5"), null while masked or
// not yet read.
struct SnapshotBalance {
  bool known = false;
  std::optional<std::string> confirmed;
  std::optional<std::string> pending;
  bool has_pending = false;
};
const RecordForm<SnapshotBalance>& record_form(Tag<SnapshotBalance>);

struct SnapshotMove {
  std::string dir;  // "in", "out"
  bool sale = false;
  bool refund = false;  // out: a refund the payout journal paid
  std::optional<std::string> amount;
  std::optional<std::string> unit;
  std::int64_t conf = 0;
  bool done = false;
  std::int64_t ago = 0;
};
const RecordForm<SnapshotMove>& record_form(Tag<SnapshotMove>);

struct SnapshotAwake {
  bool holding = false;
  std::string note;
};
const RecordForm<SnapshotAwake>& record_form(Tag<SnapshotAwake>);

struct SnapshotSeller {
  std::int64_t sales = 0;
  std::optional<std::string> sales_rvn;
  std::int64_t deposits = 0;
  std::optional<std::string> deposits_rvn;
  std::int64_t pending = 0;
};
const RecordForm<SnapshotSeller>& record_form(Tag<SnapshotSeller>);

struct MiniSnapshot {
  bool masked = true;
  std::string locale = "ko";
  std::string status = "warn";  // "ok", "warn", "bad"
  SnapshotNode node;
  SnapshotBalance balance;
  std::vector<SnapshotMove> recent;
  std::string lock = "unknown";
  SnapshotAwake awake;
  std::optional<SnapshotSeller> seller;  // a shop only
  std::uint64_t unseen = 0;
  std::uint32_t need = 1;
  bool watching = false;
  std::optional<SnapshotNotice> notice;
};
const RecordForm<MiniSnapshot>& record_form(Tag<MiniSnapshot>);

// "ok" for a node in step, "bad" for one down, disconnected or stalled,
// "warn" for the rest.
std::string snapshot_status(std::string_view node_state);

// What is known now. Until the wallet watcher has passed, the node is
// "unknown", no balance is read and nothing is being watched.
MiniSnapshot mini_snapshot(Shell& app);
// A fresh snapshot to the mini window as "mini-snapshot", while it shows.
void send_mini_snapshot(Shell& app);

struct MiniState {
  MiniSettingsView settings;
  MiniSnapshot snapshot;
};
const RecordForm<MiniState>& record_form(Tag<MiniState>);
MiniState mini_state(Shell& app);

}  // namespace qs::display
