#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "home/public_relays.h"

namespace qs {
namespace {

// Only WebSocket addresses of a plain form are kept: they reach a page's
// security policy and its script as they are.
TEST(PublicRelays, OnlyPlainWebSocketAddressesAreKept) {
  struct Case {
    const char* address;
    bool ok;
  };
  const Case cases[] = {
      {"wss://relay.example", true},
      {"wss://relay.example:7447/nostr", true},
      {"ws://127.0.0.1:40000", true},
      {"ws://[::1]:40000", true},
      {"https://relay.example", false},
      {"wss://", false},
      {"wss://relay.example'; script-src *", false},
      {"wss://relay.example\"><script>", false},
      {"wss://relay.example/a b", false},
      {"wss://relay.example/?q=1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(relay_address_ok(c.address), c.ok) << c.address;

  const std::vector<std::string> defaults(kDefaultPublicRelays.begin(), kDefaultPublicRelays.end());
  EXPECT_EQ(public_relays(), defaults);
  set_public_relays({"wss://one.example", "javascript:alert(1)", "ws://127.0.0.1:1"});
  EXPECT_EQ(public_relays(), (std::vector<std::string>{"wss://one.example", "ws://127.0.0.1:1"}));
  set_public_relays({"nonsense"});
  EXPECT_EQ(public_relays(), defaults);
  set_public_relays({"wss://one.example"});
  set_public_relays({});
  EXPECT_EQ(public_relays(), defaults);
}

}  // namespace
}  // namespace qs
