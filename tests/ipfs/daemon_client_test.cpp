/*
 * Sends the IPFS commands through the `IpfsDaemon` fixture to a simulated daemon, then compares
 * the JSON answers and the requests that daemon recorded. The order of steps inside a test
 * matters: content is added first, a `fault` is set just before the call meant to meet it, and
 * `point_at_nothing` comes last because later calls no longer reach the daemon. The plain tests
 * run without the fixture: one times the address-only call against a silent local server, the
 * others check the helpers that build link records, gateway addresses and status texts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/daemon_client.h"
#include "ipfs/status_phrase.h"
#include "ipfs/storage.h"
#include "node/node_process.h"
#include "support/answer_json.h"
#include "support/ipfs_daemon_fixture.h"
#include "support/loopback_server.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

// Dereferences the parse result unchecked, so the text passed in has to be valid JSON.
Json client_json(std::string_view text) { return *json_parse(text); }

// The content is pinned as it is added, which the pin test relies on when it begins by removing a
// pin. A failed add is recorded without ending the test, and the caller goes on with an empty CID.
std::string added_cid(std::string_view bytes) {
  auto a = qs::test::answer_json(ipfs_add_pinned("f", bytes));
  EXPECT_TRUE(a.ok()) << a.message();
  return a.ok() ? (*a)["cid"].get<std::string>() : "";
}

TEST_F(IpfsDaemon, StatusReadsIdentityAndPeers) {
  auto up = run("ipfs_status", Json::object());
  ASSERT_FALSE(up.is_error()) << up.error;
  // Keys are collected in iteration order, so the comparison fails when a field moves, not just
  // when one is missing.
  std::vector<std::string> keys;
  for (auto it = up.value.begin(); it != up.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "peers", "id", "version"}));
  EXPECT_EQ(up.value["running"], true);
  EXPECT_EQ(up.value["peers"], 3);
  EXPECT_TRUE(up.value["id"].get<std::string>().starts_with("12D3KooW"));
  EXPECT_EQ(up.value["version"], "kubo/0.29.0/");

  struct Case {
    std::string peers;
    std::string expected;
  };
  // An empty array is a real count of zero, while null or a string gives null. That keeps "no
  // peers" apart from "peer count not known".
  for (const Case& c : std::vector<Case>{{"null", "null"}, {"[]", "0"}, {"\"x\"", "null"}}) {
    ASSERT_EQ(sim("/sim/peers", R"({"peers":)" + c.peers + "}").status, 200);
    auto a = run("ipfs_status", Json::object());
    ASSERT_FALSE(a.is_error());
    EXPECT_EQ(a.value["running"], true);
    EXPECT_EQ(json_write(a.value["peers"]), c.expected) << c.peers;
  }
  // Puts the usable count back, so the null below can come from the fault alone and the 3 in the
  // later answer shows that the peer lookup works again.
  ASSERT_EQ(sim("/sim/peers", R"({"peers":3})").status, 200);
  fault("swarm/peers", "not_json");
  EXPECT_TRUE(run("ipfs_status", Json::object()).value["peers"].is_null());

  // An error status with a JSON body still counts as running.
  fault("id", "error");
  auto refused = run("ipfs_status", Json::object());
  ASSERT_FALSE(refused.is_error());
  EXPECT_EQ(json_write(refused.value), R"({"running":true,"peers":3,"id":"","version":""})");

  // A body that is not JSON is an error, unlike the error status above, which just leaves `id` and
  // `version` empty.
  fault("id", "not_json");
  auto odd = run("ipfs_status", Json::object());
  ASSERT_TRUE(odd.is_error());
  EXPECT_TRUE(odd.error.starts_with("IPFS returned something unexpected: ")) << odd.error;

  // A daemon that cannot be reached is a normal answer here, cut down to the one field `running`.
  point_at_nothing();
  auto down = run("ipfs_status", Json::object());
  ASSERT_FALSE(down.is_error());
  EXPECT_EQ(json_write(down.value), R"({"running":false})");
}

TEST_F(IpfsDaemon, RepoSizeReadsWholeNumbersOnly) {
  (void)added_cid("hello world\n");
  ASSERT_TRUE(ipfs_set_storage_max(10).ok());
  auto a = run("repo_size", Json::object());
  ASSERT_FALSE(a.is_error()) << a.error;
  // The limit is counted in decimal units: 10 GB is 10 x 1,000,000,000 bytes, not 10 x 2^30.
  EXPECT_EQ(a.value["max_bytes"], 10000000000u);
  EXPECT_GT(a.value["used_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_GT(a.value["objects"].get<std::uint64_t>(), 0u);

  // An error status yields zeros in a successful answer. An unreadable body and an unreachable
  // daemon are both errors, each with its own opening words.
  fault("repo/stat", "error");
  EXPECT_EQ(json_write(run("repo_size", Json::object()).value), R"({"used_bytes":0,"max_bytes":0,"objects":0})");
  fault("repo/stat", "not_json");
  auto odd = run("repo_size", Json::object());
  ASSERT_TRUE(odd.is_error());
  EXPECT_TRUE(odd.error.starts_with("Could not read repo stats: ")) << odd.error;
  point_at_nothing();
  auto down = run("repo_size", Json::object());
  ASSERT_TRUE(down.is_error());
  EXPECT_TRUE(down.error.starts_with("IPFS daemon is not reachable: ")) << down.error;
}

TEST_F(IpfsDaemon, StorageLimitIsRoundedAndBounded) {
  struct Case {
    std::string gb;
    std::string written;  // empty: refused before sending
  };
  // The range is checked before rounding: 4.99 would round to 5 and 500.01 to 500, yet both are
  // refused. Inside the range the halves go up, so 5.5 is written as 6GB and 499.5 as 500GB, which
  // is still allowed.
  const std::vector<Case> cases = {{"4.99", ""}, {"5", "5GB"},     {"5.5", "6GB"}, {"499.5", "500GB"},
                                   {"500", "500GB"}, {"500.01", ""}, {"50", "50GB"}, {"-1", ""}};
  for (const Case& c : cases) {
    // Counted before the call so that a refused value can be shown to have sent nothing.
    const size_t before = requests().size();
    auto a = run_text("ipfs_set_storage_max", R"({"gb":)" + c.gb + "}");
    if (c.written.empty()) {
      ASSERT_TRUE(a.is_error()) << c.gb;
      EXPECT_EQ(a.error, kStorageRangeText);
      EXPECT_EQ(requests().size(), before);
      continue;
    }
    ASSERT_FALSE(a.is_error()) << a.error;
    EXPECT_EQ(json_write(a.value), R"({"storage_max":")" + c.written + R"(","needs_restart":true})");
    // Reads the setting back from the daemon itself, so the check does not rest on what the
    // command says it wrote.
    auto value = ipfs_api_post("config?arg=Datastore.StorageMax");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(client_json(value->body)["Value"], c.written);
  }
  // A number in quotes is refused while the arguments are read, even though 50 itself is in range.
  auto text = run_text("ipfs_set_storage_max", R"({"gb":"50"})");
  ASSERT_TRUE(text.is_error());
  EXPECT_NE(text.error.find("invalid args `gb`"), std::string::npos) << text.error;

  fault("config", "error");
  auto refused = run_text("ipfs_set_storage_max", R"({"gb":10})");
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error, "IPFS 파일창고가 거절했습니다(500 Internal Server Error).");
  point_at_nothing();
  auto down = run_text("ipfs_set_storage_max", R"({"gb":10})");
  ASSERT_TRUE(down.is_error());
  EXPECT_TRUE(down.error.starts_with("IPFS 파일창고에 닿지 못했습니다: ")) << down.error;
}

TEST_F(IpfsDaemon, PinsAddListAndRemove) {
  const std::string cid = added_cid("pin me");
  // The add left the content pinned, so the pin is taken off first. Otherwise the count of 1 after
  // `pin_add` would prove nothing.
  ASSERT_EQ(run("pin_remove", Json{{"cid", cid}}).value, true);
  auto listed = run("pin_list", Json::object());
  ASSERT_FALSE(listed.is_error());
  EXPECT_EQ(std::count(listed.value.begin(), listed.value.end(), Json(cid)), 0);
  ASSERT_EQ(run("pin_add", Json{{"cid", cid}}).value, true);
  const Json pinned = run("pin_list", Json::object()).value;
  EXPECT_EQ(std::count(pinned.begin(), pinned.end(), Json(cid)), 1);
  // `pin_list` was the last call, so this is its query: it asks for recursive pins and leaves out
  // direct and indirect ones.
  EXPECT_EQ(last_request()["query"], "type=recursive");

  ASSERT_EQ(run("pin_remove", Json{{"cid", cid}}).value, true);
  // Removing a pin that is already gone is an error, and the daemon's JSON body is appended to the
  // message.
  auto again = run("pin_remove", Json{{"cid", cid}});
  ASSERT_TRUE(again.is_error());
  EXPECT_TRUE(again.error.starts_with("Could not unpin " + cid + ": {")) << again.error;
  // With the reply cut there is no body to append, so the message ends right after the colon.
  fault("pin/rm", "cut");
  EXPECT_EQ(run("pin_remove", Json{{"cid", cid}}).error, "Could not unpin " + cid + ": ");
  auto unknown = run("pin_add", Json{{"cid", "QmNotThere"}});
  ASSERT_TRUE(unknown.is_error());
  EXPECT_TRUE(unknown.error.starts_with("IPFS refused to pin QmNotThere: {")) << unknown.error;
  // Outside text goes into the query encoded.
  (void)run("pin_add", Json{{"cid", "a&arg=b c"}});
  // Unencoded, the `&arg=` inside the CID would reach the daemon as a second argument. A space
  // becomes %20, not a plus sign.
  EXPECT_EQ(last_request()["query"], "arg=a%26arg%3Db%20c");

  // An error status reads as an empty list, while a body that cannot be parsed is reported as an
  // error.
  fault("pin/ls", "error");
  EXPECT_EQ(json_write(run("pin_list", Json::object()).value), "[]");
  fault("pin/ls", "not_json");
  EXPECT_TRUE(run("pin_list", Json::object()).error.starts_with("Could not read the pin list: "));

  point_at_nothing();
  struct Down {
    const char* command;
    const char* text;
  };
  // `pin_add` has its own wording for an unreachable daemon. `pin_list` has no use for the `cid`
  // it is given here; passing it lets one loop drive all three commands.
  for (const Down& d : {Down{"pin_list", "IPFS daemon is not reachable: "}, Down{"pin_add", "Pinning failed: "},
                        Down{"pin_remove", "IPFS daemon is not reachable: "}}) {
    auto a = run(d.command, Json{{"cid", cid}});
    ASSERT_TRUE(a.is_error()) << d.command;
    EXPECT_TRUE(a.error.starts_with(d.text)) << a.error;
  }
}

TEST_F(IpfsDaemon, CheckAliveAnswersWithoutFailing) {
  const std::string cid = added_cid("alive");
  EXPECT_EQ(run("check_alive", Json{{"cid", cid}, {"timeoutSecs", 5}}).value, true);
  // One byte is enough to show that the content can be read, so the request asks for no more.
  EXPECT_EQ(last_request()["query"], "arg=" + cid + "&length=1");
  EXPECT_EQ(run("check_alive", Json{{"cid", "QmMissing"}, {"timeoutSecs", 5}}).value, false);
  const size_t before = requests().size();
  // With no time allowed the answer is false straight away, and no request goes out.
  EXPECT_EQ(run("check_alive", Json{{"cid", cid}, {"timeoutSecs", 0}}).value, false);
  EXPECT_EQ(requests().size(), before);
  // This is 2^64 - 1 seconds, the largest unsigned 64-bit value. Turning it into a deadline must
  // not wrap round to a time already past, which would make live content look dead.
  EXPECT_EQ(run("check_alive", Json{{"cid", cid}, {"timeoutSecs", 18446744073709551615u}}).value, true);
  // The daemon takes 4 seconds against a limit of 1, so running out of time is a plain false and
  // not an error.
  fault("cat", "slow", R"(,"seconds":4)");
  EXPECT_EQ(run("check_alive", Json{{"cid", cid}, {"timeoutSecs", 1}}).value, false);
  // Bad arguments are the exception to answering without failing: a negative, fractional or
  // missing timeout and a missing CID each reject the command.
  for (const char* bad : {R"({"cid":"x","timeoutSecs":-1})", R"({"cid":"x","timeoutSecs":1.5})", R"({"cid":"x"})",
                          R"({"timeoutSecs":1})"}) {
    auto a = run_text("check_alive", bad);
    ASSERT_TRUE(a.is_error()) << bad;
    EXPECT_TRUE(a.error.starts_with("invalid args `")) << a.error;
  }
  point_at_nothing();
  EXPECT_EQ(run("check_alive", Json{{"cid", cid}, {"timeoutSecs", 5}}).value, false);
}

// The address-only check has a bound of its own, far below the uploads'
// 600 s: a daemon that takes the file and never answers lets it go.
TEST(IpfsHashOnly, GivesUpAtItsOwnLimit) {
  // Reads the request and then holds the connection open, so the client's own limit is what ends
  // the wait.
  testing::LoopbackServer silent([](testing::Connection& c) {
    (void)c.read_request();
    c.wait_for_close();
  });
  const std::string root = node::ipfs_api_root();
  node::set_ipfs_api_root_for_tests(silent.url(""));
  set_hash_only_limit_for_tests(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  auto reply = ipfs_hash_only("art.txt", "the work itself");
  const auto took = std::chrono::steady_clock::now() - start;
  // Both settings are process-wide and are put back before the first assertion. A failing ASSERT
  // leaves the function at once and would hand the short limit and the silent server's address to
  // later tests.
  set_hash_only_limit_for_tests(std::chrono::seconds(120));
  node::set_ipfs_api_root_for_tests(root);
  ASSERT_FALSE(reply);
  // A single connection shows that the timed-out call was not tried again.
  EXPECT_EQ(silent.connections(), 1);
  // Loose enough for a slow machine, yet far below the 120 s limit, so it still proves that the
  // 300 ms setting was used.
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(IpfsLinks, RecordsOfListingEntries) {
  // Six entries give six records in the same order, even for 7 and null, which are not objects. A
  // field of the wrong kind falls back to its empty value: sizes -3 and 1.5 become 0. A directory
  // needs the integer 1, so 1.0 and "1" do not count.
  const Json links = client_json(R"([{"Name":"a.png","Hash":"Qm1","Size":12,"Type":2},
      {"Name":"d","Hash":"Qm2","Size":0,"Type":1},
      {"Name":5,"Hash":null,"Size":-3,"Type":1.0},
      {"Size":1.5,"Type":"1"}, 7, null])");
  EXPECT_EQ(json_write(link_record_json(links.get<std::vector<Json>>())),
            R"([{"name":"a.png","hash":"Qm1","size":12,"is_dir":false},)"
            R"({"name":"d","hash":"Qm2","size":0,"is_dir":true},)"
            R"({"name":"","hash":"","size":0,"is_dir":false},)"
            R"({"name":"","hash":"","size":0,"is_dir":false},)"
            R"({"name":"","hash":"","size":0,"is_dir":false},)"
            R"({"name":"","hash":"","size":0,"is_dir":false}])");
}

TEST(IpfsLinks, RawGatewayAddresses) {
  // All trailing slashes are removed before the path is joined. Empty bases are not filtered out,
  // so "" and "/" both give an address without a host.
  EXPECT_EQ(raw_gateway_urls({"https://a.example", "https://b.example/", "https://c.example///", "", "/"}, "QmX"),
            (std::vector<std::string>{"https://a.example/ipfs/QmX?format=raw", "https://b.example/ipfs/QmX?format=raw",
                                      "https://c.example/ipfs/QmX?format=raw", "/ipfs/QmX?format=raw",
                                      "/ipfs/QmX?format=raw"}));
}

TEST(IpfsStatusText, StandardPhrases) {
  // The 203 phrase has a space where the HTTP standard writes a hyphen. A code without a known
  // phrase keeps its number in front of the placeholder.
  const std::vector<std::pair<long, std::string>> cases = {{500, "500 Internal Server Error"},
                                                           {404, "404 Not Found"},
                                                           {429, "429 Too Many Requests"},
                                                           {203, "203 Non Authoritative Information"},
                                                           {299, "299 <unknown status code>"},
                                                           {0, "0 <unknown status code>"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(http_status_text(code), text);
}

}  // namespace
}  // namespace qs::ipfs
