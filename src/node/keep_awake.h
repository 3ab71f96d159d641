#pragma once
// Keeping the computer from sleeping while a shop takes payments through
// the night (app mode "shop") or a node reindex runs.
//
// Linux: one holder thread keeps a systemd-logind sleep inhibitor for as
// long as it is wanted, by holding a `systemd-inhibit` child (started from
// an argument vector) whose command waits for this program's end (`tail
// --pid`); ending the child's session, or the program ending, withdraws it. Where logind or the tool is missing the inhibitor
// is refused and the report says the computer cannot be kept awake.
#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::node {

// Re-evaluates whether keep-awake is wanted (a reindex run under way, see
// reindex_running() of node_process.h, or the app mode "shop") and starts or
// stops the holder. Any thread; never waits for the holder; never fails.
// It is the body behind keep_awake_refresh(): install_keep_awake() plugs it
// in.
void keep_awake_update();
void install_keep_awake();
// The holder thread records whether its inhibitor holds.
void keep_awake_set_ok(bool ok);
// Whether the inhibitor holds, the app mode, why it is wanted ("reindex",
// "shop" or "") and what that means for the owner.
struct AwakeReport {
  bool holding = false;
  std::string mode;
  std::string why;
  std::string note;
};
const RecordForm<AwakeReport>& record_form(Tag<AwakeReport>);

AwakeReport awake_report();
inline AwakeReport awake_status() { return awake_report(); }

// Test hooks: the holder's command line (empty: systemd-inhibit) and the
// check period of the holder thread.
void set_keep_awake_holder_for_test(std::vector<std::string> argv, std::chrono::milliseconds period);
// Whether a holder thread is alive (tests wait on it).
bool keep_awake_thread_alive_for_tests();

}  // namespace qs::node
