/*
 * Checks how the node's replies, the phone and tunnel switches, the free disk space and the IPFS
 * daemon's answer turn into the money and health answers. The first tests hand ready-made replies
 * straight to money_status_from, so no node takes part. The HealthSim tests go through the
 * commands of a shell instead, with each reply queued on the simulated node before the command
 * that reads it. The overrides for free disk space and the IPFS address live outside the fixture,
 * so the test that sets them also puts them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/disk_space.h"
#include "base/json.h"
#include "base/record_write.h"
#include "display/display_commands.h"
#include "display/health.h"
#include "node/node_process.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"
#include "support/loopback_server.h"
#include "support/node_sim_env.h"

namespace qs::display {
namespace {

// The parse result is dereferenced unchecked, so the text has to be valid JSON. The value comes
// back as a successful Result, just as an answered node call would give it.
Result<Json> reply(const char* text) { return *json_parse(text); }
Result<Json> down() { return fail("connection refused"); }

TEST(HealthMoney, AnswersFromTheNodeReplies) {
  struct Case {
    const char* name;
    Result<Json> chain, wallet, assets;
    // behind is headers minus blocks, never below 0: 120 - 100 = 20 still reads as in step, 121 -
    // 100 = 21 changes the sentence while ok stays true, and 5 - 9 gives 0. A missing blocks
    // counts as 0, so headers 7 is 7 behind.
    const char* node;    // the written "node" member
    // Only an integer unlocked_until counts: 0 is locked, 1700000000 and even -3 are unlocked,
    // while 0.5 reads like a missing member and gives no_passphrase.
    const char* wallet_state;
    double rvn;
    // Only names that start with QUORN/SONG/ are songs, and the owner token "QUORN/SONG/b!" is
    // left out. The list is sorted by byte value, so B comes before a and b, and a quantity that
    // is no number is written as 0.0.
    const char* songs;  // the written "songs" member
  };
  const Case cases[] = {
      {"node stopped", down(), down(), down(),
       R"({"ok":false,"blocks":0,"behind":0,"why":"노드가 꺼져 있습니다. 결제 확인이 안 됩니다."})", "no_passphrase", 0, "[]"},
      {"20 behind is in step", reply(R"({"blocks":100,"headers":120})"), reply(R"({"balance":1.5,"unlocked_until":0})"),
       reply("{}"), R"({"ok":true,"blocks":100,"behind":20,"why":"정상입니다."})", "locked", 1.5, "[]"},
      {"21 behind", reply(R"({"blocks":100,"headers":121})"), reply(R"({"balance":2,"unlocked_until":1700000000})"),
       down(),
       R"({"ok":true,"blocks":100,"behind":21,"why":"따라잡는 중입니다. 방금 들어온 결제가 아직 안 보일 수 있습니다."})",
       "unlocked", 2, "[]"},
      {"no blocks member", reply(R"({"headers":7})"), reply(R"({"balance":"9","unlocked_until":0.5})"), down(),
       R"({"ok":true,"blocks":0,"behind":7,"why":"정상입니다."})", "no_passphrase", 0, "[]"},
      {"headers below blocks", reply(R"({"blocks":9,"headers":5})"), reply(R"({"unlocked_until":-3})"),
       reply(R"({"QUORN/SONG/b":2,"QUORN/SONG/B":1.5,"QUORN/SONG/b!":1,"QUORN/SONGS":3,"QUORN/SONG/a":"x","SONG":4})"),
       R"({"ok":true,"blocks":9,"behind":0,"why":"정상입니다."})", "unlocked", 0,
       R"([{"name":"QUORN/SONG/B","left":1.5},{"name":"QUORN/SONG/a","left":0.0},{"name":"QUORN/SONG/b","left":2.0}])"},
  };
  for (const Case& c : cases) {
    // The three replies are judged apart from each other. In the row "21 behind" the asset listing
    // fails, yet node and wallet keep their values and only songs is empty.
    const MoneyStatus m = money_status_from(c.chain, c.wallet, devfee::DevfeeSummary{}, c.assets);
    EXPECT_EQ(json_write(record_json(m.node)), c.node) << c.name;
    EXPECT_EQ(m.wallet.state, c.wallet_state) << c.name;
    EXPECT_EQ(m.wallet.rvn.rvn(), c.rvn) << c.name;
    EXPECT_EQ(json_write(record_json(m.songs)), c.songs) << c.name;
  }
  const char* whys[][2] = {{"unlocked", "열려 있습니다. 볼일이 끝나면 잠그는 편이 안전합니다."},
                           {"locked", "잠겨 있습니다. 자산을 보내려면 잠깐 열어야 합니다."},
                           {"no_passphrase", "암호가 걸려 있지 않습니다. 걸어 두시는 편이 안전합니다."}};
  const Result<Json> wallets[] = {reply(R"({"unlocked_until":5})"), reply(R"({"unlocked_until":0})"), reply("{}")};
  // The index ties each wallet reply to the row of whys at the same place, so both arrays must
  // keep the same order and length. The chain is down throughout, which shows that the wallet's
  // sentence does not depend on the node's state.
  for (int i = 0; i < 3; ++i) {
    const MoneyStatus m = money_status_from(down(), wallets[i], {}, down());
    EXPECT_EQ(m.wallet.state, whys[i][0]);
    EXPECT_EQ(m.wallet.why, whys[i][1]);
  }
}

// The node's numbers are counted in whole satoshi and written back as the
// node wrote them; past the supply cap a number counts as none.
TEST(HealthMoney, NodeNumbersInWholeSatoshi) {
  struct Case {
    const char* node;     // the balance, and the one song's quantity
    const char* written;  // both as written
  } cases[] = {
      {"0.29999999", "0.29999999"},  // no binary fraction is exact here
      {"12345678.12345678", "12345678.12345678"},
      {"0.00000001", "1e-8"},
      {"21000000000", "21000000000.0"},  // the supply cap, an integer on the wire
      {"21000000001", "0.0"},
  };
  for (const Case& c : cases) {
    // The text is spliced into the JSON unquoted, so the parser meets it as a number on the wire.
    // The row 21000000001 shows that a number over the cap becomes 0.0 and is not cut down to the
    // cap.
    const std::string n = c.node;
    const MoneyStatus m = money_status_from(reply("{}"), *json_parse(R"({"balance":)" + n + "}"), {},
                                            *json_parse(R"({"QUORN/SONG/A":)" + n + "}"));
    EXPECT_EQ(json_write(record_json(m.wallet).at("rvn")), c.written) << c.node;
    EXPECT_EQ(json_write(record_json(m.songs)), std::string(R"([{"name":"QUORN/SONG/A","left":)") + c.written + "}]")
        << c.node;
  }
}

// Both answers through their command entries, against the simulated node.
class HealthSim : public test::SimSuite {
 protected:
  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return shell_.run_json(command, payload);
  }
  test::SubsystemShell shell_{display_subsystem()};
};

TEST_F(HealthSim, MoneyAndServiceThroughTheEntries) {
  env_->node.fault("result", "getblockchaininfo", 0, 1, R"("result":{"chain":"main","blocks":500,"headers":500})");
  env_->node.fault("result", "getwalletinfo", 0, 1, R"("result":{"walletname":"","balance":12.5,"unlocked_until":0})");
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"QUORN":1,"QUORN/SONG/ZED":3,"QUORN/SONG/ABC":1})");
  auto money = run("money_status");
  ASSERT_FALSE(money.is_error()) << money.error;
  std::vector<std::string> keys;
  // Iteration follows the stored order, so this comparison pins the order of the members as well
  // as their names.
  for (auto it = money.value.begin(); it != money.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"node", "wallet", "our_share", "songs"}));
  EXPECT_EQ(json_write(money.value["node"]), R"({"ok":true,"blocks":500,"behind":0,"why":"정상입니다."})");
  EXPECT_EQ(money.value["wallet"]["state"], "locked");
  EXPECT_EQ(money.value["wallet"]["rvn"], 12.5);
  // The reply lists ZED before ABC, so this also proves the sorting; the plain QUORN asset is no
  // song and drops out.
  EXPECT_EQ(json_write(money.value["songs"]),
            R"([{"name":"QUORN/SONG/ABC","left":1.0},{"name":"QUORN/SONG/ZED","left":3.0}])");

  // No IPFS daemon answers here: the shop cannot show photos.
  auto health = run("service_health", Json{{"phoneOn", true}, {"tunnelOn", true}});
  ASSERT_FALSE(health.is_error()) << health.error;
  EXPECT_EQ(health.value["state"], "no_photos");
  EXPECT_EQ(health.value["node"], true);
  EXPECT_EQ(health.value["ipfs"], false);
  // IPFS is still missing here, so no_orders shows that the phone being off is judged before the
  // photos.
  EXPECT_EQ(run("service_health", Json{{"phoneOn", false}, {"tunnelOn", true}}).value["state"], "no_orders");
  auto bad = run("service_health", Json{{"phoneOn", "yes"}, {"tunnelOn", true}});
  ASSERT_TRUE(bad.is_error());
  EXPECT_NE(bad.error.find("phoneOn"), std::string::npos) << bad.error;

  // The node gone: everything is said inside the answers.
  env_->node.fault("error", "*", 0, -1, R"("code":-1,"message":"boom")");
  // The fault set with -1 goes on holding, so it meets both this command and the service_health
  // call below. A dead node is no command error: callers must look at node.ok.
  auto off = run("money_status");
  ASSERT_FALSE(off.is_error()) << off.error;
  EXPECT_EQ(off.value["node"]["ok"], false);
  EXPECT_EQ(off.value["wallet"]["state"], "no_passphrase");
  EXPECT_EQ(json_write(off.value["songs"]), "[]");
  EXPECT_EQ(run("service_health", Json{{"phoneOn", false}, {"tunnelOn", false}}).value["state"], "down");
  env_->node.clear_faults();  // the node's own stop must get through
}

// The shop's health by its rows, tried in order, against the node's chain
// and the IPFS daemon's answer to /api/v0/id (a stand-in answering 200 or
// 500, or nothing listening).
TEST_F(HealthSim, TheShopsStateRowByRow) {
  // Atomic because the server's handler reads it while the test changes it between rows. It is
  // declared before the server, which holds it by reference, and so outlives it.
  std::atomic<int> ipfs_status{200};
  testing::LoopbackServer ipfs([&](testing::Connection& c) {
    while (auto req = c.read_request()) c.write(testing::http_answer(ipfs_status.load(), R"({"ID":"x"})"));
  });
  const test::ClosedLoopbackPort closed;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.port());
  struct Case {
    const char* name;
    int blocks, headers;
    int ipfs;  // the stand-in's status; 0: nothing listens
    bool phone, tunnel;
    const char* state;
    bool ipfs_up;
    // The last two members have defaults, so rows that leave the disk alone can omit them.
    bool folder_refuses = false;  // the data folder takes no file (a full disk)
    // The free space the disk tells; none: as it is.
    std::optional<std::uint64_t> free = std::nullopt;
  } cases[] = {
      {"all on", 100, 100, 200, true, true, "ok", true},
      {"20 behind is in step", 100, 120, 200, true, false, "local_only", true},
      {"21 behind", 100, 121, 200, true, true, "catching_up", true},
      {"phone off before photos", 100, 100, 0, false, true, "no_orders", false},
      {"IPFS says 500", 100, 100, 500, true, true, "no_photos", false},
      {"IPFS not there", 100, 100, 0, true, true, "no_photos", false},
      {"the data folder takes no file", 100, 100, 200, true, true, "no_disk", true, true},
      {"the data folder before photos", 100, 100, 0, true, false, "no_disk", false, true},
      {"phone off before the data folder", 100, 100, 200, false, true, "no_orders", true, true},
      // A folder that still takes a small file but has no room for the
      // till's records.
      {"a byte under 1 MiB free", 100, 100, 200, true, true, "no_disk", true, false, (1u << 20) - 1},
      {"nothing free", 100, 100, 200, true, true, "no_disk", true, false, 0},
      {"1 MiB free", 100, 100, 200, true, true, "ok", true, false, 1u << 20},
  };
  // Together the rows fix the order of the checks: phone off wins over a full disk, a full disk
  // wins over missing photos and over a closed tunnel, and local_only is left for a shop whose
  // only lack is the tunnel.
  for (const Case& c : cases) {
    // Lives for one turn of the loop, so the refused opens end with the row that asked for them.
    std::optional<test::FailingOpens> full;
    if (c.folder_refuses) full.emplace(std::vector<std::string>{".write-check"}, true);
    // The number is captured by value. The limit is 1u << 20 = 1048576 bytes: 1048575 free gives
    // no_disk, exactly 1048576 gives ok.
    if (c.free) set_drive_free_for_tests([free = *c.free](const std::filesystem::path&) { return free; });
    ipfs_status = c.ipfs;
    node::set_ipfs_api_root_for_tests(c.ipfs ? ipfs.url("") : nowhere);
    env_->node.fault("result", "getblockchaininfo", 0, 1,
                     R"("result":{"chain":"main","blocks":)" + std::to_string(c.blocks) + R"(,"headers":)" +
                         std::to_string(c.headers) + "}");
    auto h = run("service_health", Json{{"phoneOn", c.phone}, {"tunnelOn", c.tunnel}});
    ASSERT_FALSE(h.is_error()) << c.name << ": " << h.error;
    EXPECT_EQ(h.value["state"], c.state) << c.name;
    EXPECT_EQ(h.value["ipfs"], c.ipfs_up) << c.name;
    EXPECT_EQ(h.value["behind"], c.headers - c.blocks) << c.name;
    EXPECT_EQ(h.value["fix"] == "", std::string(c.state) == "ok") << c.name;
    // Without this the next row, which may set no free space of its own, would still see this
    // row's number.
    set_drive_free_for_tests(nullptr);
  }
  node::set_ipfs_api_root_for_tests("");
}

}  // namespace
}  // namespace qs::display
