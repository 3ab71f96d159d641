#pragma once
// The relay double for a suite, reached by the desk's relay client as
// "relay.test" (and on loopback by address), trusting the double's CA.
#include <memory>

#include "nostr/relay_socket.h"
#include "support/relay_sim.h"
#include "support/scripted_resolver.h"

namespace qs::test {

class SuiteRelays {
 public:
  // Started once per suite; false when the double did not come up.
  bool start() {
    relays_ = std::make_unique<RelaySim>();
    if (!relays_->start()) return false;
    auto resolver = std::make_shared<ScriptedResolver>();
    resolver->answer("relay.test", {"127.0.0.1"});
    resolver->answer("127.0.0.1", {"127.0.0.1"});
    nostr::RelayClientSettings settings;
    settings.ca_file = relays_->ca_file();
    settings.resolver = resolver;
    nostr::set_relay_client_settings_for_tests(settings);
    return true;
  }
  void stop() {
    nostr::set_relay_client_settings_for_tests({});
    relays_.reset();
  }
  RelaySim& sim() { return *relays_; }
  // The relay called `name` on the double's wss:// listener.
  std::string url(const std::string& name) const { return relays_->wss(name, "relay.test"); }

 private:
  std::unique_ptr<RelaySim> relays_;
};

}  // namespace qs::test
