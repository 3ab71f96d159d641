#pragma once
// The commands count on the process's own AI usage record, which is placed
// once per process: here, in a folder that outlives every suite of the
// program.
#include "ai/usage_counters.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"

namespace qs::test {

inline void place_process_usage_once() {
  static TempDir folder("qs-assistant-usage");
  static const bool placed = [] {
    ScopedEnv home("QUORN_DOROD_HOME", folder.path().string());
    ai::ai_usage_counters();
    return true;
  }();
  (void)placed;
}

}  // namespace qs::test
