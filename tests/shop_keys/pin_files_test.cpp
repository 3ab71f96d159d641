// Pinning asset files that the chain confirms, against the simulated node
// (assets whose records name files) and the IPFS stand-in (blocks present
// or absent, pins accepted or refused, a slow pin).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/json.h"
#include "base/record_write.h"
#include "creation/create_history.h"
#include "creation/history_steps.h"
#include "home/paths.h"
#include "ipfs/asset_keep.h"
#include "ipfs/cid_tried.h"
#include "ipfs/daemon_client.h"
#include "node/node_process.h"
#include "net/http_client.h"
#include "shop_keys/keep_files.h"
#include "shop_keys/pin_files.h"
#include "shop_keys/shop_keys_commands.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"
#include "shop_server/tunnel.h"
#include "support/data_home_test.h"
#include "support/loopback_server.h"
#include "support/shop_server_loopback.h"
#include "support/sim_node.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

namespace qs::shop_keys {
namespace {

using ipfs::cid_tried_recently;
using ipfs::clear_tried_cids_for_tests;
using ipfs::forget_cid_tried;
using ipfs::mark_cid_tried;
using ipfs::set_tried_clock_for_tests;
using ipfs::tried_cids_for_tests;

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// A version-0 CID that no IPFS node here holds.
const std::string kDeadCid = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";

class PinFiles : public test::PlainWalletSuite {
 protected:
  static void SetUpTestSuite() {
    PlainWalletSuite::SetUpTestSuite();
    ipfs_ = new test::SimService();
    ipfs_ok_ = ipfs_->start("ipfs-sim", {"serve"});
    // A failed start leaves live_cid_ empty, and the checks in SetUp then stop each test instead
    // of letting it run on half a setup.
    if (!ipfs_ok_ || !env_->ok) return;
    point_at_ipfs();
    auto added = ipfs::ipfs_add_pinned("card.txt", "the shop's card");
    // Adding the file is how its CID becomes known. The pin is taken off again, but the block
    // stays, so LIVE can be found without being pinned.
    if (!added) return;
    live_cid_ = added->cid;
    (void)ipfs::ipfs_unpin(live_cid_);
    env_->node.receive(test::fresh_address(*env_), "3000", 1);
    env_->result("issue", R"(["LIVE",10,"","",0,true,true,")" + live_cid_ + R"("])");
    env_->result("issue", R"(["DEAD",10,"","",0,true,true,")" + kDeadCid + R"("])");
    env_->result("issue", R"(["BARE",10,"","",0,true,false,""])");
    // The block puts the three issues on the chain, where the tests need them.
    env_->node.generate(1);
  }
  static void TearDownTestSuite() {
    delete ipfs_;
    ipfs_ = nullptr;
    node::set_ipfs_api_root_for_tests("");
    PlainWalletSuite::TearDownTestSuite();
  }
  void SetUp() override {
    PlainWalletSuite::SetUp();
    ASSERT_TRUE(ipfs_ok_);
    ASSERT_EQ(live_cid_.size(), 46u);
    point_at_ipfs();
    ASSERT_EQ(ipfs_sim("/sim/reset").status, 200);
    (void)ipfs::ipfs_unpin(live_cid_);
    ipfs_sim("/sim/reset");
    fs::remove(ipfs::asset_keep_path());
    clear_tried_cids_for_tests();
    // The clock reads now_ through this, so a test moves time by setting the field. TearDown has
    // to take the clock away before the object is gone.
    set_tried_clock_for_tests([this] { return now_; });
  }
  void TearDown() override { set_tried_clock_for_tests(nullptr); }

  static void point_at_ipfs() { node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(ipfs_->port())); }
  static test::HttpReply ipfs_sim(const std::string& path, const std::string& body = "{}") {
    return test::http_request(ipfs_->port(), "POST", path, body);
  }
  // The daemon calls since the last look, "path?query" without "/api/v0/".
  static std::vector<std::string> ipfs_calls() {
    std::vector<std::string> out;
    const Json log = *json_parse(ipfs_sim("/sim/requests").body);
    for (const Json& r : log)
      out.push_back(r["path"].get<std::string>().substr(8) + "?" + r["query"].get<std::string>());
    // Each look starts from an empty log, so tests also call this just to discard earlier
    // requests.
    ipfs_sim("/sim/reset");
    return out;
  }
  static void decide(const std::string& cid, ipfs::KeepDecision d) {
    ipfs::AssetKeepSettings keep = ipfs::load_asset_keep();
    keep.decisions[cid] = d;
    // Without this mark the files are held back whatever the decisions say.
    keep.migrated = true;
    ASSERT_TRUE(ipfs::save_asset_keep(keep));
  }
  static std::string report(const std::vector<std::string>& entries) {
    return write_record(pin_asset_files(entries));
  }
  // The order is pinned, failed, no_file, fingerprints, declined, so "0/1/0/0/0" is a single
  // failure.
  static std::string counts(const PinReport& r) {
    return std::to_string(r.pinned.size()) + "/" + std::to_string(r.failed.size()) + "/" + std::to_string(r.no_file) +
           "/" + std::to_string(r.fingerprints) + "/" + std::to_string(r.declined);
  }

  static inline test::SimService* ipfs_ = nullptr;
  static inline bool ipfs_ok_ = false;
  static inline std::string live_cid_;
  Steady::time_point now_ = Steady::now();
};

// The text includes the closing brace of the report, so it can end an expected report as it is.
// Where another key follows, the last character is cut off first.
const std::string kNote =
    R"("note":"공개 장부가 가리키는 것만 받았습니다. 이 컴퓨터가 계속 갖고 있으니, 발행한 컴퓨터가 꺼져 있어도 손님 화면에서 열립니다."})";

TEST_F(PinFiles, EachProposalEndsInOneOutcome) {
  // An empty list is answered without asking either the node or the daemon.
  EXPECT_EQ(report({}), R"({"pinned":[],"failed":[],"no_file":0,"fingerprints":0,"declined":0,)" + kNote);
  EXPECT_TRUE(test::take_calls(*env_).empty());
  EXPECT_TRUE(ipfs_calls().empty());

  // Changes the case of the first letter after "Qm". A CID is case-sensitive, so this names
  // another file, although it has the right length and start.
  std::string swapped = live_cid_;
  for (std::size_t i = 2; i < swapped.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(swapped[i]))) {
      swapped[i] = static_cast<char>(std::islower(static_cast<unsigned char>(swapped[i])) ? std::toupper(swapped[i]) : std::tolower(swapped[i]));
      break;
    }
  const std::vector<std::string> entries = {
      pin_entry("  LIVE ", " " + live_cid_ + "\t"),  // pinned
      pin_entry("DEAD", kDeadCid),                  // failed
      pin_entry("BARE", live_cid_),                 // no file on the chain
      pin_entry("LIVE", swapped),                   // differs in case
      pin_entry("NOPE", live_cid_),                 // no such asset
      pin_entry("", live_cid_),
      // Dropped at parsing: no separator, wrong lengths, not "Qm", unsafe in a URL.
      "LIVE" + live_cid_,
      pin_entry("LIVE", live_cid_.substr(0, 45)),
      pin_entry("LIVE", live_cid_ + "x"),
      pin_entry("LIVE", "Xm" + live_cid_.substr(2)),
      pin_entry("LIVE", live_cid_.substr(0, 20) + "/" + live_cid_.substr(21)),
      pin_entry("LIVE", live_cid_.substr(0, 20) + "?" + live_cid_.substr(21)),
      pin_entry("LIVE", std::string(live_cid_) + "\x01" + "x"),
  };
  // The four in no_file are BARE, the CID with the changed letter, the unknown asset and the empty
  // name. The seven entries dropped at parsing appear in no count.
  EXPECT_EQ(report(entries), R"({"pinned":[{"asset":"LIVE","cid":")" + live_cid_ + R"("}],"failed":[{"asset":"DEAD","cid":")" +
                                 kDeadCid + R"("}],"no_file":4,"fingerprints":0,"declined":0,)" + kNote);
  // The daemon is first asked whether it has the block, and the pin follows only if it does, so
  // DEAD causes one request and LIVE two. Entries the chain does not confirm never reach the
  // daemon.
  EXPECT_EQ(ipfs_calls(), (std::vector<std::string>{"block/stat?arg=" + live_cid_, "pin/add?arg=" + live_cid_,
                                                    "block/stat?arg=" + kDeadCid}));
  // Only the failure is remembered; a pinned file can be asked for again at once.
  EXPECT_TRUE(cid_tried_recently(kDeadCid));
  EXPECT_FALSE(cid_tried_recently(live_cid_));

  // A declined file is never asked for; a refused pin is a failure, noted.
  decide(live_cid_, ipfs::KeepDecision::skip);
  EXPECT_EQ(counts(pin_asset_files({pin_entry("LIVE", live_cid_)})), "0/0/0/0/1");
  EXPECT_TRUE(ipfs_calls().empty());
  decide(live_cid_, ipfs::KeepDecision::keep);
  // The block is found but the pin is refused. That counts as failed and is remembered, just like
  // a missing block.
  ASSERT_EQ(ipfs_sim("/sim/fault", R"({"path":"pin/add","kind":"error","message":"no"})").status, 200);
  EXPECT_EQ(counts(pin_asset_files({pin_entry("LIVE", live_cid_)})), "0/1/0/0/0");
  EXPECT_TRUE(cid_tried_recently(live_cid_));
}

TEST_F(PinFiles, ADeadFileRestsSixHoursAndTheMemoryStaysSmall) {
  const auto start = now_;
  EXPECT_EQ(counts(pin_asset_files({pin_entry("DEAD", kDeadCid)})), "0/1/0/0/0");
  struct Step {
    std::int64_t seconds;
    // Six hours are 21600 seconds: one second before that the file still rests, and at exactly
    // that age it is probed again. A resting file is reported as failed all the same, so the log
    // is what tells the two apart.
    bool probed;
  } steps[] = {{600, false}, {21'599, false}, {21'600, true}};
  // Drops the first probe from the log, or the first step would count it.
  ipfs_calls();
  for (const Step& s : steps) {
    now_ = start + std::chrono::seconds(s.seconds);
    EXPECT_EQ(counts(pin_asset_files({pin_entry("DEAD", kDeadCid)})), "0/1/0/0/0") << s.seconds;
    EXPECT_EQ(ipfs_calls().size(), s.probed ? 1u : 0u) << s.seconds;
  }
  forget_cid_tried(kDeadCid);
  EXPECT_FALSE(cid_tried_recently(kDeadCid));

  clear_tried_cids_for_tests();
  for (int i = 0; i < 5000; ++i) mark_cid_tried("c" + std::to_string(i));
  mark_cid_tried("one more");
  // The size is checked before a new entry goes in. With 5000 held, one more still fits and makes
  // 5001; the next mark finds more than 5000, clears the whole memory and keeps just itself.
  EXPECT_EQ(tried_cids_for_tests(), 5001u);
  mark_cid_tried("c1");
  EXPECT_EQ(tried_cids_for_tests(), 1u);
  EXPECT_TRUE(cid_tried_recently("c1"));
}

TEST_F(PinFiles, OnlyTheFirstTwoHundredCountAndASkipDuringThePinUndoesIt) {
  // Repeats are not merged: 250 equal entries give 200 in no_file, so the limit counts proposals
  // and not different files.
  std::vector<std::string> many(250, pin_entry("BARE", live_cid_));
  EXPECT_EQ(counts(pin_asset_files(many)), "0/0/200/0/0");

  // The owner declines the file while the daemon is still pinning it.
  ASSERT_EQ(ipfs_sim("/sim/fault", R"({"path":"pin/add","kind":"slow","seconds":1})").status, 200);
  std::thread owner([&] {
    test::wait_until([&] {
      // Reads the log directly, because ipfs_calls() would reset it and lose requests that are
      // compared at the end.
      const Json log = *json_parse(ipfs_sim("/sim/requests").body);
      return !log.empty() && log.back()["path"] == "/api/v0/pin/add";
    });
    // By now the daemon has the pin request and holds it for a second, so the decision lands after
    // any check made before pinning and before the pin is done.
    decide(live_cid_, ipfs::KeepDecision::skip);
  });
  const PinReport r = pin_asset_files({pin_entry("LIVE", live_cid_)});
  owner.join();
  // The decision is looked at again after the pin. The file counts as declined and not as pinned,
  // and the pin/rm in the log takes the fresh pin back.
  EXPECT_EQ(counts(r), "0/0/0/0/1");
  EXPECT_EQ(ipfs_calls(), (std::vector<std::string>{"block/stat?arg=" + live_cid_, "pin/add?arg=" + live_cid_,
                                                    "pin/rm?arg=" + live_cid_}));
}

TEST_F(PinFiles, FilesMadeHereAreNeitherPinnedNorOffered) {
  // Recording the fingerprint marks the file as made here. It then counts under fingerprints,
  // causes no request to the daemon and is missing from the offer.
  ASSERT_TRUE(creation::record_file_fingerprint(live_cid_));
  EXPECT_EQ(counts(pin_asset_files({pin_entry("LIVE", live_cid_), pin_entry("DEAD", kDeadCid)})), "0/1/0/1/0");
  EXPECT_EQ(ipfs_calls(), std::vector<std::string>{"block/stat?arg=" + kDeadCid});
  EXPECT_EQ(write_record(offered_pins()), R"({"items":[{"asset":"DEAD","cid":")" + kDeadCid + R"("}]})");
  // SetUp does not remove this file; if it stayed, LIVE would count as made here in later tests
  // too.
  fs::remove(creation::create_history_path());
}

TEST_F(PinFiles, CidAliveThroughItsCommand) {
  test::SubsystemShell shell{shop_keys_subsystem()};
  auto run = [&](const Json& payload) {
    const InvokeAnswer a = shell.run_json("cid_alive", payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  };
  struct Case {
    Json payload;
    std::string want;
    std::size_t requests;
  } cases[] = {
      {{{"cid", " " + live_cid_ + " "}, {"timeoutSecs", 0}}, "true", 1},
      {{{"cid", kDeadCid}, {"timeoutSecs", 600}}, "false", 1},
      {{{"cid", live_cid_.substr(0, 45) + "+"}, {"timeoutSecs", 5}}, "false", 0},
      {{{"cid", live_cid_.substr(1)}, {"timeoutSecs", 5}}, "false", 0},
      {{{"cid", live_cid_}, {"timeoutSecs", -1}}, "error: invalid args `timeoutSecs`", 0},
      {{{"cid", live_cid_}, {"timeoutSecs", 2.5}}, "error: invalid args `timeoutSecs`", 0},
  };
  for (const Case& c : cases) {
    // Only as much of the answer as the expected text is compared, so the argument errors are
    // checked by their beginning.
    EXPECT_EQ(run(c.payload).substr(0, c.want.size()), c.want) << json_write(c.payload);
    EXPECT_EQ(ipfs_calls().size(), c.requests) << json_write(c.payload);
  }
  // A daemon slower than the limit: false within about the limit.
  ASSERT_EQ(ipfs_sim("/sim/fault", R"({"path":"block/stat","kind":"slow","seconds":5})").status, 200);
  const auto started = Steady::now();
  EXPECT_EQ(run({{"cid", live_cid_}, {"timeoutSecs", 0}}), "false");
  EXPECT_LT(Steady::now() - started, std::chrono::seconds(4));
  // Running out of time here is not remembered as a failure, so a slow daemon does not put a good
  // file to rest.
  EXPECT_FALSE(cid_tried_recently(live_cid_));
}

TEST_F(PinFiles, OfferedFilesOverHttpAndAPeerAskedForThem) {
  shop_keys_subsystem().add_routes();
  shop_server::ServerState state;
  test::LoopbackShopServer server;
  server.start(state);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // BARE names no file and is not offered. DEAD is offered although its block is not here, because
  // the offer does not depend on the daemon holding it.
  const std::string offer = R"({"items":[{"asset":"DEAD","cid":")" + kDeadCid + R"("},{"asset":"LIVE","cid":")" + live_cid_ + R"("}]})";
  HttpResponse r = http_send({.url = base + "/api/pins"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, offer);

  // The other computer is this one: what it offers is pinned when the chain confirms it.
  auto helped = peer_help("  " + base + "/// ");
  ASSERT_TRUE(helped) << helped.message();
  EXPECT_EQ(write_record(*helped), R"({"pinned":[{"asset":"LIVE","cid":")" + live_cid_ + R"("}],"failed":[{"asset":"DEAD","cid":")" +
                                       kDeadCid + R"("}],"no_file":0,"fingerprints":0,"declined":0,)" + kNote);

  // Asked again and again, the offer is worked out once a second.
  const int listed = env_->calls_of("listmyassets");
  for (int i = 0; i < 100; ++i) EXPECT_EQ(http_send({.url = base + "/api/pins"}).body, offer);
  // Three leaves room for a loop of 100 requests that runs across a few one-second steps; without
  // the reuse there would be about a hundred calls.
  EXPECT_LE(env_->calls_of("listmyassets") - listed, 3);

  // With the node stopped the route still answers 200.
  test::TempDir empty{"qs-no-node"};
  // An empty data folder stands for a stopped node.
  env_->home->point_at(empty.path());
  // Without this the route could still answer from the offer worked out a moment ago and never
  // notice the missing node.
  forget_offered_pins_for_tests();
  r = http_send({.url = base + "/api/pins"});
  EXPECT_EQ(r.status, 200);
  const Json down = *json_parse(r.body);
  EXPECT_EQ(test::json_keys(down), (std::vector<std::string>{"error", "items"}));
  EXPECT_EQ(down["items"], Json::array());
  // The environment is shared by the suite, so the real data folder must be set again for the
  // tests that follow.
  env_->home->point_at(env_->node.datadir());
}

TEST_F(PinFiles, PeerHelpRefusalsAndOddAnswers) {
  // The peer answers every request with the current text of this variable, so each step below
  // changes the reply by assigning to it.
  std::string body;
  qs::testing::LoopbackServer peer([&](qs::testing::Connection& c) {
    while (auto req = c.read_request())
      c.write("HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.port());
  auto text_of = [](const Result<PeerHelp>& h) { return h ? write_record(*h) : "error: " + h.message(); };
  const std::string scheme = "error: 주소는 http:// 나 https:// 로 시작해야 합니다.";
  EXPECT_EQ(text_of(peer_help("127.0.0.1:" + std::to_string(peer.port()))), scheme);
  EXPECT_EQ(text_of(peer_help("HTTP://127.0.0.1")), scheme);
  EXPECT_EQ(text_of(peer_help("ftp://127.0.0.1")), scheme);
  // The three refusals come before any connection is opened. The scheme must be written in lower
  // case.
  EXPECT_EQ(peer.connections(), 0);
  body = "<html>shop</html>";
  EXPECT_TRUE(text_of(peer_help(url)).starts_with("error: 답을 못 읽었습니다 — ")) << text_of(peer_help(url));
  // Items of the wrong type are passed over. When none is left, the answer is the short form with
  // "skipped" in place of the usual counts.
  body = R"({"items":[{"asset":"LIVE","cid":5},"text",{"asset":"LIVE"}]})";
  EXPECT_EQ(text_of(peer_help(url)),
            R"({"pinned":[],"failed":[],"skipped":0,"note":"그 컴퓨터에는 파일이 붙은 자산이 없습니다."})");
  // The peer's word is not enough: the file exists, but the chain ties it to neither BARE nor
  // NOPE, so nothing is pinned.
  body = R"({"items":[{"asset":"BARE","cid":")" + live_cid_ + R"("},{"asset":"NOPE","cid":")" + live_cid_ + R"("}]})";
  EXPECT_EQ(text_of(peer_help(url)), R"({"pinned":[],"failed":[],"no_file":2,"fingerprints":0,"declined":0,)" + kNote);
  // A port with no listener gives a different error from a reply that cannot be read.
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::free_loopback_port());
  EXPECT_TRUE(text_of(peer_help(closed)).starts_with("error: 그 컴퓨터에 못 닿았습니다 — ")) << text_of(peer_help(closed));
}

TEST_F(PinFiles, OwnFilesFollowTheKeepDecisions) {
  test::SubsystemShell shell{shop_keys_subsystem()};
  auto run = [&] {
    const InvokeAnswer a = shell.run_json("pin_my_assets", Json::object());
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  };
  const std::string held_note =
      R"("note":"받은 자산의 파일은 자산 화면에서 「보관」을 눌러야 이 컴퓨터가 붙잡아요. 내가 만든 자산은 자동으로 보관돼요.")";
  // The daemon down on the very first pass: nothing migrates, all is held back.
  node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  // LIVE and DEAD are the two held back; BARE has no file and does not count.
  EXPECT_EQ(run(), R"({"pinned":[],"failed":[],"no_file":0,"fingerprints":0,"declined":0,)" + held_note + R"(,"held_back":2})");
  EXPECT_FALSE(ipfs::load_asset_keep().migrated);
  point_at_ipfs();
  // Clears the log, so that later looks start after the switch back.
  ipfs_calls();
  // The first pass imports the daemon's pins and keeps the owner's own files.
  EXPECT_EQ(run(), R"({"pinned":[{"asset":"LIVE","cid":")" + live_cid_ + R"("}],"failed":[{"asset":"DEAD","cid":")" +
                       kDeadCid + R"("}],"no_file":0,"fingerprints":0,"declined":0,)" + kNote.substr(0, kNote.size() - 1) +
                       R"(,"held_back":0})");
  EXPECT_TRUE(ipfs::load_asset_keep().migrated);
  ipfs::AssetKeepSettings keep = ipfs::load_asset_keep();
  // With automatic keeping off and no decisions left, not even the owner's own files are kept, and
  // both go to held_back.
  keep.auto_mine = false;
  keep.decisions.clear();
  ASSERT_TRUE(ipfs::save_asset_keep(keep));
  EXPECT_EQ(run(), R"({"pinned":[],"failed":[],"no_file":0,"fingerprints":0,"declined":0,)" + held_note + R"(,"held_back":2})");
  decide(live_cid_, ipfs::KeepDecision::keep);
  // The decision covers LIVE alone, so DEAD is the one still held back. The later skip brings the
  // count back to 2.
  EXPECT_EQ(run(), R"({"pinned":[{"asset":"LIVE","cid":")" + live_cid_ + R"("}],"failed":[],"no_file":0,"fingerprints":0,"declined":0,)" +
                       kNote.substr(0, kNote.size() - 1) + R"(,"held_back":1})");
  decide(live_cid_, ipfs::KeepDecision::skip);
  EXPECT_EQ(run(), R"({"pinned":[],"failed":[],"no_file":0,"fingerprints":0,"declined":0,)" + held_note + R"(,"held_back":2})");
  // A damaged keep file holds everything back.
  std::ofstream(ipfs::asset_keep_path(), std::ios::trunc) << "{";
  EXPECT_EQ(run(), R"({"pinned":[],"failed":[],"no_file":0,"fingerprints":0,"declined":0,)" + held_note + R"(,"held_back":2})");
  test::TempDir empty{"qs-no-node"};
  env_->home->point_at(empty.path());
  EXPECT_TRUE(run().starts_with("error: "));
  env_->home->point_at(env_->node.datadir());
}

// The background pass as the shop server starts it, in a suite of its own:
// the pass goes on running for the rest of the process.
class AutoPinLoop : public PinFiles {
 protected:
  // The server is stopped before the slots and the announcer are emptied, and the base part, which
  // puts the real clock back, comes last.
  void TearDown() override {
    shop_server::stop_server_for_tests();
    shop_server::server_start_slots() = {};
    shop_server::set_tunnel_announcer({});
    shop_server::set_server_start_options_for_tests({});
    PinFiles::TearDown();
  }
  // The daemon calls so far, each with when it was first seen here.
  struct Seen {
    std::string call;
    Steady::time_point at;
  };
  // The log is read whole and never reset meanwhile: a reset could drop a
  // call that came in between.
  void look() {
    const Json log = *json_parse(ipfs_sim("/sim/requests").body);
    // Position i in the log is position i in seen_, so only the new tail is added. This holds only
    // as long as the log is not reset.
    for (std::size_t i = seen_.size(); i < log.size(); ++i)
      seen_.push_back({log[i]["path"].get<std::string>().substr(8) + "?" + log[i]["query"].get<std::string>(),
                       Steady::now()});
  }
  std::vector<Steady::time_point> passes() const {
    std::vector<Steady::time_point> out;
    // Each pass pins the live file again, so one such request marks one pass. The times are when
    // the test saw the request, which is a little after it was made.
    for (const Seen& s : seen_)
      if (s.call == "pin/add?arg=" + live_cid_) out.push_back(s.at);
    return out;
  }
  void wait_for_passes(std::size_t n) {
    ASSERT_TRUE(test::eventually([&] {
      look();
      return passes().size() >= n;
    })) << n;
  }
  Result<shop_server::ServerStarted> start_server() {
    shop_server::ServerStartOptions options{.address = "127.0.0.1",
                                            .port = static_cast<uint16_t>(test::free_loopback_port()),
                                            .probe_time = std::chrono::milliseconds(500),
                                            .lan_address = [] { return std::optional<std::string>("192.168.0.7"); }};
    return shop_server::start_server_task(state_, options);
  }
  shop_server::ServerState state_ = shop_server::build_server_state();
  std::vector<Seen> seen_;
};

TEST_F(AutoPinLoop, OnePassLoopAcrossTwoServerStartsThatRemembersDeadFiles) {
  using std::chrono::milliseconds;
  shop_server::server_start_slots() = {};
  shop_server::reset_periodic_flags_for_tests();
  shop_keys_subsystem().install();
  // The first pass comes 300 ms after the start and the others 600 ms apart. The waits are set
  // before the server starts, so the loop begins with them.
  set_auto_pin_waits_for_tests(milliseconds(300), milliseconds(600));
  // Empties the log before the first look(), which needs it to match the empty seen_.
  ipfs_calls();

  const auto first_start = Steady::now();
  ASSERT_TRUE(start_server());
  wait_for_passes(1);
  EXPECT_GE(passes()[0] - first_start, milliseconds(300));

  // The server stops and starts again: the running loop goes on alone.
  shop_server::stop_server_for_tests();
  ASSERT_TRUE(start_server());
  wait_for_passes(3);
  const auto p = passes();
  // Exactly three: a second loop would add passes of its own and could push the count higher.
  ASSERT_EQ(p.size(), 3u);
  // Two whole periods after the first pass; a second loop would have run
  // its own first pass 300 ms after the second start.
  EXPECT_GE(p[2] - p[0], milliseconds(1000));

  // The dead file was asked for once: the later passes remembered it.
  std::size_t dead_probes = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const Seen& s : seen_) dead_probes += s.call == "block/stat?arg=" + kDeadCid;
  EXPECT_EQ(dead_probes, 1u);
  EXPECT_TRUE(cid_tried_recently(kDeadCid));

  // Back to the half-hour period. A pass that ended before this still runs
  // once more, soon: let it, so that nothing runs into the next suite.
  look();
  // Counted after a fresh look, so that only a pass from here on ends the wait. The wait gives up
  // after two seconds and its result is ignored, as such a pass need not come.
  const std::size_t so_far = passes().size();
  set_auto_pin_waits_for_tests(milliseconds(0), milliseconds(0));
  (void)test::eventually(
      [&] {
        look();
        return passes().size() > so_far;
      },
      std::chrono::seconds(2));
}

TEST(KeepSelection, DecisionsThenOwnAssets) {
  ipfs::AssetKeepSettings keep;
  keep.migrated = true;
  keep.decisions = {{"Qk", ipfs::KeepDecision::keep}, {"Qs", ipfs::KeepDecision::skip}};
  const std::map<std::string, bool> mine = {{"OWN", true}, {"GOT", false}};
  auto names = [&](const ipfs::AssetKeepSettings& k) {
    // A decision on the CID goes before ownership: Qs is skipped although OWN is the owner's, and
    // Qk is kept although GOT is not. Without a decision, only the owner's asset keeps Qn; GOT and
    // ELSE, which is not in the map, are held back. That makes two kept and three held.
    KeepSelection s = select_files_to_keep({{"OWN", "Qs"}, {"GOT", "Qk"}, {"OWN", "Qn"}, {"GOT", "Qn"}, {"ELSE", "Qn"}}, mine, k);
    std::string out;
    for (const PinItem& i : s.keep) out += i.asset + ":" + i.cid + " ";
    return out + std::to_string(s.held_back);
  };
  EXPECT_EQ(names(keep), "GOT:Qk OWN:Qn 3");
  keep.auto_mine = false;
  // With automatic keeping off, OWN's undecided file is held back too, while the explicit decision
  // for Qk still counts.
  EXPECT_EQ(names(keep), "GOT:Qk 4");
  keep.migrated = false;
  // Before the migration, and likewise with a damaged settings file, even an explicit keep has no
  // effect and all five are held back.
  EXPECT_EQ(names(keep), "5");
  keep.migrated = true;
  keep.damaged = true;
  EXPECT_EQ(names(keep), "5");
  // The settings are still marked as damaged here, but with no files there is nothing to count as
  // held back.
  EXPECT_EQ(select_files_to_keep({}, mine, keep).held_back, 0u);
}

}  // namespace
}  // namespace qs::shop_keys
