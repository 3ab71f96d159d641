// Restricted assets, qualifiers, unique batches, tags, freezes and the
// receive check against the simulated node: the exact parameter lists with
// the right's address at the change position, and the refusals made before
// anything reaches the wallet.
#include "support/asset_sim_support.h"

#include "assets/asset_rights.h"
#include "crypto/base58.h"
#include "wallet/address_checks.h"

namespace qs::assets {
namespace {

using namespace test_support;

// Adds no members of its own; it only gives these tests their suite name, so the env_ and c_ they
// use are defined outside it.
class AssetCallsSim : public AssetSimSuite {};

// Writes s as a JSON string with its quotes and escapes, so an address can be spliced into an
// expected call or reply exactly as it appears there.
std::string q(const std::string& s) { return json_write(Json(s)); }

// Each row runs one command with the wallet open and compares the recorded node call as text, so
// parameter order, number form (5 becomes 5.0) and trailing defaults are all pinned. The rows with
// tags or sub-qualifiers use the address of #KYC, those on GEM the address of GEM!, and a name
// whose right is not held sends an empty string.
TEST_F(AssetCallsSim, ParameterListsCarryTheRightsAddress) {
  open_wallet(600);
  const std::string own = test::fresh_address(*env_);
  // Both rights are looked up before the table is built, because their addresses are part of the
  // expected texts.
  const OwnerTokenPosition gem = lookup_right_holder("GEM!");
  const OwnerTokenPosition kyc = lookup_right_holder("#KYC");
  // Must be an ASSERT: the next line dereferences both optionals.
  ASSERT_TRUE(gem.address && kyc.address);
  const std::string g = q(*gem.address), k = q(*kyc.address);
  struct Case {
    std::string command;
    Json args;
    // Method name, one space, then the parameter array as JSON; the loop also cuts the method name
    // out of this text.
    std::string call;
    // The start of the reply up to the txid member, left without a closing brace; an empty string
    // skips the whole-reply comparison.
    std::string owner;  // the reply's owner members
  } cases[] = {
      {"issue_restricted",
       Json{{"name", "GEM"}, {"qty", 5}, {"verifier", " #KYC "}, {"toAddress", own}, {"units", 2},
            {"reissuable", true}},
       "issuerestrictedasset [\"$GEM\",5.0,\" #KYC \"," + q(own) + "," + g + ",2,true,false,\"\"]",
       R"({"owner_token":"GEM!","owner_pinned":true,"owner_address":)" + g + R"(,"owner_why":null)"},
      {"issue_restricted",
       Json{{"name", "$GEM"}, {"qty", 1}, {"verifier", "#KYC"}, {"toAddress", own}, {"units", 0},
            {"reissuable", false}, {"ipfsHash", ""}},
       "issuerestrictedasset [\"$GEM\",1.0,\"#KYC\"," + q(own) + "," + g + ",0,false,false,\"\"]", ""},
      {"issue_restricted",
       Json{{"name", "abc"}, {"qty", 1}, {"verifier", "#KYC"}, {"toAddress", own}, {"units", 9},
            {"reissuable", false}, {"ipfsHash", "QmHash"}},
       "issuerestrictedasset [\"$abc\",1.0,\"#KYC\"," + q(own) + ",\"\",9,false,true,\"QmHash\"]",
       R"({"owner_token":"abc!","owner_pinned":false,"owner_address":null,"owner_why":"not_found")"},
      {"issue_qualifier", Json{{"name", "KYC2"}, {"qty", 2}}, R"(issuequalifierasset ["#KYC2",2.0,"","",false,""])",
       R"({"owner_token":null,"owner_pinned":null)"},
      {"issue_qualifier", Json{{"name", "#KYC/#SUB"}, {"qty", 1}},
       "issuequalifierasset [\"#KYC/#SUB\",1.0,\"\"," + k + ",false,\"\"]", ""},
      {"issue_many_unique", Json{{"root", "GEM"}, {"tags", {"a", "a"}}},
       "issueunique [\"GEM\",[\"a\",\"a\"],null,\"\"," + g + "]", ""},
      {"issue_many_unique", Json{{"root", "GEM"}, {"tags", {"b"}}, {"toAddress", own}},
       "issueunique [\"GEM\",[\"b\"],null," + q(own) + "," + g + "]", ""},
      {"untag_address", Json{{"tag", "KYC"}, {"address", "bad"}}, "removetagfromaddress [\"#KYC\",\"bad\"," + k + "]",
       R"({"owner_token":"#KYC","owner_pinned":true,"owner_address":)" + k + R"(,"owner_why":null)"},
      {"freeze", Json{{"asset", "$GEM"}, {"address", own}, {"wholeAsset", true}},
       "freezerestrictedasset [\"$GEM\"," + g + "]", ""},
      {"unfreeze", Json{{"asset", "$GEM"}, {"address", own}, {"wholeAsset", false}},
       "unfreezeaddress [\"$GEM\"," + q(own) + "," + g + "]", ""},
      {"freeze", Json{{"asset", "$GEM"}, {"address", ""}, {"wholeAsset", false}},
       "freezeaddress [\"$GEM\",\"\"," + g + "]", ""},
  };
  // The node answers a transaction id (a mint's is kept by the payout journal).
  const std::string tx1(64, 'a'), tx2(64, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Everything before the first space, so "issueunique [...]" gives "issueunique".
    const std::string method = c.call.substr(0, c.call.find(' '));
    // The scripted reply holds two ids so that the check on the ending shows the first one is
    // reported. It also lets rows such as the untag with address "bad" succeed, since only the
    // parameters matter here.
    fault(method, "result", R"(,"result":[")" + tx1 + R"(",")" + tx2 + R"("])");
    // Empties the record, so the count below covers this row's command alone.
    take_calls(*env_);
    const std::string out = c_.outcome(c.command, c.args);
    const Calls calls = take_calls(*env_);
    // A second send would spend twice, so the method must appear exactly once.
    EXPECT_EQ(count_of(calls, method), 1);
    // Searched for anywhere in the list, because look-ups of the right may be recorded around it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.call), calls.end()) << ::testing::PrintToString(calls);
    EXPECT_TRUE(out.ends_with(R"(,"txid":")" + tx1 + "\"}")) << out;
    // With owner text given, the reply must be exactly these members plus txid, so an added or
    // reordered member fails too.
    if (!c.owner.empty()) {
      EXPECT_EQ(out, c.owner + R"(,"txid":")" + tx1 + "\"}");
    }
    // Keeps a scripted answer from reaching the next row, which may use the same method.
    env_->node.clear_faults();
  }
}

// The wallet is never opened here. Some rows carry two faults at once to fix the order of checks:
// a blank verifier together with the address "nope" must be refused for the verifier, with no
// validateaddress call. Others sit on an edge: 256 units fails as an argument, and a reissue of
// quantity 0 whose newIpfs is two spaces counts as having no file.
TEST_F(AssetCallsSim, RefusalsBeforeTheWallet) {
  const std::string own = test::fresh_address(*env_);
  // The comparison below is on whole lists, so anything recorded while making the address has to
  // be dropped first.
  take_calls(*env_);
  // One more than the 60 tags that the refusal text allows.
  std::vector<std::string> sixty_one(61, "T");
  struct Case {
    std::string command;
    Json args;
    std::string answer;
    // Every node call the command may make, in order; an empty list means it is refused before the
    // node is asked anything. The calls that do appear in the rows only read.
    Calls calls;
  } cases[] = {
      {"issue_restricted",
       Json{{"name", "GEM"},
            {"qty", 1},
            {"verifier", " \t "},
            {"toAddress", "nope"},
            {"units", 0},
            {"reissuable", true}},
       "error: 자격 조건이 비어 있습니다. 아무도 가질 수 없는 자산이 됩니다.",
       {}},
      {"issue_restricted",
       Json{{"name", "GEM"},
            {"qty", 1},
            {"verifier", "#KYC"},
            {"toAddress", "nope"},
            {"units", 0},
            {"reissuable", true}},
       "error: 받는 주소가 올바르지 않습니다.",
       {R"(validateaddress ["nope"])"}},
      {"issue_restricted",
       Json{
           {"name", "GEM"}, {"qty", 1}, {"verifier", "#KYC"}, {"toAddress", own}, {"units", 256}, {"reissuable", true}},
       "error: invalid args `units` for command `issue_restricted`",
       {}},
      {"issue_many_unique", Json{{"root", "GEM"}, {"tags", Json::array()}}, "error: 만들 태그가 없습니다.", {}},
      {"issue_many_unique",
       Json{{"root", "GEM"}, {"tags", sixty_one}},
       "error: 한 번에 60개까지만 만들 수 있습니다. 나눠서 하세요.",
       {}},
      {"issue_many_unique",
       Json{{"root", "GEM"}, {"tags", {"a", 5}}},
       "error: invalid args `tags` for command `issue_many_unique`",
       {}},
      {"tag_address",
       Json{{"tag", "KYC"}, {"address", "nope"}},
       "error: 주소가 올바르지 않습니다.",
       {R"(validateaddress ["nope"])"}},
      {"freeze",
       Json{{"asset", "GEM"}, {"wholeAsset", true}},
       "error: 제한 자산($로 시작하는 것)만 동결할 수 있습니다.",
       {}},
      {"freeze",
       Json{{"asset", ""}, {"wholeAsset", true}},
       "error: 제한 자산($로 시작하는 것)만 동결할 수 있습니다.",
       {}},
      {"unfreeze", Json{{"asset", "GEM"}, {"wholeAsset", true}}, "error: 제한 자산($로 시작하는 것)만 해당됩니다.", {}},
      {"freeze", Json{{"asset", "$GEM"}, {"wholeAsset", false}}, "error: 동결할 주소가 필요합니다.", {}},
      {"unfreeze",
       Json{{"asset", "$GEM"}, {"address", nullptr}, {"wholeAsset", false}},
       "error: 해제할 주소가 필요합니다.",
       {}},
      {"freeze",
       Json{{"asset", "$GEM"}, {"address", own}},
       "error: invalid args `wholeAsset` for command `freeze`",
       {}},
      {"reissue",
       Json{{"asset", "GEM"}, {"qty", -1}, {"keepReissuable", true}},
       "error: 수량은 0보다 작을 수 없습니다.",
       {}},
      {"reissue",
       Json{{"asset", "GEM"}, {"qty", 0}, {"keepReissuable", true}, {"newIpfs", "  "}},
       "error: 수량 0 으로 재발행하려면 붙일 파일이 있어야 합니다. 둘 다 없으면 바뀌는 것이 없는데 100 RVN 이 탑니다.",
       {}},
      {"reissue",
       Json{{"asset", "GEM!"}, {"qty", 1}, {"keepReissuable", true}},
       "error: 소유권 토큰은 재발행할 수 없습니다.",
       {}},
      {"reissue", Json{{"asset", "GEM"}, {"qty", 1}}, "error: invalid args `keepReissuable` for command `reissue`", {}},
      {"issue_asset",
       Json{{"name", "ab"}, {"qty", 1}, {"units", 0}, {"reissuable", true}},
       "error: 이름 규칙에 맞지 않습니다: 루트 이름은 3글자 이상이어야 합니다, 루트 이름에는 영문 "
       "대문자·숫자·점·밑줄만 쓸 수 "
       "있습니다",
       {}},
      {"issue_asset",
       Json{{"name", "$GEM"}, {"qty", 1}, {"units", 0}, {"reissuable", true}},
       "error: 제한 자산($)은 여기서 만들 수 없습니다. 「제한 자산」으로 골라 주세요.",
       {}},
      {"issue_asset",
       Json{{"name", "#GEM"}, {"qty", 1}, {"units", 0}, {"reissuable", true}},
       "error: 자격 증명(#)은 여기서 만들 수 없습니다. 「자격 증명」으로 골라 주세요.",
       {}},
      {"issue_asset",
       Json{{"name", "GEM"}, {"qty", 1}, {"units", 0}, {"reissuable", true}, {"ipfsHash", 5}},
       "error: invalid args `ipfsHash` for command `issue_asset`",
       {}},
      {"validate_name",
       Json{{"name", ""}},
       R"({"valid":false,"problems":["루트 이름은 3글자 이상이어야 합니다"],"kind":"root","burn":500.0})",
       {}},
      {"issue_asset",
       Json{{"name", "GEM"}, {"qty", 1}, {"units", 300}, {"reissuable", true}},
       "error: invalid args `units` for command `issue_asset`",
       {}},
      {"issue_asset",
       Json{{"name", "GEM"}, {"qty", 1}, {"units", 0}, {"reissuable", true}},
       "error: 이미 존재하는 이름입니다. 자산 이름은 영구적이라 다시 쓸 수 없습니다.",
       {"getblockchaininfo []", R"(getassetdata ["GEM"])"}},
      // A ninth decimal is refused in the node's words, never rounded into an issue.
      {"issue_qualifier",
       Json{{"name", "KYC9"}, {"qty", 1.000000001}},
       "error: issuequalifierasset: Invalid amount",
       {}},
      {"issue_restricted",
       Json{{"name", "GEM"},
            {"qty", 1.000000001},
            {"verifier", "#KYC"},
            {"toAddress", own},
            {"units", 0},
            {"reissuable", true}},
       "error: issuerestrictedasset: Invalid amount",
       {R"(validateaddress [")" + own + R"("])"}},
  };
  // The rows share one fixture, so each has to leave the wallet locked and the record empty for
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(json_write(c.args));
    const std::string out = c_.outcome(c.command, c.args);
    // For argument errors only the start is compared, since further detail may follow the command
    // name; other answers must match to the last character.
    if (c.answer.starts_with("error: invalid args"))
      EXPECT_TRUE(out.starts_with(c.answer)) << out;
    else
      EXPECT_EQ(out, c.answer);
    // Whole-list equality catches an extra call as well as a missing one, and taking the list
    // empties it for the next row.
    EXPECT_EQ(take_calls(*env_), c.calls);
    EXPECT_TRUE(wallet_locked());
  }
}

// Follows a reissue through its order of calls: the asset's data first, then a fresh address if
// none was given, and the reissue itself last.
TEST_F(AssetCallsSim, ReissueAsksForAnAddressAndReadsReissuable) {
  open_wallet(600);
  // Spaces only: a fresh address; spaces around an address: sent as given.
  const std::string txr(64, 'd');
  // Here the scripted result is a plain string, while other tests answer with an array of ids;
  // both forms must yield the txid.
  fault("reissue", "result", R"(,"result":")" + txr + "\"");
  EXPECT_TRUE(
      c_.outcome(
            "reissue",
            Json{{"asset", "GEM"}, {"qty", 0}, {"toAddress", "  "}, {"keepReissuable", false}, {"newIpfs", "QmNew"}})
          .ends_with(R"("txid":")" + txr + "\"}"));
  Calls calls = take_calls(*env_);
  // Guards the fixed indexes below, which would read past the end of a shorter list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], R"(getassetdata ["GEM"])");
  EXPECT_EQ(calls[1], R"(getnewaddress [""])");
  // Both addresses are made at run time, so they are matched by shape: first the one minted to,
  // then the one for the right's change. Quantity 0 is still sent as 0.0 because a new file is
  // attached.
  EXPECT_TRUE(std::regex_search(calls.back(), std::regex(R"(^reissue \["GEM",0\.0,"R\w+","R\w+",false,-1,"QmNew"\]$)")))
      << calls.back();
  // The flag comes as the number 0 rather than false, and has to be read as not reissuable.
  fault("getassetdata", "result", R"(,"result":{"name":"GEM","reissuable":0})");
  EXPECT_EQ(c_.outcome("reissue", Json{{"asset", "GEM"}, {"qty", 1}, {"toAddress", " x "}, {"keepReissuable", true}}),
            "error: 이 자산은 재발행 불가로 발행되었습니다. 더 찍을 수 없습니다.");
  // The refusal comes straight after the asset's data, so neither the address " x " nor the right
  // is looked up.
  EXPECT_EQ(take_calls(*env_), Calls{R"(getassetdata ["GEM"])"});
}

// The fresh address the reissue mints to is handed out only once the node
// confirms it a receive address of this wallet: a change address the node
// answers as new mints nothing.
TEST_F(AssetCallsSim, ReissueMintsToNoAddressTheNodeDoesNotConfirmAsReceiving) {
  open_wallet(600);
  // A real address of this wallet, so being the wallet's own is not enough to pass the check.
  const std::string change = env_->result("getrawchangeaddress").get<std::string>();
  fault("getnewaddress", "result", R"(,"result":)" + q(change));
  // The reissue is scripted to succeed, so a command that wrongly went on would not be stopped by
  // the node and would show in the count below.
  fault("reissue", "result", R"(,"result":")" + std::string(64, 'e') + "\"");
  take_calls(*env_);
  EXPECT_EQ(c_.outcome("reissue", Json{{"asset", "GEM"}, {"qty", 1}, {"toAddress", ""}, {"keepReissuable", true}}),
            "error: " + std::string(wallet::kNotReceiveAddressText));
  const Calls calls = take_calls(*env_);
  // The one validateaddress is the check of the new address; with a second one the command would
  // have gone on to other work.
  EXPECT_EQ(count_of(calls, "validateaddress"), 1) << ::testing::PrintToString(calls);
  EXPECT_EQ(count_of(calls, "reissue"), 0) << ::testing::PrintToString(calls);
}

// Without a new file the reissue leaves the node's hash parameter out (the
// node refuses an empty one), and a quantity finer than the asset's units
// is refused before the call.
TEST_F(AssetCallsSim, PlainReissueAndTheAssetsUnits) {
  open_wallet(600);
  const std::string to = test::fresh_address(*env_);
  take_calls(*env_);
  // No reply is scripted here, so the simulated node handles the reissue and its id can be any 64
  // hex digits.
  const std::string out =
      c_.outcome("reissue", Json{{"asset", "GEM"}, {"qty", 2}, {"toAddress", to}, {"keepReissuable", true}});
  EXPECT_TRUE(std::regex_search(out, std::regex(R"("txid":"[0-9a-f]{64}"\}$)"))) << out;
  Calls calls = take_calls(*env_);
  ASSERT_FALSE(calls.empty());
  // The closing bracket right after -1 proves the hash parameter is absent, not empty. The address
  // can go into the pattern unescaped because base58 has only letters and digits.
  EXPECT_TRUE(std::regex_match(calls.back(), std::regex(R"(^reissue \["GEM",2\.0,")" + to + R"(","R\w+",true,-1\]$)")))
      << calls.back();
  const std::string units_text = "error: 수량이 이 자산의 단위와 맞지 않습니다. ";
  // A quantity fits when its satoshi count divides evenly by the asset's smallest step. With 2
  // units the step is 1000000: 1.1 is 110000000 and fits, 1.005 is 100500000 and does not. With 1
  // unit the step is 10000000: 0.1 + 0.2 counts as 30000000 and fits, 0.15 is 15000000 and does
  // not.
  struct Case {
    // The getassetdata result as raw JSON; the row without units shows that a missing value does
    // not block the reissue.
    const char* data;
    double qty;
    // Empty means the reissue is sent; otherwise the exact refusal.
    std::string answer;
  } cases[] = {
      {R"({"name":"GEM","units":0,"reissuable":1})", 0.005, units_text + "이 자산은 정수로만 셉니다."},
      {R"({"name":"GEM","units":2,"reissuable":1})", 1.005, units_text + "소수점 아래 2자리까지만 쓸 수 있습니다."},
      {R"({"name":"GEM","units":2,"reissuable":1})", 1.1, ""},
      // A sum's binary fraction is the whole satoshi count it stands for.
      {R"({"name":"GEM","units":1,"reissuable":1})", 0.1 + 0.2, ""},
      {R"({"name":"GEM","units":1,"reissuable":1})", 0.1 + 0.05,
       units_text + "소수점 아래 1자리까지만 쓸 수 있습니다."},
      {R"({"name":"GEM","units":8,"reissuable":1})", 0.00000001, ""},
      {R"({"name":"GEM","reissuable":1})", 0.5, ""},
      // Past eight decimals: the node's own refusal, nothing rounded and sent.
      {R"({"name":"GEM","units":8,"reissuable":1})", 1.000000001, "error: reissue: Invalid amount"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.data + std::string(" ") + std::to_string(k.qty));
    // Scripting the asset's data lets the units vary from row to row without issuing an asset for
    // each.
    fault("getassetdata", "result", std::string(R"(,"result":)") + k.data);
    fault("reissue", "result", R"(,"result":[")" + std::string(64, 'c') + R"("])");
    const std::string got =
        c_.outcome("reissue", Json{{"asset", "GEM"}, {"qty", k.qty}, {"toAddress", to}, {"keepReissuable", true}});
    calls = take_calls(*env_);
    if (k.answer.empty()) {
      EXPECT_TRUE(got.ends_with(R"("txid":")" + std::string(64, 'c') + "\"}")) << got;
      EXPECT_EQ(count_of(calls, "reissue"), 1);
    } else {
      EXPECT_EQ(got, k.answer);
      // Only the asset's data was read, so the refusal came before any look-up of the right's
      // address.
      EXPECT_EQ(calls, Calls{R"(getassetdata ["GEM"])"});
    }
    // A refused row leaves its scripted reissue reply unused, and that must not answer a later
    // row.
    env_->node.clear_faults();
  }
}

// Up to 20 outputs of a right are looked at one by one; 21 answer "many"
// after the one listing.
TEST_F(AssetCallsSim, RightHolderLookUp) {
  const std::string at = test::fresh_address(*env_);
  // Each sim_receive call adds one output of amount 1, so the loop count is the number of separate
  // outputs the look-up will find.
  auto give = [&](const std::string& token, int outputs, const std::string& address) {
    for (int i = 0; i < outputs; ++i)
      env_->result("sim_receive", R"([{"address":")" + address + R"(","asset":")" + token +
                                      R"(","asset_amount":1,"confirmations":1}])");
  };
  give("TWENTY!", 20, at);
  give("MANY!", 21, at);
  // Two outputs at two different addresses: well under the limit of 20, but with no single holder.
  give("TWO!", 1, at);
  give("TWO!", 1, test::fresh_address(*env_));
  take_calls(*env_);

  const OwnerTokenPosition twenty = lookup_right_holder("TWENTY!");
  EXPECT_EQ(twenty.address, at);
  const Calls twenty_calls = take_calls(*env_);
  // One gettxout for each listed output, even though all 20 sit at the same address.
  EXPECT_EQ(count_of(twenty_calls, "gettxout"), 20);
  // Ownership is asked last and once, after the outputs have agreed on one address.
  EXPECT_EQ(twenty_calls.back(), "validateaddress [" + q(at) + "]");

  const OwnerTokenPosition many = lookup_right_holder("MANY!");
  EXPECT_EQ(many.why, "many");
  EXPECT_EQ(take_calls(*env_), Calls{R"(listmyassets ["MANY!",true])"});

  // "many" also covers more than one holding address, not just too many outputs.
  EXPECT_EQ(lookup_right_holder("TWO!").why, "many");
  EXPECT_EQ(lookup_right_holder("NONE!").why, "not_found");
  // A failed listing must answer "unknown", not "not_found": the node did not say the token is
  // absent.
  fault("listmyassets", "error", R"(,"code":-1,"message":"down")");
  EXPECT_EQ(lookup_right_holder("TWENTY!").why, "unknown");
  // Watch-only does not count as owned, because the wallet cannot sign for such an address. The
  // look-up gets this far because the listing fault was spent by the one before.
  fault("validateaddress", "result", R"(,"result":{"isvalid":true,"ismine":false,"iswatchonly":true})");
  EXPECT_EQ(lookup_right_holder("TWENTY!").why, "not_mine");
  // The interface's earlier answer serves one action.
  whose_cache_put(OwnerTokenPosition{"CACHED!", "Rcached", std::nullopt});
  take_calls(*env_);
  // "$CACHED" and "CACHED" both depend on the token CACHED!, so the stored answer fits either; the
  // first check uses it up.
  EXPECT_EQ(check_asset_right("reissue", "$CACHED")->address, "Rcached");
  EXPECT_EQ(check_asset_right("reissue", "CACHED")->why, "not_found");
  // One listing for two checks: the first was served from the cache and the second had to ask the
  // node.
  EXPECT_EQ(take_calls(*env_), Calls{R"(listmyassets ["CACHED!",true])"});
}

// Free only from a node that has caught up; names outside 1 to 64 bytes
// are not asked.
TEST_F(AssetCallsSim, NameTaken) {
  const std::string unconfirmed = "error: " + std::string(kNameUnconfirmedText);
  take_calls(*env_);
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", "GEM"}}), "true");
  // The name goes to the node in the case it was typed, so "gem" is not the existing GEM.
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", "gem"}}), "false");
  // The chain state is asked before the name, once for each question.
  EXPECT_EQ(take_calls(*env_), (Calls{"getblockchaininfo []", R"(getassetdata ["GEM"])", "getblockchaininfo []",
                                      R"(getassetdata ["gem"])"}));
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", ""}}), unconfirmed);
  // 65 bytes is one past the limit; the 64-byte name below is still asked and found free.
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", std::string(65, 'A')}}), unconfirmed);
  EXPECT_TRUE(take_calls(*env_).empty());
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", std::string(64, 'A')}}), "false");
  fault("getblockchaininfo", "error", R"(,"code":-1,"message":"down")");
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", "FREE"}}), unconfirmed);
  // Even with the chain state unknown, an asset the node can show is taken; only the answer "free"
  // needs a node that has caught up.
  fault("getblockchaininfo", "error", R"(,"code":-1,"message":"down")");
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", "GEM"}}), "true");
  // Blocks equal headers here, yet the initial download flag alone keeps the name unconfirmed.
  fault("getblockchaininfo", "result", R"(,"result":{"initialblockdownload":true,"blocks":5,"headers":5})");
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", "FREE"}}), unconfirmed);
  // An unexpected error on the asset query is not proof that the name is free.
  fault("getassetdata", "error", R"(,"code":-8,"message":"odd")");
  EXPECT_EQ(c_.outcome("name_taken", Json{{"name", "FREE"}}), unconfirmed);
}

TEST_F(AssetCallsSim, LookupsAnswerTheNodeAndTheReceiveVerdict) {
  const std::string own = test::fresh_address(*env_);
  EXPECT_EQ(c_.outcome("tags_for_address", Json{{"address", own}}), "[]");
  // An odd object in place of a list shows that the node's result is passed on unchanged.
  fault("listaddressesfortag", "result", R"(,"result":{"odd":[1]})");
  EXPECT_EQ(c_.outcome("addresses_with_tag", Json{{"tag", ""}}), R"({"odd":[1]})");
  fault("listaddressrestrictions", "error", R"(,"code":-5,"message":"Invalid address")");
  EXPECT_EQ(c_.outcome("address_restrictions", Json{{"address", "x"}}),
            "error: listaddressrestrictions: Invalid address");
  take_calls(*env_);
  EXPECT_EQ(c_.outcome("addresses_with_tag", Json{{"tag", "#VIP"}}).substr(0, 1), "[");
  // A tag already written with # is sent with a single one.
  EXPECT_EQ(take_calls(*env_), Calls{R"(listaddressesfortag ["#VIP"])"});

  const std::string may = "이 주소는 받을 수 있습니다.";
  const std::string may_not = "이 주소는 이 자산을 받을 수 없습니다 — 자격이 없거나 동결돼 있습니다.";
  const std::string unknown = "확인하지 못했습니다. 보내 보면 공개 장부가 거절할 수 있습니다.";
  // Not frozen as a whole: the verifier, as the node keeps it, is judged
  // against the tags; an asset without one ($GOLD does not exist) goes by
  // the freeze alone.
  const std::string no_verifier;
  // The verdict is true, false or null, where null means it could not be decided. With the tag #T,
  // "KYC" gives false, "T&!KYC" gives true because T is held and KYC is not, and the unclosed "(T"
  // gives null. A freeze answer that is not a boolean, such as "no" or 0, also gives null rather
  // than being read as false.
  struct Case {
    // Raw JSON members placed after the method name, so a row can script a result or an error.
    std::string fault_extra;  // of checkglobalrestriction
    bool tags_fail;
    std::string verifier;     // getverifierstring's answer; empty: the node's own
    // JSON text as it stands in the reply, so null appears without quotes; tags is an empty list
    // when they could not be read.
    std::string verdict, why, tags;
  } cases[] = {
      {R"(,"kind":"result","result":false)", false, no_verifier, "true", may, R"(["#T"])"},
      {R"(,"kind":"result","result":false)", false, R"("KYC")", "false", may_not, R"(["#T"])"},
      {R"(,"kind":"result","result":false)", false, R"("T&!KYC")", "true", may, R"(["#T"])"},
      {R"(,"kind":"result","result":false)", false, R"("true")", "true", may, R"(["#T"])"},
      {R"(,"kind":"result","result":false)", false, R"("(T")", "null", unknown, R"(["#T"])"},
      {R"(,"kind":"result","result":false)", true, R"("T")", "null", unknown, "[]"},
      {R"(,"kind":"result","result":true)", false, no_verifier, "false", may_not, R"(["#T"])"},
      {R"(,"kind":"result","result":"no")", false, no_verifier, "null", unknown, R"(["#T"])"},
      {R"(,"kind":"result","result":0)", true, no_verifier, "null", unknown, "[]"},
      {R"(,"kind":"error","code":-1,"message":"down")", true, no_verifier, "null", unknown, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault_extra + " " + c.verifier);
    // Calls sim_fault directly because the row supplies the kind itself.
    env_->result("sim_fault", R"([{"method":"checkglobalrestriction")" + c.fault_extra + "}]");
    if (c.tags_fail)
      fault("listtagsforaddress", "error", R"(,"code":-1,"message":"down")");
    else
      fault("listtagsforaddress", "result", R"(,"result":["#T"])");
    if (!c.verifier.empty()) fault("getverifierstring", "result", R"(,"result":)" + c.verifier);
    take_calls(*env_);
    EXPECT_EQ(c_.outcome("can_receive", Json{{"address", own}, {"asset", "GOLD"}}),
              R"({"address":)" + q(own) + R"(,"asset":"$GOLD","can_receive":)" + c.verdict + R"(,"tags":)" + c.tags +
                  R"(,"why":)" + q(c.why) + "}");
    // The tags are read even when the freeze already decides, since the reply lists them in every
    // case.
    Calls calls{R"(checkglobalrestriction ["$GOLD"])", "listtagsforaddress [" + q(own) + "]"};
    // The verifier is asked for only after a definite "not frozen", and then even if the tags
    // could not be read.
    if (c.fault_extra == R"(,"kind":"result","result":false)") calls.push_back(R"(getverifierstring ["$GOLD"])");
    EXPECT_EQ(take_calls(*env_), calls);
    env_->node.clear_faults();
  }
}

// A restricted asset whose verifier asks for a tag the address lacks: the
// receive check says no, as the node does when the transfer is tried.
TEST_F(AssetCallsSim, ReceiveCheckFollowsTheVerifier) {
  open_wallet(600);
  const std::string holder = test::fresh_address(*env_);
  // The root asset comes first: the restricted $VIPX needs its owner token VIPX!.
  ASSERT_FALSE(env_->result("issue", R"(["VIPX",10,"","",0,true,false,""])").is_null());
  ASSERT_FALSE(env_->result("issuerestrictedasset", R"(["$VIPX",5,"#KYC",")" + holder + R"(","",0,true,false,""])")
                   .is_null());
  // Mines a block so that both issues are confirmed before they are used.
  env_->node.generate(1);
  // Encoded from a fixed 20-byte hash instead of asked from the wallet, so it is a valid address
  // that starts without tags.
  const std::string outside = base58check_encode(kMainP2pkhVersion, Bytes(20, 77));
  // Runs the command anew on each call, so the same question can be put before and after the tag
  // is given.
  auto verdict = [&] {
    return (*json_parse(c_.outcome("can_receive", Json{{"address", outside}, {"asset", "VIPX"}})))["can_receive"];
  };
  EXPECT_EQ(verdict(), false);
  // The transfer goes straight to the node, to show that the verdict above agrees with the node's
  // own rule.
  const auto refused = env_->node.call("transfer", R"(["$VIPX",1,")" + outside + R"("])");
  EXPECT_NE(refused.body.find("bad-txns-null-verifier-address-failed-verification"), std::string::npos)
      << refused.body;
  ASSERT_FALSE(env_->result("addtagtoaddress", R"(["#KYC",")" + outside + R"("])").is_null());
  // Only the tag has changed since the refusal, so it alone turns the verdict.
  EXPECT_EQ(verdict(), true);
}

// Freezes as the node applies them to a transfer: a frozen address still
// receives; while the asset is frozen as a whole nobody does.
TEST_F(AssetCallsSim, ReceiveCheckFollowsTheFreezes) {
  open_wallet(600);
  const std::string holder = test::fresh_address(*env_);
  const std::string b6 = test::fresh_address(*env_);
  ASSERT_FALSE(env_->result("issue", R"(["FRZ",10,"","",0,true,false,""])").is_null());
  // The verifier "true" accepts any address, which leaves the freezes as the only thing that can
  // change the verdict.
  ASSERT_FALSE(
      env_->result("issuerestrictedasset", R"(["$FRZ",5,"true",")" + holder + R"(","",0,true,false,""])").is_null());
  env_->node.generate(1);
  const auto verdict = [&] {
    return (*json_parse(c_.outcome("can_receive", Json{{"address", b6}, {"asset", "FRZ"}})))["can_receive"];
  };
  const auto transfer = [&] { return env_->node.call("transfer", R"(["$FRZ",1,")" + b6 + R"("])"); };

  ASSERT_FALSE(env_->result("freezeaddress", R"(["$FRZ",")" + b6 + R"("])").is_null());
  EXPECT_EQ(verdict(), true);
  const auto to_frozen = transfer();
  // The node accepts the transfer to the frozen address, which is why the check must not count
  // that freeze against receiving.
  EXPECT_EQ(to_frozen.status, 200) << to_frozen.body;

  // The address freeze is still in place, so the change to false comes from the freeze of the
  // whole asset.
  ASSERT_FALSE(env_->result("freezerestrictedasset", R"(["$FRZ"])").is_null());
  EXPECT_EQ(verdict(), false);
  const auto refused = transfer();
  EXPECT_NE(refused.body.find("this restricted asset has been globally frozen"), std::string::npos) << refused.body;
  ASSERT_FALSE(env_->result("unfreezerestrictedasset", R"(["$FRZ"])").is_null());
  // Receiving is possible again though the address itself was never unfrozen.
  EXPECT_EQ(verdict(), true);
}

}  // namespace
}  // namespace qs::assets
