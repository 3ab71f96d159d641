/*
 * Pins down which relay addresses is_valid_relay_address accepts: a table covers scheme, host,
 * port and path, and a second test covers total length. Many refused rows differ from an accepted
 * one in a single detail, so a failure points at one rule.
 */
#include "pairing/relay_address.h"

#include <string>

#include <gtest/gtest.h>

namespace qs::pairing {
namespace {

TEST(RelayAddress, AcceptsAndRefuses) {
  struct Case {
    // A std::string, since the two label rows are joined at run time.
    std::string address;
    bool ok;
  };
  // 63 letters is the DNS limit for one label; the rows built from these two differ by a single
  // letter.
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  const Case cases[] = {
      {"wss://relay.example.org/relay", true},
      {"wss://relay.example.org/api/relay", true},
      {"wss://relay.example.org:443/relay", true},
      {"wss://a-b.c9.example/relay", true},
      {"wss://x.io:65535/relay", true},
      {"wss://x.io:1/relay", true},
      {"wss://relay.example.org", false},            // no path
      {"wss://relay.example.org/", false},           // path other than the two
      {"wss://relay.example.org/relay/", false},
      {"wss://relay.example.org/Relay", false},
      {"wss://relay.example.org/nostr", false},
      {"wss://Relay.example.org/relay", false},       // upper case in the host
      {"ws://relay.example.org/relay", false},
      {"https://relay.example.org/relay", false},
      {"wss://localhost/relay", false},              // one label
      {"wss://example.123/relay", false},            // no letter in the last label
      {"wss://-a.example.org/relay", false},
      {"wss://a-.example.org/relay", false},
      {"wss://a..example.org/relay", false},
      {"wss://.example.org/relay", false},
      {"wss://example.org./relay", false},
      {"wss://ex_ample.org/relay", false},
      {"wss://relay.example.org:/relay", false},
      {"wss://relay.example.org:0443/relay", false},
      {"wss://relay.example.org:0/relay", false},
      {"wss://relay.example.org:65536/relay", false},
      {"wss://relay.example.org:123456/relay", false},
      {"wss://relay.example.org:44a/relay", false},
      {"wss://relay.example.org:443:1/relay", false},
      {"wss://user@relay.example.org/relay", false},
      {"wss:///relay", false},
      {"wss://" + label63 + ".org/relay", true},
      {"wss://" + label64 + ".org/relay", false},
      {"", false},
  };
  // The address is streamed into the message so that a failure names its row.
  for (const auto& c : cases) EXPECT_EQ(is_valid_relay_address(c.address), c.ok) << c.address;
}

TEST(RelayAddress, LengthLimits) {
  // Hosts made of 63-letter labels: 200 bytes in all is the longest accepted.
  auto of_length = [](std::size_t total) {
    const std::string head = "wss://";
    const std::string tail = ".org/relay";
    std::string host;
    // For 200 this is 200 - 6 - 10 = 184, filled as 63 + 1 + 63 + 1 + 56. A total below 16 would
    // wrap round, as the type is unsigned.
    std::size_t want = total - head.size() - tail.size();
    while (host.size() < want) {
      if (!host.empty()) host += '.';
      // The dot is already counted in host.size() here, so the last label takes just what is left.
      // The explicit type is needed because 63 is an int and std::min wants both arguments alike.
      host += std::string(std::min<std::size_t>(63, want - host.size()), 'a');
    }
    return head + host + tail;
  };
  const std::string at_limit = of_length(200);
  // Checks the helper first: a string of another length would say nothing about the limit.
  ASSERT_EQ(at_limit.size(), 200u);
  EXPECT_TRUE(is_valid_relay_address(at_limit));
  // One byte more only makes the last label 57 letters, still within 63, so length alone can
  // refuse it.
  const std::string over = of_length(201);
  ASSERT_EQ(over.size(), 201u);
  EXPECT_FALSE(is_valid_relay_address(over));
}

}  // namespace
}  // namespace qs::pairing
