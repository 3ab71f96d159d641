/*
 * Checks the settings side of the IPFS module: the fixed table of offered options, writing and
 * reading them, the named profiles, and the profile step of first-run setup. Commands go through
 * the fixture to a simulated daemon, and the tests read back the query it received or the value it
 * now stores. Unlisted names must be refused before any request goes out, so the refusal tests
 * compare request counts. Faults and the unreachable address come at the end of a test because
 * they spoil the calls after them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/ipfs_config.h"
#include "node/computer_survey.h"
#include "support/answer_json.h"
#include "support/ipfs_daemon_fixture.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

TEST(IpfsOptions, TheFiveRowsExactly) {
  // The comparison is on the written text, so the order of rows and fields matters, and an empty
  // `warn` or `cost` has to be present and not left out.
  const std::string expected =
      R"([{"key":"Datastore.StorageMax","label":"저장 한도","type":"size",)"
      R"("what":"IPFS 파일창고가 이 컴퓨터에서 쓸 수 있는 최대 용량입니다.",)"
      R"("cost":"보존한 자산 파일이 여기 들어갑니다. 꽉 차면 새 파일을 못 받습니다.",)"
      R"("warn":"보존(핀)한 것은 한도를 넘어도 지워지지 않습니다. 대신 새로 못 받습니다."},)"
      R"({"key":"Datastore.GCPeriod","label":"정리 주기","type":"duration",)"
      R"("what":"보존하지 않은 파일을 얼마마다 지울지.",)"
      R"("cost":"짧게 잡는다고 안전해지지 않습니다. 보존 안 한 것을 더 빨리 잃을 뿐입니다.",)"
      R"("warn":"보존한 파일은 이 청소에 걸리지 않습니다."},)"
      R"({"key":"Swarm.ConnMgr.HighWater","label":"최대 연결","type":"number",)"
      R"("what":"다른 IPFS 파일창고 노드와 몇 개까지 연결할지.",)"
      R"("cost":"오래된 컴퓨터는 낮추세요 (40 정도). 기본은 96입니다.","warn":""},)"
      R"({"key":"Swarm.ConnMgr.LowWater","label":"최소 연결","type":"number",)"
      R"("what":"이 아래로 떨어지면 다시 연결을 찾습니다.","cost":"최대의 절반쯤이 적당합니다.","warn":""},)"
      R"({"key":"Pubsub.Enabled","label":"서버끼리 대화","type":"switch",)"
      R"("what":"다른 가게와 직접 메시지를 주고받는 기능입니다.","cost":"",)"
      R"("warn":"실험 기능입니다. 켜려면 IPFS 파일창고를 다시 시작해야 합니다."}])";
  EXPECT_EQ(json_write(qs::test::answer_json(ipfs_options())), expected);
  // A second call has to give the same text, so building the table may not depend on an earlier
  // call.
  EXPECT_EQ(json_write(qs::test::answer_json(ipfs_options())), json_write(qs::test::answer_json(ipfs_options())));
}

TEST_F(IpfsDaemon, ConfigWriteThenReadKeepsTypesAndOrder) {
  struct Write {
    std::string key, value;
    bool is_json;
    std::string query;
  };
  // With `is_json` the query gains `json=true` and the daemon stores a typed value; without it the
  // value stays a string. The last row covers encoding: space, `&` and `=` are escaped, and the
  // Korean letter becomes its three UTF-8 bytes, %ED%95%9C.
  const std::vector<Write> writes = {
      {"Datastore.StorageMax", "20GB", false, "arg=Datastore.StorageMax&arg=20GB"},
      {"Pubsub.Enabled", "true", true, "arg=Pubsub.Enabled&arg=true&json=true"},
      {"Swarm.ConnMgr.HighWater", "40", true, "arg=Swarm.ConnMgr.HighWater&arg=40&json=true"},
      {"Swarm.ConnMgr.LowWater", "20", false, "arg=Swarm.ConnMgr.LowWater&arg=20"},
      {"Datastore.GCPeriod", "1h &x=y 한", false, "arg=Datastore.GCPeriod&arg=1h%20%26x%3Dy%20%ED%95%9C"},
  };
  for (const Write& w : writes) {
    auto a = run("ipfs_config_write", Json{{"key", w.key}, {"value", w.value}, {"isJson", w.is_json}});
    ASSERT_FALSE(a.is_error()) << a.error;
    EXPECT_TRUE(a.value.is_null());
    EXPECT_EQ(last_request()["query"], w.query);
  }
  auto read = run("ipfs_config_read", Json::object());
  ASSERT_FALSE(read.is_error()) << read.error;
  // Values come back in the order of the option table, not in the order written: `Pubsub.Enabled`
  // was written second and is read last. 40 was sent as JSON and is a number, while "20" was sent
  // as text and stays a string.
  EXPECT_EQ(json_write(read.value["values"]),
            R"({"Datastore.StorageMax":"20GB","Datastore.GCPeriod":"1h &x=y 한",)"
            R"("Swarm.ConnMgr.HighWater":40,"Swarm.ConnMgr.LowWater":"20","Pubsub.Enabled":true})");
  // The text "20GB" is also given in bytes, in decimal units: 20 x 1,000,000,000.
  EXPECT_EQ(read.value["storage_max"], 20000000000u);
  EXPECT_TRUE(read.value["repo_size"].is_number());

  // An error status for the repository figures leaves `objects` null and the read still answers.
  // An unreadable body fails the whole read.
  fault("repo/stat", "error");
  EXPECT_EQ(json_write(run("ipfs_config_read", Json::object()).value["objects"]), "null");
  fault("repo/stat", "not_json");
  auto odd = run("ipfs_config_read", Json::object());
  ASSERT_TRUE(odd.is_error());
  // The daemon did answer here, so the message must not claim that the connection failed.
  EXPECT_FALSE(odd.error.starts_with("IPFS 파일창고에 연결하지 못했습니다")) << odd.error;
  point_at_nothing();
  auto down = run("ipfs_config_read", Json::object());
  ASSERT_TRUE(down.is_error());
  EXPECT_TRUE(down.error.starts_with("IPFS 파일창고에 연결하지 못했습니다: ")) << down.error;
}

TEST_F(IpfsDaemon, ConfigWriteRefusals) {
  const size_t before = requests().size();
  // Keys have to match exactly: a change of case or one trailing space is enough for a refusal.
  for (const char* key : {"Identity.PrivKey", "Addresses.API", "datastore.storagemax", "Pubsub.Enabled ", ""}) {
    auto a = run("ipfs_config_write", Json{{"key", key}, {"value", "x"}, {"isJson", false}});
    ASSERT_TRUE(a.is_error()) << key;
    EXPECT_EQ(a.error, kKeyNotOfferedText);
  }
  EXPECT_TRUE(run_text("ipfs_config_write", R"({"key":"Pubsub.Enabled","value":"true","isJson":"yes"})").is_error());
  EXPECT_EQ(requests().size(), before);

  std::string long_korean;
  for (int i = 0; i < 200; ++i) long_korean += "가";
  fault("config", "error", R"(,"message":")" + long_korean + "\"");
  auto refused = run("ipfs_config_write", Json{{"key", "Pubsub.Enabled"}, {"value", "1"}, {"isJson", true}});
  ASSERT_TRUE(refused.is_error());
  // The daemon's body is cut to 160 characters: 13 for the opening `{"Message": "` and 147 Korean
  // letters. The cut counts characters and not bytes, since each letter takes three bytes in UTF-8
  // and a byte cut could split one.
  std::string cut = R"({"Message": ")";
  for (int i = 0; i < 147; ++i) cut += "가";
  EXPECT_EQ(refused.error, "IPFS 파일창고가 거부했습니다: " + cut);

  point_at_nothing();
  auto down = run("ipfs_config_write", Json{{"key", "Pubsub.Enabled"}, {"value", "1"}, {"isJson", true}});
  ASSERT_TRUE(down.is_error());
  EXPECT_TRUE(down.error.starts_with("바꾸지 못했습니다: ")) << down.error;
}

TEST_F(IpfsDaemon, ProfilesByNameOnly) {
  const size_t before = requests().size();
  // Matching is exact here too. `test` and `local-discovery` are profiles that Kubo knows, but
  // they are not offered and so are refused.
  for (const char* name : {"LowPower", "", "test", "server ", "Server", "local-discovery"}) {
    auto a = run("ipfs_apply_profile", Json{{"name", name}});
    ASSERT_TRUE(a.is_error()) << name;
    EXPECT_EQ(a.error, kUnknownProfileText);
  }
  EXPECT_EQ(requests().size(), before);
  // The order matters for the check after the loop: `server` turns `Swarm.DisableNatPortMap` on,
  // and `default-networking` has to follow it to turn it off again.
  for (const char* name : {"lowpower", "server", "default-networking"}) {
    auto a = run("ipfs_apply_profile", Json{{"name", name}});
    ASSERT_FALSE(a.is_error()) << a.error;
    EXPECT_EQ(json_write(a.value), std::string(R"({"applied":")") + name + R"(","needs_restart":true})");
  }
  EXPECT_EQ(json_write(*ipfs_config_get("Swarm.DisableNatPortMap")), "false");  // default-networking came last
  EXPECT_FALSE(ipfs_config_get("No.Such.Key"));

  // The message carries the status phrase, where a refused `ipfs_config_write` quotes the body
  // instead.
  fault("config/profile/apply", "error");
  EXPECT_EQ(run("ipfs_apply_profile", Json{{"name", "server"}}).error,
            "IPFS 파일창고가 거부했습니다: 500 Internal Server Error");
  point_at_nothing();
  EXPECT_TRUE(run("ipfs_apply_profile", Json{{"name", "server"}}).error.starts_with("적용하지 못했습니다: "));
  // An unreachable daemon gives the same empty result as an unknown key, so a caller cannot tell
  // the two apart.
  EXPECT_FALSE(ipfs_config_get("Datastore.StorageMax"));
}

TEST_F(IpfsDaemon, FirstRunSetupAppliesTheProfileThroughThisModule) {
  test::ScopedDataHome home;

  // Has to come before `apply_setup`, which applies the profile through the step this module
  // provides.
  ipfs_subsystem().install();
  auto applied = qs::test::answer_json(node::apply_setup(*json_parse(R"({"server":1})"), "server"));
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_EQ((*applied)["ipfs_applied"], true);
  EXPECT_EQ(last_request()["query"], "arg=server");
  EXPECT_EQ(json_write(*ipfs_config_get("Swarm.DisableNatPortMap")), "true");
  // A profile name that is refused does not fail the setup; the answer just reports that it was
  // not applied.
  auto unknown = qs::test::answer_json(node::apply_setup(*json_parse(R"({"server":1})"), "Server"));
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ((*unknown)["ipfs_applied"], false);
  // The step is shared by the whole process, so it is cleared for the tests that follow.
  node::set_ipfs_profile_step(nullptr);
}

}  // namespace
}  // namespace qs::ipfs
