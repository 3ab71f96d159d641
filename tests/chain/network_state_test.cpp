/*
 * Checks how a node's peer data turns into the connection status the program reports. The two
 * table tests hand parsed JSON straight to peer_network_kind and peer_reachability. The
 * NetworkStateSim tests go through the simulated node instead: they set its peers or plant a fault
 * first, then call network_state or node_reachability and read the answer as JSON. A failed node
 * call is expected to produce an ordinary offline or unknown answer, so the tests assert that an
 * answer exists even then.
 */
#include "chain/network_state.h"

#include <gtest/gtest.h>

#include "support/answer_json.h"
#include "support/node_sim_env.h"
#include "support/json_text.h"

namespace qs::chain {
namespace {

using test::parse;

// A recognised network field wins over the address, so "onion" with an IPv4 address is onion. An
// unrecognised one ("cjdns", or "IPV6" in the wrong case) falls back to the address. The address
// needs a port no higher than 65535, and IPv6 needs its brackets.
TEST(PeerNetworkKind, Table) {
  struct Case {
    const char* peer;
    const char* kind;
  };
  const Case cases[] = {
      {R"({"network":"onion","addr":"1.2.3.4:8767"})", "onion"},
      {R"({"network":"cjdns","addr":"1.2.3.4:8767"})", "ipv4"},
      {R"({"network":"IPV6","addr":"1.2.3.4:8767"})", "ipv4"},
      {R"({"addr":"[2001:db8::1]:8767"})", "ipv6"},
      {R"({"addr":"abcdefghij234567.onion:8767"})", "onion"},
      {R"({"addr":"abcdefghij234567.b32.i2p:0"})", "i2p"},
      {R"({"addr":"1.2.3.4"})", "unknown"},
      {R"({"addr":"1.2.3.4:65536"})", "unknown"},
      {R"({"addr":"2001:db8::1"})", "unknown"},
      {R"({"addr":"[2001:db8::1]"})", "unknown"},
      {R"({"addr":"example.com:8767"})", "unknown"},
      {R"({"addr":7})", "unknown"},
      {R"({})", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_network_kind(parse(c.peer)), c.kind) << c.peer;
}

// Only a JSON true counts as inbound, not "true" or 1, while total counts elements of whatever
// type. An empty list still carries zero counts; a value that is no list gives the state alone.
TEST(PeerReachability, Table) {
  struct Case {
    const char* peers;
    const char* answer;
  };
  const Case cases[] = {
      {"[]", R"({"state":"unknown","inbound":0,"total":0})"},
      {R"([{"inbound":false},{"inbound":true},{}])", R"({"state":"receiving","inbound":1,"total":3})"},
      {R"([{"inbound":false},{"inbound":false}])", R"({"state":"not_seen","inbound":0,"total":2})"},
      {R"([{"inbound":"true"},{"inbound":1},true])", R"({"state":"not_seen","inbound":0,"total":3})"},
      {R"({"inbound":true})", R"({"state":"unknown"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_write(qs::test::answer_json(peer_reachability(parse(c.peers)))), c.answer) << c.peers;
}

class NetworkStateSim : public test::SimSuite {};

TEST_F(NetworkStateSim, OnlineAndOfflineObjects) {
  env_->node.set_peers(1);
  auto on = qs::test::answer_json(network_state());
  ASSERT_TRUE(on);
  // Compared as written text, so a count rendered as 1.0 would fail here.
  EXPECT_EQ(json_write((*on)["peers"]), "1");
  EXPECT_EQ((*on)["online"], true);
  EXPECT_EQ((*on)["zero_conf_ok"], true);
  EXPECT_EQ((*on)["headline"], "1곳과 연결됨");
  EXPECT_EQ((*on)["stopped"], Json::array());
  EXPECT_EQ((*on)["advice"], "");

  env_->node.set_peers(0);
  auto off = qs::test::answer_json(network_state());
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["online"], false);
  EXPECT_EQ((*off)["headline"], "인터넷이 끊겼습니다");
  EXPECT_EQ((*off)["stopped"].size(), 2u);
  EXPECT_NE((*off)["advice"], "");
  // Going offline changes stopped and advice but must leave still_works as it was.
  EXPECT_EQ((*off)["still_works"], (*on)["still_works"]);
  EXPECT_EQ((*off)["still_works"].size(), 4u);
  EXPECT_EQ((*off)["held_hours"], 336);
  EXPECT_EQ((*on)["held_hours"], 336);
  // Iteration follows the order in which the object holds its members, so this pins the order of
  // the keys as well as their names.
  std::vector<std::string> keys;
  for (auto it = off->begin(); it != off->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"peers", "online", "zero_conf_ok", "headline", "still_works", "stopped",
                                            "advice", "held_hours"}));
}

TEST_F(NetworkStateSim, OddCountOrUnreachableNodeIsOffline) {
  env_->node.set_peers(3);
  // The node would report 3 peers, but the faulted reply says 3.0. A count that is not a JSON
  // integer reads as 0 peers, hence offline.
  env_->node.fault("result", "getconnectioncount", 0, 1, R"("result":3.0)");
  auto r = qs::test::answer_json(network_state());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["peers"], 0);
  EXPECT_EQ((*r)["online"], false);

  env_->node.fault("error", "getconnectioncount", 0, 1, R"("code":-1,"message":"down")");
  r = qs::test::answer_json(network_state());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["headline"], "인터넷이 끊겼습니다");
}

TEST_F(NetworkStateSim, ReachabilityFromThePeerList) {
  env_->node.set_peers_json(R"([{"inbound":true},{"inbound":false},{"inbound":false}])");
  auto r = qs::test::answer_json(node_reachability());
  ASSERT_TRUE(r);
  EXPECT_EQ(json_write(*r), R"({"state":"receiving","inbound":1,"total":3})");

  // With the peer list unavailable the counts are left out, which keeps "could not ask" apart from
  // "asked and found none".
  env_->node.fault("error", "getpeerinfo", 0, 1, R"("code":-1,"message":"down")");
  r = qs::test::answer_json(node_reachability());
  ASSERT_TRUE(r);
  EXPECT_EQ(json_write(*r), R"({"state":"unknown"})");
}

}  // namespace
}  // namespace qs::chain
