/*
 * Runs the market helpers first on hand-written JSON and then on the answers of a simulated node.
 * Asset listings and chain information go in as parsed Json, and the results are turned back into
 * JSON and mostly compared as text, so member order and explicit nulls count as part of the
 * answer. The purchase memo check is driven by a table of script strings. The last test works on
 * the single slot for a prepared purchase, which the store, take and clear functions share.
 */
#include "market/market_helpers.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/answer_json.h"
#include "support/sim_node.h"

namespace qs::market {
namespace {

const std::string kHashA = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
const std::string kHashB = "QmT78zSuBmuS4z925WZfrqQ1qHaJ56DQaTfyMUF7F8ff5o";

// Dereferences the parse result unchecked, so the text handed in must be valid JSON; "null" and
// "[]" are, and come through as ordinary values.
Json page(const char* text) { return *json_parse(text); }

std::string rows_text(const std::vector<ListedAsset>& rows) { return json_write(test::answer_json(rows)); }

// Two pages go in and three rows come out. SHOP! is dropped although it carries a hash, BREAD has
// no ipfs_hash and gets an explicit null, and the second SHOP with kHashB neither adds a row nor
// replaces kHashA. Rows stand in the order in which names first appear, SHOP before BREAD, so
// nothing is sorted.
TEST(MarketAssetRows, PagesOwnerTokensAndFirstOccurrence) {
  ASSERT_EQ(kHashA.size(), 46u);
  const std::vector<Json> answers = {
      page((R"({"SHOP":{"ipfs_hash":")" + kHashA + R"("},"SHOP!":{"ipfs_hash":")" + kHashB +
            R"("},"BREAD":{"amount":5}})").c_str()),
      page((R"({"CAKE":{"ipfs_hash":")" + kHashB + R"("},"SHOP":{"ipfs_hash":")" + kHashB + R"("}})").c_str()),
  };
  auto rows = asset_rows_from_listassets(answers);
  ASSERT_TRUE(rows) << rows.message();
  EXPECT_EQ(rows_text(*rows), R"([{"name":"SHOP","ipfs_hash":")" + kHashA +
                                  R"("},{"name":"BREAD","ipfs_hash":null},{"name":"CAKE","ipfs_hash":")" + kHashB +
                                  R"("}])");
}

TEST(MarketAssetRows, IpfsHashForms) {
  struct Case {
    Json hash;
    bool kept;
  };
  // '+' is outside the base58 alphabet. Length and prefix stay right, so only a check of the
  // characters can refuse this one.
  std::string plus = kHashA;
  plus[20] = '+';
  // The accepted form is 46 characters starting with "Qm". Lengths 45 and 47 close in on the size
  // from both sides, "Qn" and "qm" test each prefix letter, and the "bafy" text is the newer CID
  // form. A valid hash inside an array is not unwrapped.
  const Case cases[] = {
      {kHashA, true},
      {plus, false},
      {kHashA.substr(0, 45), false},
      {kHashA + "a", false},
      {"Qn" + kHashA.substr(2), false},
      {"qm" + kHashA.substr(2), false},
      {"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi", false},
      {Json(5), false},
      {Json(nullptr), false},
      {Json::array({kHashA}), false},
  };
  for (const auto& c : cases) {
    Json answer = Json::object();
    answer["A"] = Json::object({{"ipfs_hash", c.hash}});
    auto rows = asset_rows_from_listassets({answer});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    // A refused hash costs only the hash: the row is still there, as the size check above demands,
    // with null in its place.
    EXPECT_EQ(test::answer_json((*rows)[0])["ipfs_hash"], c.kept ? c.hash : Json(nullptr)) << json_write(c.hash);
  }
  // Details that are not an object: the row stands, without a hash.
  auto odd = asset_rows_from_listassets({page(R"({"A":7})")});
  ASSERT_TRUE(odd);
  EXPECT_EQ(rows_text(*odd), R"([{"name":"A","ipfs_hash":null}])");
}

TEST(MarketAssetRows, AnswerThatIsNotAnObjectFailsWhole) {
  // The bad page comes second, after one that parses into a row, so the test also shows that rows
  // already gathered are not handed out as a partial answer.
  for (const char* bad : {R"(["A"])", "null", R"("A")"}) {
    auto rows = asset_rows_from_listassets({page(R"({"A":{}})"), page(bad)});
    ASSERT_FALSE(rows) << bad;
    EXPECT_EQ(rows.message(), kListAssetsNotObjectText);
  }
  // No pages at all is a success with no rows, distinct from the failure above.
  auto none = asset_rows_from_listassets({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Height is filled in only together with synced true; otherwise it is null, even when the node
// reported a block count.
TEST(MarketChainTip, SyncedRule) {
  struct Case {
    const char* info;
    const char* summary;
  };
  // Headers may lead blocks by one (1001 against 1000) but not by two, and may lag behind them
  // (900). A boolean initialblockdownload outweighs the progress in both directions, while the
  // string "yes" is treated like a missing member. The progress limit lies between 0.9998 and
  // 0.99995. With both counts at 18446744073709551615, adding one to blocks would wrap to 0, so
  // the comparison has to hold without that sum, and the height must keep its full unsigned value.
  const Case cases[] = {
      {R"({"chain":"main","blocks":1000,"headers":1001,"initialblockdownload":false})",
       R"({"chain":"main","height":1000,"synced":true})"},
      {R"({"chain":"main","blocks":1000,"headers":1002,"initialblockdownload":false})",
       R"({"chain":"main","height":null,"synced":false})"},
      // Without the member (ravend 4.6.1) the progress decides the initial download.
      {R"({"chain":"main","blocks":1000,"headers":1000,"verificationprogress":0.99995})",
       R"({"chain":"main","height":1000,"synced":true})"},
      {R"({"chain":"main","blocks":1000,"headers":1000,"verificationprogress":0.9998})",
       R"({"chain":"main","height":null,"synced":false})"},
      {R"({"chain":"main","blocks":1000,"headers":1000})", R"({"chain":"main","height":null,"synced":false})"},
      {R"({"chain":"main","blocks":1000,"headers":900,"verificationprogress":1})",
       R"({"chain":"main","height":1000,"synced":true})"},
      {R"({"chain":"test","blocks":0,"headers":0,"verificationprogress":1})",
       R"({"chain":"test","height":null,"synced":false})"},
      {R"({"chain":"main","blocks":1000,"headers":1000,"initialblockdownload":true,"verificationprogress":1})",
       R"({"chain":"main","height":null,"synced":false})"},
      {R"({"chain":"main","blocks":1000,"headers":1000,"initialblockdownload":false,"verificationprogress":0.5})",
       R"({"chain":"main","height":1000,"synced":true})"},
      {R"({"chain":"main","blocks":1000,"headers":1000,"initialblockdownload":"yes","verificationprogress":1})",
       R"({"chain":"main","height":1000,"synced":true})"},
      {R"({"chain":"main","blocks":-1,"headers":0})", R"({"chain":"main","height":null,"synced":false})"},
      {R"({"chain":"main","blocks":1000.5,"headers":1000})", R"({"chain":"main","height":null,"synced":false})"},
      {R"({"chain":"main","blocks":"1000","headers":1000})", R"({"chain":"main","height":null,"synced":false})"},
      {R"({"chain":"main","blocks":1000})", R"({"chain":"main","height":null,"synced":false})"},
      {R"({"chain":5,"blocks":18446744073709551615,"headers":18446744073709551615,"verificationprogress":1})",
       R"({"chain":"","height":18446744073709551615,"synced":true})"},
      {R"({"blocks":1,"headers":2,"verificationprogress":1})", R"({"chain":"","height":1,"synced":true})"},
      {"[]", R"({"chain":"","height":null,"synced":false})"},
      {"null", R"({"chain":"","height":null,"synced":false})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_write(qs::test::answer_json(chain_tip_summary(page(c.info)))), c.summary) << c.info;
}

TEST(MarketPurchaseMemo, ScriptFormAndFeeAddress) {
  struct Case {
    std::string memo;
    bool ok;
  };
  // The form is 6a, one length byte, then that many bytes in lower-case hex, so n bytes take 4 +
  // 2n characters: 04 needs 12. Lengths run from 2 to 75. That is why 6a01ab and the 76-byte 6a4c
  // script are refused although their lengths agree with their contents.
  const Case cases[] = {
      {"6a04deadbeef", true},
      {"6A04DEADBEEF", false},
      {"6a04DEADBEEF", false},
      {"6a05deadbe", false},          // 10 characters where 14 are needed
      {"6a04deadbeef00", false},      // one byte too many
      {"6a02abcd", true},             // the shortest: 8 characters
      {"6a01ab", false},
      {"6a4b" + std::string(150, 'e'), true},  // 75 bytes: 154 characters
      {"6a4c" + std::string(152, 'e'), false},
      {"6b04deadbeef", false},
      {"6a04deadbeeg", false},
      {"6a04dead beef", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // With no fee address given, the memo is the only thing left to refuse. "RSeller" passes, so
    // this helper does not judge whether an address is well formed.
    auto r = check_purchase_memo("RSeller", std::nullopt, c.memo);
    EXPECT_EQ(r.ok(), c.ok) << c.memo;
    if (!c.ok) {
      EXPECT_EQ(r.message(), kMemoShapeText) << c.memo;
    }
  }
  const std::string seller = "RXissueAssetXXXXXXXXXXXXXXXXXhhZGt";
  auto same = check_purchase_memo(seller, seller, "6a04deadbeef");
  ASSERT_FALSE(same);
  EXPECT_EQ(same.message(), kFeeIsSellerText);
  // The memo's shape is checked first.
  EXPECT_EQ(check_purchase_memo(seller, seller, "6a").message(), kMemoShapeText);
  // Base58 is case-sensitive, so the lower-cased text counts as a different address. An empty fee
  // address is not the seller either.
  EXPECT_TRUE(check_purchase_memo(seller, std::string("rxissueassetxxxxxxxxxxxxxxxxxhhzgt"), "6a04deadbeef"));
  EXPECT_TRUE(check_purchase_memo(seller, std::string(), "6a04deadbeef"));
}

// The helpers read the node's own answers the way the market commands get
// them: verbose "listassets" pages and "getblockchaininfo".
TEST(MarketNodeAnswers, SimulatedNode) {
  test::SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error() << node.stderr_text();
  // An answer that does not parse becomes a null Json, so the is_array checks below fail with a
  // plain test failure.
  auto call = [&](const std::string& method, const std::string& params = "[]") {
    auto r = json_parse(node.result(method, params));
    return r ? *r : Json();
  };
  const std::string to = call("getnewaddress").get<std::string>();
  // A block reward can be spent only after 100 more blocks, so 101 blocks leave the first one free
  // to pay for the issues below.
  call("sim_generate", "[101, \"" + to + "\"]");
  auto tip = qs::test::answer_json(chain_tip_summary(call("getblockchaininfo")));
  EXPECT_EQ(tip["chain"], "regtest");
  EXPECT_TRUE(tip["synced"].get<bool>()) << json_write(tip);
  EXPECT_EQ(tip["height"], call("getblockcount"));

  ASSERT_TRUE(call("issue", R"(["SHOP", 1000, "", "", 0, true, true, ")" + kHashA + R"("])").is_array());
  ASSERT_TRUE(call("issue", R"(["BREAD", 10])").is_array());
  // One name per page: BREAD, BREAD!, SHOP, SHOP!, and SHOP again on a page
  // that overlaps.
  std::vector<Json> pages;
  // The third argument asks for one name and the last is the offset. Offset 2 comes twice, so SHOP
  // arrives on two pages and must still give one row.
  for (int start : {0, 1, 2, 3, 2}) pages.push_back(call("listassets", R"(["*", true, 1, )" + std::to_string(start) + "]"));
  auto rows = asset_rows_from_listassets(pages);
  ASSERT_TRUE(rows) << rows.message();
  EXPECT_EQ(rows_text(*rows), R"([{"name":"BREAD","ipfs_hash":null},{"name":"SHOP","ipfs_hash":")" + kHashA + R"("}])");
  // The plain form lists names, not an object.
  auto plain = asset_rows_from_listassets({call("listassets")});
  EXPECT_EQ(plain.message(), kListAssetsNotObjectText);

  // After set_sync with a figure five above the block count, the same call must turn to synced
  // false and withhold the height.
  node.set_sync(call("getblockcount").get<long>() + 5, 0);
  auto behind = qs::test::answer_json(chain_tip_summary(call("getblockchaininfo")));
  EXPECT_FALSE(behind["synced"].get<bool>()) << json_write(behind);
  EXPECT_TRUE(behind["height"].is_null());
}

TEST(MarketPendingPurchase, ClearEmptiesTheSlot) {
  // The slot is shared by the whole process, so it is emptied first in case an earlier test left a
  // purchase there.
  clear_pending_purchase();
  EXPECT_FALSE(take_pending_purchase());
  clear_pending_purchase();  // an empty slot stays empty
  EXPECT_FALSE(take_pending_purchase());

  PendingPurchase p;
  p.id = "00112233445566778899aabb";
  p.summary = Json::object({{"id", p.id}});
  store_pending_purchase(p);
  clear_pending_purchase();
  EXPECT_FALSE(take_pending_purchase());

  // A prepared purchase is taken once; a later one replaces an earlier one.
  store_pending_purchase(p);
  // Only the id changes; the summary still holds the first id, so the check below reads id to tell
  // which purchase was taken.
  p.id = "ffeeddccbbaa998877665544";
  store_pending_purchase(p);
  auto taken = take_pending_purchase();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, "ffeeddccbbaa998877665544");
  EXPECT_FALSE(take_pending_purchase());
}

}  // namespace
}  // namespace qs::market
