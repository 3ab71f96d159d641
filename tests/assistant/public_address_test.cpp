/*
 * Runs the address lookup command against a simulated explorer, then checks without a network how
 * an explorer's answer becomes a result. The simulator comes from one shared getter, so SetUp
 * selects it again and clears its faults before a test relies on it. Within the long test the
 * steps build on each other: answers, faults and the explorer's base are switched along the way.
 */
#include <gtest/gtest.h>

#include "assistant/assistant_commands.h"
#include "assistant/public_address.h"
#include "base/json.h"
#include "base/record_write.h"
#include "runtime/runtime.h"
#include "support/data_home_test.h"
#include "support/outside_sims.h"

namespace qs::assistant {
namespace {

const std::string kLookedUp = "RQuxstoneCookupAddressxxxxxxxxxxx";  // 33 bytes

class PublicAddress : public test::DataHomeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(explorer().ok());
    explorer().use();
    explorer().clear_faults();
  }
  static test::ExplorerSim& explorer() { return test::ExplorerSim::get(); }
  // Folds both outcomes into one string, with errors marked by "fail:", so a single comparison
  // covers either.
  std::string lookup(const std::string& address) {
    auto a = shell_.run_json("tavik_public_address", {{"address", address}});
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  }
  test::SubsystemShell shell_{assistant_subsystem()};
};

TEST_F(PublicAddress, FormFirstThenTheExplorersBalance) {
  // Taken before the malformed addresses; the same count afterwards proves that none of them
  // reached the explorer.
  const int asked = explorer().count("/api/v2/address/");
  // Lengths 25 and 36 are refused, and so is a lower-case r in front. The other three are 31 bytes
  // long and fail on a character: Base58 has neither 0 nor l, and 가 is three bytes of UTF-8.
  for (const std::string& bad : {std::string(kLookedUp.substr(0, 25)), kLookedUp + "xxx", "r" + kLookedUp.substr(1),
                                 kLookedUp.substr(0, 30) + "0", kLookedUp.substr(0, 30) + "l", kLookedUp.substr(0, 28) + "가"})
    EXPECT_EQ(lookup(bad), "fail:레이븐코인 주소 형식이 아니에요.") << bad;
  EXPECT_EQ(explorer().count("/api/v2/address/"), asked);

  // The explorer gives the balance as a string in units of 1/100,000,000, so 150000000 becomes
  // 1.5. White space around the address is dropped first.
  explorer().set(R"({"address":{")" + kLookedUp + R"(":{"balance":"150000000","utxos":[]}}})");
  EXPECT_EQ(lookup("  " + kLookedUp + "\n"),
            R"({"status":"ok","rvn":1.5,"assets_unknown":true,"source":"127.0.0.1"})");
  // An empty address is a real answer of 0.0, not no_data.
  explorer().set(R"({"address":{")" + kLookedUp + R"(":{"balance":"0","utxos":[]}}})");
  EXPECT_EQ(lookup(kLookedUp), R"({"status":"ok","rvn":0.0,"assets_unknown":true,"source":"127.0.0.1"})");

  explorer().set(R"({"fault":{"prefix":"/api/v2/address/","kind":"html","count":1}})");
  EXPECT_EQ(lookup(kLookedUp), "fail:공개 조회처에 묻지 못했어요. 잠시 뒤 다시 해 주세요.");
  chain::set_public_explorer_base("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  EXPECT_EQ(lookup(kLookedUp), "fail:공개 조회처에 묻지 못했어요. 잠시 뒤 다시 해 주세요.");
  // Leaves the dead port again; otherwise the delay set next would never be met.
  explorer().use();

  // The answer takes 2 seconds and the caller waits 300 ms, so the slow text must come back rather
  // than the general failure.
  explorer().set(R"({"fault":{"prefix":"/api/v2/address/","kind":"delay","seconds":2,"count":1}})");
  auto slow = public_address_lookup_within(kLookedUp, std::chrono::milliseconds(300));
  EXPECT_EQ(slow.message(), kExplorerSlowText);
  // The lookup given up on ends before the test does.
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
}

TEST(PublicAddressResult, OnlyAFiniteBalanceCounts) {
  // The sign is judged before rounding: -0.000000001 is refused although it would round to zero,
  // while -0.0 is written as 0.0. Accepted amounts are rounded to eight decimals, so 1.234567895
  // gives 1.2345679.
  const struct {
    std::string answer, result;
  } cases[] = {
      {R"({"rvn":2})", R"({"status":"ok","rvn":2.0,"assets_unknown":true,"source":"x.org"})"},
      {R"({"rvn":-0.0})", R"({"status":"ok","rvn":0.0,"assets_unknown":true,"source":"x.org"})"},
      {R"({"rvn":-1})", R"({"status":"no_data"})"},
      {R"({"rvn":-0.000000001})", R"({"status":"no_data"})"},
      {R"({"rvn":1.234567895})", R"({"status":"ok","rvn":1.2345679,"assets_unknown":true,"source":"x.org"})"},
      {R"({"rvn":3e10})", R"({"status":"no_data"})"},  // past the supply
      {R"({"rvn":"5"})", R"({"status":"no_data"})"},
      {R"({"balance":5})", R"({"status":"no_data"})"},
      {R"([5])", R"({"status":"no_data"})"},
  };
  for (const auto& c : cases) {
    const PublicAddressAnswer answer = public_address_result(*json_parse(c.answer), "x.org");
    EXPECT_EQ(std::visit([](const auto& a) { return write_record(a); }, answer), c.result) << c.answer;
  }
}

}  // namespace
}  // namespace qs::assistant
