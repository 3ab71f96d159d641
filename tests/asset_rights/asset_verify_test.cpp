// Asset verification: the name rule and the small readings as tables, then
// assets and dropped files checked against the simulated node (full asset
// index) and the IPFS stand-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "asset_rights/asset_rights_commands.h"
#include "asset_rights/asset_verify.h"
#include "asset_rights/owner_tokens.h"
#include "assets/owner_pin.h"
#include "base/files.h"
#include "base/record_write.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "creation/fingerprints.h"
#include "creation/history_steps.h"
#include "ipfs/daemon_client.h"
#include "ipfs/dropped_paths.h"
#include "node/node_process.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/sim_node.h"
#include "support/wallet_test_support.h"

namespace qs::asset_rights {
namespace {

// Blanks around a name are cut off, while a blank or control character inside makes it not plain.
// This covers the no-break space, the wide space of U+3000, the next-line character U+0085 and
// DEL. The limit lies at 64: that many letters pass and 65 do not. The literals are split before
// "B" because it would otherwise be read as part of the hex escape.
TEST(AssetVerifyRules, PlainNames) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"ART", true},         {"  ART#1  ", true},     {"작품", true},           {std::string(64, 'A'), true},
      {std::string(65, 'A'), false}, {"", false},     {"   ", false},          {"A B", false},
      {"A\tB", false},       {"A\nB", false},         {"A\xC2\xA0" "B", false}, {"A\xE3\x80\x80" "B", false},
      {"A\xC2\x85" "B", false}, {"A\x7F", false},     {"a.b-c_d!", true},
  };
  for (const Case& k : cases) EXPECT_EQ(asset_name_is_plain(k.name), k.plain) << k.name;
}

// Feeds ready-made node answers to the small reading functions, so that cases a running node
// seldom gives can be tested without one.
TEST(AssetVerifyRules, VerdictsTokensIndexAndShortAddresses) {
  const Json synced = *json_parse(R"({"blocks":10,"headers":10,"initialblockdownload":false})");
  const Json syncing = *json_parse(R"({"blocks":5,"headers":10,"initialblockdownload":true})");
  const Result<Json> down = fail(std::string("node down"));
  // An asset answer with exactly the asked name means found, even when the chain state could not
  // be read. A null asset means not_found only on a synced chain, because a node that is behind
  // may not have reached the asset yet. While syncing, an answer for another name is also put down
  // to syncing and not called an error. Names are compared by case, so "art" does not answer for
  // "ART".
  struct Case {
    Result<Json> chain, asset;
    std::string status;
    std::optional<std::string> reason;
  } cases[] = {
      {synced, Json{{"name", "ART"}}, "found", std::nullopt},
      {down, Json{{"name", "ART"}}, "found", std::nullopt},
      {down, Json(), "unknown", "node_down"},
      {synced, Json(), "not_found", std::nullopt},
      {syncing, Json(), "unknown", "syncing"},
      {synced, Json{{"name", "art"}}, "unknown", "error"},
      {synced, fail(std::string("x")), "unknown", "error"},
      {syncing, Json{{"name", "OTHER"}}, "unknown", "syncing"},
  };
  for (const Case& k : cases) {
    const LookupVerdict v = asset_lookup_verdict("ART", k.chain, k.asset);
    EXPECT_EQ(v.status, k.status);
    EXPECT_EQ(v.reason, k.reason);
  }
  // The name is cut at # or ~ and gets a single ! at its end. A sub-asset keeps its path, so
  // ROOT/SUB#T gives ROOT/SUB! and not ROOT!. Marks already at the end are not doubled.
  for (const auto& [name, token] : std::vector<std::pair<std::string, std::string>>{
           {"ART#1", "ART!"}, {"ROOT/SUB#T", "ROOT/SUB!"}, {"CHAN~NEWS", "CHAN!"}, {"ROOT", "ROOT!"}, {"ROOT!!", "ROOT!"}})
    EXPECT_EQ(owner_token_of(name), token);
  // An object maps addresses to amounts. Its keys are taken in the order of the answer, here Rb
  // before Ra, and their number is the count.
  const IndexState on = asset_index_state(Json{{"Rb", 1}, {"Ra", 2}});
  EXPECT_EQ(on.state, "on");
  EXPECT_EQ(on.addresses, (std::vector<std::string>{"Rb", "Ra"}));
  EXPECT_EQ(on.count, 2u);
  EXPECT_EQ(asset_index_state(*json_parse("7")).count, 7u);
  // A number that cannot be a count, being negative or a fraction, still proves that the index
  // answers. So the state is on, but the count is left empty instead of being rounded.
  for (const char* number : {"2.5", "-3", "-0.5", "0.1"}) {
    const IndexState fraction = asset_index_state(*json_parse(number));
    EXPECT_EQ(fraction.state, "on") << number;
    EXPECT_EQ(fraction.count, std::nullopt) << number;
    EXPECT_TRUE(fraction.addresses.empty());
  }
  // What matters is the value and not the spelling: 7.0 is a whole number and counts as 7.
  EXPECT_EQ(asset_index_state(*json_parse("7.0")).count, 7u);
  // The index being off is told by the wording, which may arrive as an error or as a plain string
  // in place of a result. An error with other words, or an array, leaves the state unknown.
  EXPECT_EQ(asset_index_state(fail(std::string("needs -assetindex"))).state, "off");
  EXPECT_EQ(asset_index_state(Json("_This rpc call is not functional unless")).state, "off");
  EXPECT_EQ(asset_index_state(fail(std::string("other"))).state, "unknown");
  EXPECT_EQ(asset_index_state(Json::array()).state, "unknown");
  // Up to 12 characters an address stays whole. With 13 it becomes the first four, an ellipsis and
  // the last four, so RABCDEFGHIJKL turns into RABC…IJKL.
  EXPECT_EQ(short_address("RABCDEFGHIJK"), "RABCDEFGHIJK");
  EXPECT_EQ(short_address("RABCDEFGHIJKL"), "RABC\xE2\x80\xA6IJKL");
}

class VerifySim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The asset index is switched on because holders and owner addresses are read through it.
    env_ = new test::SimEnv(test::main_chain({"-assetindex=1"}));
    ipfs_ = new test::SimService();
    ok_ = env_->ok && ipfs_->start("ipfs-sim", {"serve"});
    if (!ok_) return;
    // Gives the wallet confirmed coins first, since each issue below has to be paid for.
    env_->result("sim_receive", "[{\"address\":\"" + test::fresh_address(*env_) + "\",\"amount\":20000,\"confirmations\":1}]");
    env_->result("issue", R"(["PLAIN",1,"","",0,true,false,""])");
    // Unlike PLAIN, this asset carries a file address. The block after it confirms both before the
    // first test asks about them.
    env_->result("issue", "[\"FILED\",1,\"\",\"\",0,true,true,\"" + std::string(kPrintHere) + "\"]");
    env_->node.generate(1);
  }
  static void TearDownTestSuite() {
    delete ipfs_;
    delete env_;
  }
  void SetUp() override {
    ASSERT_TRUE(ok_);
    env_->home->point_at(env_->node.datadir());
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(ipfs_->port()));
    auto registry = std::make_shared<Registry>();
    asset_rights_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // Dropped paths and node faults would otherwise reach the next test: a path could be accepted
  // that was not dropped there, or a leftover fault could answer its call.
  void TearDown() override {
    node::set_ipfs_api_root_for_tests("");
    ipfs::forget_dropped_paths_for_tests();
    env_->node.clear_faults();
  }
  // Gives the answer as written JSON, or the error text behind "error: ", so that whole answers
  // can be compared down to member order and number form.
  std::string outcome(std::string_view command, Json payload) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  static inline constexpr const char* kPrintHere = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
  static inline test::SimEnv* env_ = nullptr;
  static inline test::SimService* ipfs_ = nullptr;
  static inline bool ok_ = false;
  HeadlessShell shell_;
};

// Goes from a plain asset through one with a file and one that does not exist to a node that is
// behind and one without an index. The faults come last, so the earlier answers are the node's
// own.
TEST_F(VerifySim, FoundNotFoundAndWhy) {
  EXPECT_EQ(outcome("asset_verify", Json{{"name", "A B"}}), "error: " + std::string(kNameNotPlainText));
  // The name is sent with blanks around it and has to come back without them.
  const Json plain = *json_parse(outcome("asset_verify", Json{{"name", " PLAIN "}}));
  EXPECT_EQ(plain["name"], "PLAIN");
  EXPECT_EQ(plain["status"], "found");
  EXPECT_EQ(plain["caught_up"], true);
  EXPECT_EQ(plain["has_ipfs"], false);
  EXPECT_EQ(plain["local"], "none");
  EXPECT_EQ(plain["index"], "on");
  EXPECT_EQ(plain["owner_token"], "PLAIN!");
  // This counts the addresses holding the owner token PLAIN!, while holders below counts those
  // holding PLAIN itself.
  EXPECT_EQ(plain["owner_count"], 1);
  EXPECT_EQ(plain["holders"], 1);
  std::vector<std::string> keys;
  for (const auto& [k, v] : plain.items()) keys.push_back(k);
  // The order of the members is checked too, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "status", "reason", "height", "caught_up", "at", "unique", "amount",
                                            "units", "reissuable", "has_ipfs", "ipfs_hash", "index", "owner_token",
                                            "owner_count", "owner_sample", "holders", "local"}));

  // The file: not pinned, then made here (the history's fingerprints win).
  EXPECT_EQ(json_parse(outcome("asset_verify", Json{{"name", "FILED"}}))->at("local"), "not_pinned");
  ASSERT_TRUE(creation::record_file_fingerprint(kPrintHere));
  EXPECT_EQ(json_parse(outcome("asset_verify", Json{{"name", "FILED"}}))->at("local"), "fingerprint_made_here");

  const std::string missing_text = outcome("asset_verify", Json{{"name", "NOSUCH"}});
  const Json missing = *json_parse(missing_text);
  EXPECT_EQ(missing["status"], "not_found");
  // For an asset that was not found the answer ends after the sixth member, without empty asset
  // fields. Height and time differ from run to run, so they are taken from the answer itself and
  // the rest is compared as text.
  EXPECT_EQ(missing_text, R"({"name":"NOSUCH","status":"not_found","reason":null,"height":)" + json_write(missing["height"]) +
                              R"(,"caught_up":true,"at":)" + json_write(missing["at"]) + "}");
  // The chain now claims 3 blocks of 90, so the same missing name can no longer be called
  // not_found.
  env_->result("sim_fault", R"([{"method":"getblockchaininfo","kind":"result","result":{"blocks":3,"headers":90,"initialblockdownload":true}}])");
  EXPECT_EQ(json_parse(outcome("asset_verify", Json{{"name", "NOSUCH"}}))->at("reason"), "syncing");
  // The node gives its refusal as an ordinary string result and not as an error, and the command
  // has to recognize it by the text.
  env_->result("sim_fault", R"([{"method":"listaddressesbyasset","kind":"result","result":"_This rpc call is not functional unless -assetindex is enabled."}])");
  const std::string off_text = outcome("asset_verify", Json{{"name", "PLAIN"}});
  const Json off = *json_parse(off_text);
  EXPECT_EQ(off["index"], "off");
  EXPECT_EQ(off["owner_count"], nullptr);
  // With the index off, the owner count is null but holders is left out altogether, so a reader
  // has to allow for both forms.
  EXPECT_FALSE(off.contains("holders"));
  // The whole answer as written: numbers as the node gave them (a units-0
  // amount as a whole number), nulls kept.
  const std::string head = R"({"name":"PLAIN","status":"found","reason":null,"height":)" + json_write(off["height"]) +
                           R"(,"caught_up":true,"at":)" + json_write(off["at"]) + ",";
  // caught_up is true again, because the syncing answer set before served just the call it was
  // meant for.
  EXPECT_EQ(off_text, head + R"("unique":false,"amount":1,"units":0,"reissuable":true,"has_ipfs":false,)"
                             R"("ipfs_hash":"","index":"off","owner_token":"PLAIN!","owner_count":null,)"
                             R"("owner_sample":[],"local":"none"})");
}

// A file can match in two ways, by its IPFS address or by the program's own fingerprint. Both are
// tried with real files against assets engraved for the purpose.
TEST_F(VerifySim, DroppedFileAgainstTheEngravedAddress) {
  const test::TempDir dir("qs-verify");
  // Writes a file and also notes its path as dropped, since the command refuses a path that was
  // not. The stream is closed by the end of its statement, so the content is complete before
  // anyone reads it.
  const auto put = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir.path() / name, std::ios::binary) << content;
    const std::string p = (dir.path() / name).string();
    ipfs::remember_dropped_paths({p});
    return p;
  };
  // An asset engraved with the stand-in's own address of a file.
  auto added = ipfs::ipfs_add_pinned("art.txt", "the work itself");
  ASSERT_TRUE(added) << added.message();
  env_->result("issue", "[\"BYIPFS\",1,\"\",\"\",0,true,true,\"" + added->cid + "\"]");
  env_->node.generate(1);
  // Same bytes under another name than the one added, so a match shows that the content decides
  // and not the file name.
  const std::string same = put("same.txt", "the work itself");
  const std::string other = put("other.txt", "something else");
  // The size is the 15 bytes of "the work itself", and file_name is the last part of the path
  // without its folder.
  EXPECT_EQ(outcome("asset_verify_file", Json{{"name", " BYIPFS "}, {"path", same}}),
            R"({"name":"BYIPFS","file_name":"same.txt","size":15,"match_kind":"ipfs","ipfs_checked":true,"ipfs_too_big":false})");
  EXPECT_EQ(json_parse(outcome("asset_verify_file", Json{{"name", "BYIPFS"}, {"path", other}}))->at("match_kind"), "none");
  // An asset without a file address and one whose address could not be read get different
  // messages, so the user can tell "nothing to compare" from "could not look".
  EXPECT_EQ(outcome("asset_verify_file", Json{{"name", "PLAIN"}, {"path", same}}),
            "error: 이 자산에는 파일 주소가 새겨져 있지 않아서 대조할 수 없어요.");
  EXPECT_EQ(outcome("asset_verify_file", Json{{"name", "NOSUCH"}, {"path", same}}),
            "error: 내 노드에서 이 자산의 파일 주소를 읽지 못했어요.");
  // This path lies in the same folder but was not noted as dropped. The answer names that reason,
  // although there is no such file either.
  EXPECT_EQ(outcome("asset_verify_file", Json{{"name", "BYIPFS"}, {"path", (dir.path() / "x").string()}}),
            "error: 이 파일은 창에 떨어뜨린 것이 아닙니다.");
  // Nothing of the checked file was kept by the only-hash add.
  auto pins = ipfs::ipfs_pinned_cids();
  ASSERT_TRUE(pins);
  EXPECT_EQ(std::count(pins->begin(), pins->end(), added->cid), 1);

  // By the program's own fingerprint, even over the IPFS limit; a big file
  // that does not match is not sent.
  const std::string big = put("big.bin", "");
  // Stretches the empty file to one byte over the limit without writing any data, which keeps the
  // test quick and still gives a file of that size to read.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kIpfsCompareLimit) + 1), 0);
  auto print = creation::fingerprint_file(big);
  ASSERT_TRUE(print);
  env_->result("issue", "[\"BYPRINT\",1,\"\",\"\",0,true,true,\"" + print->fingerprint + "\"]");
  env_->node.generate(1);
  // The size limit applies to the IPFS comparison alone, so a file this big can still match by
  // fingerprint.
  EXPECT_EQ(json_parse(outcome("asset_verify_file", Json{{"name", "BYPRINT"}, {"path", big}}))->at("match_kind"),
            "fingerprint");
  // "none" by itself would read as a mismatch. The two flags tell that the IPFS comparison was
  // left out because of the size and did not fail.
  const Json too_big = *json_parse(outcome("asset_verify_file", Json{{"name", "BYIPFS"}, {"path", big}}));
  EXPECT_EQ(too_big["match_kind"], "none");
  EXPECT_EQ(too_big["ipfs_too_big"], true);
  EXPECT_EQ(too_big["ipfs_checked"], false);
}

// Whose an address is, with what the wallet's own holds: the form check
// before any node call, the kinds of address, and the 200-output bound.
TEST_F(VerifySim, AddressWhose) {
  // Taking the calls also empties the record, so the comparison below sees just what was asked
  // from here on.
  test::take_calls(*env_);
  EXPECT_EQ(outcome("addr_whose", Json{{"address", "  "}}),
            R"({"address":"","status":"invalid","kind":null,"index":null,"holdings":null})");
  // 101 characters are too many and "R-1" holds a character no address has. Both are turned away
  // by form, which the empty call list below confirms.
  EXPECT_EQ(json_parse(outcome("addr_whose", Json{{"address", std::string(101, 'R')}}))->at("status"), "invalid");
  EXPECT_EQ(json_parse(outcome("addr_whose", Json{{"address", "R-1"}}))->at("status"), "invalid");
  EXPECT_EQ(test::take_calls(*env_), test::Calls{});

  // Two outputs of one asset on a receive address, one unconfirmed; its
  // owner token comes after the assets.
  const std::string mine = test::fresh_address(*env_);
  // Puts an owner token on the address, so that the order of assets and owner tokens can be seen
  // in the answer.
  env_->result("transfer", "[\"PLAIN!\",1,\"" + mine + "\"]");
  env_->result("issue", "[\"WHOSE\",10,\"" + mine + "\",\"\",0,true,false,\"\"]");
  env_->node.generate(1);
  // No block follows this transfer, so the 2 stay unconfirmed next to the 10 that were mined.
  env_->result("transfer", "[\"WHOSE\",2,\"" + mine + "\"]");
  // The address is given as a payment link. The scheme, here in capitals, and the query behind the
  // question mark are removed, and the answer holds the bare address.
  const Json r = *json_parse(outcome("addr_whose", Json{{"address", "DOROD://" + mine + "?amount=1"}}));
  EXPECT_EQ(r["address"], mine);
  EXPECT_EQ(r["status"], "mine");
  EXPECT_EQ(r["kind"], "receive");
  EXPECT_TRUE(r["index"].is_number_unsigned());
  const Json held = r["holdings"];
  EXPECT_EQ(held["partial"], false);
  EXPECT_EQ(held["error"], nullptr);
  std::vector<std::string> names;
  for (const Json& a : held["assets"]) names.push_back(a["name"]);
  ASSERT_GE(names.size(), 2u);
  // Owner tokens end in "!", so the last name has to be one of them if they are listed after the
  // assets.
  EXPECT_EQ(names.back().back(), '!');
  const auto whose = std::find_if(held["assets"].begin(), held["assets"].end(), [](const Json& a) { return a["name"] == "WHOSE"; });
  ASSERT_NE(whose, held["assets"].end());
  EXPECT_EQ((*whose)["owner"], false);

  // A foreign address and a watched one: one node call, nothing more.
  const std::string foreign = "RXissueAssetXXXXXXXXXXXXXXXXZENbDY";
  test::take_calls(*env_);
  const Json f = *json_parse(outcome("addr_whose", Json{{"address", foreign}}));
  // Either status is accepted, because what matters here is that nothing is looked up for an
  // address that is not the wallet's.
  EXPECT_TRUE(f["status"] == "not_mine" || f["status"] == "invalid") << json_write(f);
  EXPECT_EQ(f["holdings"], nullptr);
  EXPECT_EQ(test::take_calls(*env_), test::Calls{"validateaddress [\"" + foreign + "\"]"});

  // A watched address is told apart and, like a foreign one, not looked into.
  const std::string watched = "RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS";
  // The last argument turns off the rescan of the chain. The record is emptied right after, so
  // that this import is not counted among the command's calls.
  env_->result("importaddress", "[\"" + watched + "\",\"\",false]");
  test::take_calls(*env_);
  EXPECT_EQ(outcome("addr_whose", Json{{"address", watched}}),
            R"({"address":")" + watched + R"(","status":"watch","kind":null,"index":null,"holdings":null})");
  EXPECT_EQ(test::take_calls(*env_), test::Calls{"validateaddress [\"" + watched + "\"]"});

  // Beyond 200 asset outputs the answer says it is partial.
  std::vector<std::string> tags;
  // Five assets with 50 unique tokens each make 250 outputs, which passes the bound of 200 even
  // before the assets and their owner tokens are counted.
  for (int i = 0; i < 50; ++i) tags.push_back("T" + std::to_string(i));
  for (int k = 0; k < 5; ++k) {
    env_->result("issue", "[\"MANY" + std::to_string(k) + "\",1,\"\",\"\",0,true,false,\"\"]");
    env_->node.generate(1);
    env_->result("issueunique", "[\"MANY" + std::to_string(k) + "\"," + json_write(Json(tags)) + "]");
  }
  const Json many = *json_parse(outcome("addr_whose", Json{{"address", mine}}));
  // The work stops at exactly 200 outputs, while total tells how many there are. The two together
  // let a reader see how much was left out.
  EXPECT_EQ(many["holdings"]["checked"], 200);
  EXPECT_GT(many["holdings"]["total"].get<int>(), 200);
  EXPECT_EQ(many["holdings"]["partial"], true);
}

// Checks the grouping without a node. Entries and lookups belong together by position, and the
// result is compared as the JSON a caller would get.
TEST(OwnerTokenGroups, SumsAddressesAndUnknowns) {
  using assets::AssetOutpoint;
  using assets::OutputLookup;
  const std::vector<AssetOutpoint> entries = {{"B!", "t1", 0, Amount::from_sats(100'000'000)},
                                              {"A!", "t2", 1, Amount::from_sats(50'000'000)},
                                              {"A!", "t3", 0, Amount::from_sats(25'000'000)},
                                              {"A!", "t4", 2, Amount::from_sats(1)},
                                              {"A!", "t5", 0, Amount::from_sats(3)}};
  // There are four lookups for five entries. The fifth entry has none and counts as unknown, just
  // like the fourth with its empty lookup, which gives the 2 in the result.
  const std::vector<std::optional<OutputLookup>> lookups = {
      OutputLookup{{"Rb"}, 3}, OutputLookup{{"Ra1"}, 2}, OutputLookup{{"Ra2", "Ra1"}, 0}, std::nullopt};
  const std::vector<OwnerTokenGroup> groups = owner_token_groups(entries, lookups);
  ASSERT_EQ(groups.size(), 2u);
  // A! sums to 0.5 + 0.25 + 0.00000001 + 0.00000003 = 0.75000004, so outputs with an unknown
  // address still count toward the amount. Ra1 occurs in two lookups and is listed once. The
  // output with 0 confirmations marks the whole group as unconfirmed. A! comes first although B!
  // led the entries.
  EXPECT_EQ(record_json(OwnerTokensWhere{groups, false}),
            *json_parse(R"({"tokens":[{"name":"A!","amount":0.75000004,"addresses":["Ra1","Ra2"],"unconfirmed":true,)"
                        R"("unknown":2},{"name":"B!","amount":1.0,"addresses":["Rb"],"unconfirmed":false,"unknown":0}],)"
                        R"("partial":false})"));
}

// The right an issue will spend, asked of the node each time and handed to
// the asset command that follows; the wallet's owner tokens where they lie.
TEST_F(VerifySim, OwnerPinReadyAndOwnerTokensWhere) {
  test::take_calls(*env_);
  // Issuing a new root, a sub name without a parent part or a root qualifier spends no existing
  // right. These kinds answer with nulls, and the call list below shows that the node is not
  // asked.
  const std::string none = R"({"owner_token":null,"owner_pinned":null})";
  EXPECT_EQ(outcome("owner_pin_ready", Json{{"kind", "mint"}, {"name", "PLAIN"}}), none);
  EXPECT_EQ(outcome("owner_pin_ready", Json{{"kind", "sub"}, {"name", "PLAIN"}}), none);
  EXPECT_EQ(outcome("owner_pin_ready", Json{{"kind", "qualifier"}, {"name", "#KYC"}}), none);
  EXPECT_EQ(test::take_calls(*env_), test::Calls{});

  const Json bulk = *json_parse(outcome("owner_pin_ready", Json{{"kind", "bulk"}, {"name", "PLAIN"}}));
  EXPECT_EQ(bulk["owner_token"], "PLAIN!");
  EXPECT_EQ(bulk["owner_pinned"], true);
  ASSERT_TRUE(bulk["owner_address"].is_string());
  EXPECT_EQ(bulk["owner_why"], nullptr);
  // The command leaves what it learned in the cache under the token's name, where the asset
  // command that follows can find it. The address there has to be the one just reported.
  const auto cached = assets::whose_cache_get("PLAIN!");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->address, bulk["owner_address"].get<std::string>());

  // The name is given without its "#", and the parent is still found as "#KYC". A qualifier's
  // right is the parent qualifier itself, without a "!". The wallet does not hold it, so there is
  // a reason in place of an address.
  const Json kyc = *json_parse(outcome("owner_pin_ready", Json{{"kind", "qualifier"}, {"name", "KYC/SUB"}}));
  EXPECT_EQ(kyc["owner_token"], "#KYC");
  EXPECT_EQ(kyc["owner_pinned"], false);
  EXPECT_EQ(kyc["owner_address"], nullptr);
  EXPECT_TRUE(kyc["owner_why"].is_string());

  const Json where = *json_parse(outcome("owner_tokens_where", Json::object()));
  EXPECT_EQ(where["partial"], false);
  std::vector<std::string> names;
  // Other tests of the suite may have added owner tokens, so the loop checks what has to hold for
  // each entry, and the two tokens from the suite's setup are looked up by name.
  for (const Json& t : where["tokens"]) {
    names.push_back(t["name"]);
    EXPECT_EQ(t["unknown"], 0);
    EXPECT_EQ(t["addresses"].size(), 1u);
  }
  // The tokens come sorted by name, as in the grouping test above, whatever order the wallet lists
  // its outputs in.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "PLAIN!"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "FILED!"), names.end());
}

}  // namespace
}  // namespace qs::asset_rights
