/*
 * Tests the Electrum client: the script hash, the fixed texts shown when no server answers, and
 * the handling of good and broken replies. The connected tests talk to a simulator process started
 * once for the suite, and they control it over the same electrum_call that they test. The endpoint
 * is shared state, so each test that sets it puts it back to 0. Replies are compared as JSON text,
 * or by prefix where the cause of a failure varies.
 */
#include "base/json.h"
#include "chain/electrum_client.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/answer_json.h"
#include "support/sim_node.h"
#include "support/json_text.h"

namespace qs::chain {
namespace {

using test::parse;

Bytes bytes_of_hex(std::string_view hex) {
  // Bad hex gives empty bytes instead of an error, so a typo in a test script shows up as a wrong
  // hash.
  auto b = hex_decode(hex);
  return b ? Bytes(b->begin(), b->end()) : Bytes();
}

TEST(ElectrumScriptHash, PublishedExample) {
  // The protocol's own example: the P2PKH script of 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa.
  EXPECT_EQ(electrum_script_hash(bytes_of_hex("76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac")),
            "8b01df4e368ea28f8dc0423bcf7a4923e3a12d307c875e47a0cfbf90b5c39161");
}

TEST(ElectrumOff, RefusedConnectionIsTheFixedText) {
  // Nothing is expected to listen on a free port, so the connection is refused and both the call
  // and the status must give their "off" texts.
  set_electrum_endpoint_for_tests(test::free_loopback_port());
  auto r = electrum_call("server.version", Json::array());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), kElectrumOffText);
  const Json status = qs::test::answer_json(electrum_status());
  EXPECT_EQ(json_write(status),
            R"({"running":false,"why":"ElectrumX가 켜져 있지 않습니다.","what":"없어도 다 돌아갑니다. 켜면 회원 확인이 )"
            R"(공개 장부에서 직접 되고, 손님 폰의 경량 지갑도 이 서버에 붙을 수 있습니다.","how":")" +
                std::string(kElectrumWhereToGet) + "\"}");
  set_electrum_endpoint_for_tests(0);
}

class ElectrumSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new test::SimService();
    // The result is kept instead of asserted here, so that SetUp can fail each test with the
    // simulator's error output.
    ok_ = sim_->start("electrum-sim");
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ok_) << sim_->process().stderr_text();
    set_electrum_endpoint_for_tests(sim_->port(), std::chrono::seconds(10));
  }
  void TearDown() override { set_electrum_endpoint_for_tests(0); }

  // The next exchange of `method` misbehaves as `kind` says.
  static void fault(const std::string& method, const std::string& kind, const std::string& extra = "") {
    // The fault is sent as an ordinary call, so the endpoint must already point at the simulator.
    // The extra text is pasted into the object as it stands and therefore has to begin with a
    // comma.
    auto r = electrum_call("sim.fault",
                           parse(R"([{"method":")" + method + R"(","kind":")" + kind + R"(","count":1)" + extra + "}]"));
    ASSERT_TRUE(r) << r.message();
  }
  // Control calls like this one are not in the returned list: one status call between two readings
  // raises the size by exactly one. If the call fails, the list is empty.
  static Json requests() { return electrum_call("sim.requests", Json::array()).value_or(Json::array()); }

  static inline test::SimService* sim_ = nullptr;
  static inline bool ok_ = false;
};

TEST_F(ElectrumSim, StatusSendsTheExactVersionLine) {
  const std::size_t before = requests().size();
  const Json status = qs::test::answer_json(electrum_status());
  EXPECT_EQ(json_write(status),
            R"({"running":true,"server":["ElectrumX 1.16.0","1.4"],)"
            R"("what":"주소별 자산 조회가 됩니다. 출입 확인을 파일이 아니라 공개 장부에서 합니다."})");
  const Json seen = requests();
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back(), R"({"id":1,"method":"server.version","params":["Quillstone Desktop",["1.4","1.4.2"]]})");
}

TEST_F(ElectrumSim, ReplyShapes) {
  const std::string m = "blockchain.scripthash.listunspent";
  const std::string sh(64, 'a');
  struct Case {
    const char* kind;
    const char* extra;
    bool ok;
    std::string expected;  // the result as JSON text, or the failure text (or its start, ending in ": ")
  };
  // An "error" member is passed on as JSON text after the method name, whether it is an object or
  // a string. A reply with a different id or with a second line is still accepted. The last row
  // expects success with null, which is kept apart from a reply that has no result at all.
  const Case cases[] = {
      {"error", R"(,"error":{"code":1,"message":"bad"})", false, m + R"(: {"code":1,"message":"bad"})"},
      {"error", R"(,"error":"just text")", false, m + R"(: "just text")"},
      {"no_result", "", false, m + ": 결과가 없습니다"},
      {"not_object", "", false, m + ": 결과가 없습니다"},
      {"raw", R"(,"hex":"370a")", false, m + ": 결과가 없습니다"},  // a bare number
      {"not_json", "", false, "응답이 JSON이 아닙니다: "},
      {"close", "", false, "응답이 JSON이 아닙니다: "},
      {"raw", R"(,"hex":"7b22726573756c74223a22ff227d0a")", false, "응답을 읽지 못했습니다: "},
      {"no_reply", R"(,"seconds":2)", false, "응답을 읽지 못했습니다: "},
      {"wrong_id", "", true, "[]"},
      {"two_lines", "", true, "[]"},
      {"raw", R"(,"hex":"7b226964223a312c226572726f72223a6e756c6c2c22726573756c74223a6e756c6c7d0a")", true, "null"},
  };
  for (const auto& c : cases) {
    fault(m, c.kind, c.extra);
    // Only the silent server is waited out, and not for the full 12 seconds.
    const bool silent = std::string_view(c.kind) == "no_reply";
    // The short timeout is set only after the fault has been queued, and the long one is restored
    // before the next row sends its own fault. 300 ms is well below the 2 seconds of silence, so
    // the call has to give up first.
    if (silent) set_electrum_endpoint_for_tests(sim_->port(), std::chrono::milliseconds(300));
    auto r = electrum_call(m, Json::array({sh}));
    if (silent) set_electrum_endpoint_for_tests(sim_->port(), std::chrono::seconds(10));
    ASSERT_EQ(r.ok(), c.ok) << c.kind << c.extra << " " << (r ? json_write(*r) : r.message());
    if (c.ok) {
      EXPECT_EQ(json_write(*r), c.expected) << c.kind;
    } else if (c.expected.ends_with(": ") && !c.expected.starts_with(m)) {
      EXPECT_TRUE(r.message().starts_with(c.expected)) << c.kind << " " << r.message();
      EXPECT_GT(r.message().size(), c.expected.size()) << "the cause follows the prefix";
    } else {
      EXPECT_EQ(r.message(), c.expected) << c.kind;
    }
  }
}

TEST_F(ElectrumSim, EveryCallIsOneFreshRequestLine) {
  const std::size_t before = requests().size();
  ASSERT_TRUE(electrum_call("server.ping", Json::array()));
  ASSERT_TRUE(electrum_call("server.ping", Json::array()));
  const Json seen = requests();
  // Two calls must leave exactly two recorded requests, so a handshake or a retry sent along with
  // them would be noticed here.
  ASSERT_EQ(seen.size(), before + 2);
  EXPECT_EQ(seen[before], R"({"id":1,"method":"server.ping","params":[]})");
}

}  // namespace
}  // namespace qs::chain
