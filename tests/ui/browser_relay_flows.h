#pragma once
// The browser flows that talk to relays: the relay list pointed at the
// relay double for the test, put back after it.
#include "browser_flows.h"
#include "support/relay_sim.h"
#include "support/relay_sim_list.h"

namespace qs::test {

class BrowserRelayFlows : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(relays_.start());
    point_relay_list_at(relays_);
  }
  void TearDown() override {
    restore_relay_list();
    BrowserFlows::TearDown();
  }
  RelaySim relays_;
};

}  // namespace qs::test
