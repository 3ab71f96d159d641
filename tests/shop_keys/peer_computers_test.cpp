// The shop's other computers in "peers.json": the checks of an added
// computer against the simulated node, removal, a damaged file left alone,
// and changes at the same time that all survive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/text.h"
#include "home/paths.h"
#include "shop_keys/peer_computers.h"
#include "shop_keys/shop_keys_commands.h"
#include "support/data_home_test.h"
#include "support/parallel_calls.h"
#include "support/wallet_test_support.h"

namespace qs::shop_keys {
namespace {

namespace fs = std::filesystem;

// A valid main-network address of no wallet here.
constexpr const char* kOther = "RKKtknvxsFo1wLn62BytNRtkgmwswCUQap";

class PeerComputers : public test::PlainWalletSuite {
 protected:
  // Each test starts with no file, which lets the first one tell that refused additions create
  // none.
  void SetUp() override {
    PlainWalletSuite::SetUp();
    fs::remove(path());
  }
  static fs::path path() { return app_home_dir() / "peers.json"; }
  static std::string text() {
    // Binary mode keeps line ends as they are, since the tests compare the file byte for byte.
    std::ifstream in(path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Errors and results share one string: an error starts with "error: " and a result is its JSON
  // text, so one comparison checks both outcome and content.
  std::string run(std::string_view command, const Json& payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  std::string add(const std::string& name, const std::string& address, const std::string& note = "",
                  std::int64_t now = 1700000000) {
    return run("peer_add", {{"name", name}, {"address", address}, {"note", note}, {"nowUnix", now}});
  }
  test::SubsystemShell shell_{shop_keys_subsystem()};
};

TEST_F(PeerComputers, AddChecksNameAddressAndDuplicates) {
  EXPECT_EQ(run("peer_list"), R"({"peers":[]})");
  const std::string mine = test::fresh_address(*env_);
  // Making the address may itself call the node. Emptying the call list here lets the next check
  // show that a blank name is refused before the node is asked.
  test::take_calls(*env_);
  EXPECT_EQ(add(" \t ", kOther), "error: 이름이 필요합니다 — 강남지점, 매장 계산대처럼요.");
  EXPECT_TRUE(test::take_calls(*env_).empty());
  EXPECT_EQ(add("강남지점", "  "), "error: 주소가 올바르지 않습니다. 한 글자만 틀려도 자산이 사라집니다.");
  EXPECT_EQ(add("강남지점", std::string(kOther) + "x"), "error: 주소가 올바르지 않습니다. 한 글자만 틀려도 자산이 사라집니다.");
  EXPECT_EQ(add("강남지점", mine), "error: 이 지갑의 주소입니다. 다른 컴퓨터의 [받을 주소 만들기]에서 나온 주소를 넣으세요.");
  // None of the refusals above may leave a file behind, not even an empty list.
  EXPECT_FALSE(fs::exists(path()));
  const std::string entry =
      R"({"name":"강남지점","address":")" + std::string(kOther) + R"(","note":"계산대 2","added":1700000000})";
  // Name, address and note are stored trimmed, and the given time goes in as "added". The padded
  // address in the next call is therefore found to be a duplicate.
  EXPECT_EQ(add(" 강남지점 ", std::string("  ") + kOther + "\t", " 계산대 2 "), R"({"peers":[)" + entry + "]}");
  EXPECT_EQ(add("또", std::string(kOther) + " "), "error: 이미 등록된 주소입니다.");
  EXPECT_EQ(text(), "{\n  \"peers\": [\n    {\n      \"name\": \"강남지점\",\n      \"address\": \"" + std::string(kOther) +
                        "\",\n      \"note\": \"계산대 2\",\n      \"added\": 1700000000\n    }\n  ]\n}");
  EXPECT_FALSE(fs::exists(app_home_dir() / "peers.json.tmp"));
  // Only the first 34 characters are compared, which is the message up to "for "; what follows is
  // left open. The time has to be a whole number.
  EXPECT_EQ(run("peer_add", {{"name", "x"}, {"address", kOther}, {"note", ""}, {"nowUnix", 1.5}}).substr(0, 34),
            "error: invalid args `nowUnix` for ");
}

TEST_F(PeerComputers, RemoveTakesExactAddressesAndKeepsOtherEntries) {
  // Removing from a list that does not exist yet succeeds and writes an empty one.
  EXPECT_EQ(run("peer_remove", {{"address", kOther}}), R"({"peers":[]})");
  EXPECT_EQ(text(), "{\n  \"peers\": []\n}");
  const std::string a = R"({"address":")" + std::string(kOther) + R"(","name":"a"})";
  const std::string hand = R"({"name":"손으로 쓴 것"})";
  // The file holds the same address twice, an entry without an address and a bare string, so that
  // removal is tried on data the commands did not write.
  std::ofstream(path(), std::ios::trunc) << R"({"peers":[)" + a + "," + hand + "," + a + R"(,"text"]})";
  // Removal neither ignores case nor trims, unlike adding: the lower-case form and the one with a
  // trailing space match nothing. The exact form takes out both copies and leaves the odd entries
  // in their order.
  EXPECT_EQ(run("peer_remove", {{"address", to_lower_ascii(kOther)}}), R"({"peers":[)" + a + "," + hand + "," + a + R"(,"text"]})");
  EXPECT_EQ(run("peer_remove", {{"address", std::string(kOther) + " "}}), R"({"peers":[)" + a + "," + hand + "," + a + R"(,"text"]})");
  EXPECT_EQ(run("peer_remove", {{"address", kOther}}), R"({"peers":[)" + hand + R"(,"text"]})");
  // A hand-made entry never blocks an address.
  EXPECT_EQ(json_parse(add("b", kOther))->at("peers").size(), 3u);
  // "peers" as an object instead of an array lists as empty.
  std::ofstream(path(), std::ios::trunc) << R"({"peers":{"a":1}})";
  EXPECT_EQ(run("peer_list"), R"({"peers":[]})");
}

TEST_F(PeerComputers, ADamagedFileIsNeverReplaced) {
  const std::string unreadable = "error: 파일을 읽지 못해 저장하지 않았습니다.";
  // A text cut short, valid JSON of the wrong shape and bytes that are not UTF-8. Each lists as
  // empty, but adding and removing must refuse, because saving from that empty view would wipe
  // what the file still holds.
  for (const std::string& damaged : {std::string("{\"peers\": ["), std::string("[1]"), std::string("\xff\xfe")}) {
    std::ofstream(path(), std::ios::trunc) << damaged;
    EXPECT_EQ(run("peer_list"), R"({"peers":[]})");
    EXPECT_EQ(add("a", kOther), unreadable);
    EXPECT_EQ(run("peer_remove", {{"address", kOther}}), unreadable);
    EXPECT_EQ(text(), damaged);
  }
}

TEST_F(PeerComputers, ConcurrentAddsAndRemovesLoseNothing) {
  const std::vector<std::string> addresses = {"RGCpLjiFyApUDMJ6VUnLhV9hy4K5bD62iq", "RVKA7UAJqjnqiX52x8H1Zpw1VFfdr7hKF4",
                                              "RA39EQBrCNtP2TpWi4rT2bj6SvyoUtDbtm", "RWAyTXSE4Wp9sfvypF26jxfk7hhc7XGY7G"};
  std::ofstream(path(), std::ios::trunc) << R"({"peers":[{"address":"gone-1"},{"address":"gone-2"}]})";
  std::atomic<int> next{0};
  test::run_in_parallel(6, 1, [&] {
    // The shared counter gives each call its own job: 0 to 3 add an address, 4 removes "gone-1"
    // and 5 removes "gone-2". An answer that starts with "{" is a success, since errors start with
    // "error: ".
    const int i = next++;
    if (i < 4) return add("pc" + std::to_string(i), addresses[i]).starts_with("{");
    return run("peer_remove", {{"address", "gone-" + std::to_string(i - 3)}}).starts_with("{");
  });
  // The calls finish in no fixed order, so the addresses are compared as a set. A lost addition
  // would leave one out, and a lost removal would leave a "gone" entry in.
  std::set<std::string> left;
  for (const Json& p : load_peers_json()) left.insert(p["address"].get<std::string>());
  EXPECT_EQ(left, std::set<std::string>(addresses.begin(), addresses.end()));
}

}  // namespace
}  // namespace qs::shop_keys
