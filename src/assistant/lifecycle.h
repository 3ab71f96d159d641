#pragma once
// What the interface asks before the program closes from the assistant's
// side: the wallet's lock state, the wallet- or chain-changing node calls
// still running, and whether the tray icon is there.
#include <cstdint>
#include <string>

#include "base/record.h"
#include "platform/shell.h"

namespace qs::assistant {

struct LifecycleStatus {
  std::string lock;  // "unencrypted", "locked", "open" or "unknown"
  std::uint64_t active = 0;
  bool tray = false;
};
const RecordForm<LifecycleStatus>& record_form(Tag<LifecycleStatus>);

// Blocking: asks the node for the lock state.
LifecycleStatus lifecycle_status(const Shell& app);

}  // namespace qs::assistant
