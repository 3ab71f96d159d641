// The transaction walk, the asset script reader, the chain check and the
// proof of one output: tables of made-up bytes and canned node answers,
// and the coin route against the simulated node's own transactions.
#include "phone_api/chain_reads.h"

#include <gtest/gtest.h>

#include <map>

#include "base/json.h"
#include "base/text.h"
#include "chain/tx_walk.h"
#include "crypto/base58.h"
#include "phone_api/companion_routes.h"
#include "support/node_sim_env.h"

namespace qs::phone_api {
namespace {

// Writes the value as 16 hex digits with the low byte first, as amounts stand in a transaction:
// le64(5) is "0500000000000000".
std::string le64(uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += hex_encode(std::string(1, static_cast<char>((v >> (8 * i)) & 0xFF)));
  return out;
}

// Keeps only the low eight bits, so the value must be below 256. Where it writes a transaction's
// count or length it must also be below 253, because the bytes fd, fe and ff announce a longer
// number.
std::string byte_hex(size_t v) { return hex_encode(std::string(1, static_cast<char>(v))); }

const std::string kHash20 = "00112233445566778899aabbccddeeff00112233";
// The standard pay-to-public-key-hash script: 25 bytes, which is why a length of "19" precedes it
// where an output is written by hand.
const std::string kP2pkh = "76a914" + kHash20 + "88ac";

// Version, one input with `in_script`, the outputs, lock time.
std::string tx_hex(const std::vector<std::pair<uint64_t, std::string>>& outs, const std::string& in_script = "") {
  // The single input spends output 0 of a made-up transaction whose id is 64 ones. Lengths count
  // bytes, hence the halved hex sizes, and each takes one byte, so scripts and the number of
  // outputs must stay below 253.
  std::string t = "01000000" "01" + std::string(64, '1') + "00000000" + byte_hex(in_script.size() / 2) + in_script +
                  "ffffffff" + byte_hex(outs.size());
  for (const auto& [value, script] : outs) t += le64(value) + byte_hex(script.size() / 2) + script;
  return t + "00000000";
}

// Appends the asset part to a plain payment script: the byte c0, a length, "rvn" with the type
// letter, the name with its length, the amount if there is one, and a closing 75. For a transfer
// of "CAT" the data is 4 + 1 + 3 + 8 = 16 bytes, so the length byte is "10". Without `raw` the
// amount is left out, as in an owner script.
std::string asset_script(char type, const std::string& name, std::optional<uint64_t> raw) {
  std::string data = hex_encode(std::string("rvn") + type) + byte_hex(name.size()) + hex_encode(name);
  if (raw) data += le64(*raw);
  return kP2pkh + "c0" + byte_hex(data.size() / 2) + data + "75";
}

// The counts probe the compact number form. "fdfc00" spells 252 in three bytes although one would
// do, and is refused as a size. "fd1027" is 10000 inputs, which is allowed as a count but runs out
// of data, while "fd1127" is 10001 and is refused at once. "fe010000" breaks off inside its
// four-byte number, and "fe01000000" completes it but spells 1 the long way.
TEST(TransactionWalk, RefusesEveryMalformedShapeWithItsText) {
  const std::string head = "01000000";
  // The first 72 digits are the 36 bytes of the previous id and index. Two cases below cut the
  // input there and put their own script length in its place.
  const std::string input = std::string(64, '1') + "00000000" "00" "ffffffff";
  const std::string one_out = "01" + le64(5) + "19" + kP2pkh;
  // The first five rows fail before any walking: 9 bytes are too few, 19 digits are odd, 2,000,002
  // digits are just over a million bytes, and "x" and a space are not hex. The row with the space
  // has 20 characters, so neither an odd count nor the length can be the reason. The amount 2^63
  // would turn negative if it were read as a signed number. The last two rows are one byte too
  // long and one byte too short.
  const std::pair<std::string, std::string_view> cases[] = {
      {std::string(18, '0'), chain::kTxBytesInvalidText},
      {std::string(19, '0'), chain::kTxBytesInvalidText},
      {std::string(2'000'002, '0'), chain::kTxBytesInvalidText},
      {"0x" + std::string(20, '0'), chain::kTxBytesInvalidText},
      {std::string(10, '0') + " " + std::string(9, '0'), chain::kTxBytesInvalidText},
      {head + "0001" + input + one_out + "00000000", chain::kTxNoInputsText},
      {head + "fdfc00" + input + one_out + "00000000", chain::kTxSizeUnsupportedText},
      {head + "fd1027" + input + one_out + "00000000", chain::kTxTruncatedText},
      {head + "fd1127" + input + one_out + "00000000", chain::kTxSizeUnsupportedText},
      {head + "01" + input.substr(0, 72) + "fe010000", chain::kTxTruncatedText},
      {head + "01" + input.substr(0, 72) + "fe01000000", chain::kTxSizeUnsupportedText},
      {head + "01" + input + "00" + "00000000", chain::kTxNoOutputsText},
      {tx_hex({{chain::kMaxTxSatoshi + 1, kP2pkh}}), chain::kTxAmountRangeText},
      {tx_hex({{uint64_t{1} << 63, kP2pkh}}), chain::kTxAmountRangeText},
      {tx_hex({{5, kP2pkh}}) + "00", chain::kTxTrailingText},
      {tx_hex({{5, kP2pkh}}).substr(0, tx_hex({{5, kP2pkh}}).size() - 2), chain::kTxTruncatedText},
  };
  for (const auto& [hex, text] : cases) {
    // The trace is cut to 80 characters because one of the cases is two million digits long.
    SCOPED_TRACE(hex.substr(0, 80));
    auto r = chain::parse_transaction_outputs(hex);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), text);
  }
}

TEST(TransactionWalk, ReadsOutputsAndWritesTheIdLowerCaseInTheNodesOrder) {
  // Both ends of the range are used: the largest amount allowed, and a zero amount with an empty
  // script. The walk accepts the empty script, as judging scripts is left to the asset script
  // reader.
  const std::string hex = tx_hex({{chain::kMaxTxSatoshi, kP2pkh}, {0, ""}});
  auto outs = chain::parse_transaction_outputs(hex);
  ASSERT_TRUE(outs.ok()) << outs.message();
  ASSERT_EQ(outs->size(), 2u);
  EXPECT_EQ((*outs)[0].value, chain::kMaxTxSatoshi);
  EXPECT_EQ(hex_encode((*outs)[0].script), kP2pkh);
  EXPECT_TRUE((*outs)[1].script.empty());
  auto lower = chain::txid_from_hex(hex);
  // The id is a hash of the decoded bytes, so the case of the input's hex must not change it.
  auto upper = chain::txid_from_hex(to_upper_unicode(hex));
  ASSERT_TRUE(lower.ok());
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ(*lower, *upper);
  EXPECT_TRUE(txid_text_ok(*lower));
}

TEST(AssetScript, AcceptsPlainAndTheFourAssetKindsOnly) {
  struct Row {
    std::string script;
    bool ok;
    std::string name;
    double amount;
  };
  // Amounts are stored in hundred-millionths, so 250,000,000 reads as 2.5 and 1 as 0.00000001. An
  // 'o' script carries no amount and counts as 1, and its name must end in "!". A transfer of such
  // a name must be exactly 100,000,000, which is why 200,000,000 is refused. The last row keeps 30
  // bytes, of which 3 are asset data, and adds "75", while its length byte still promises 16.
  const Row rows[] = {
      {kP2pkh, true, "", 0},
      {asset_script('t', "CAT", 250'000'000), true, "CAT", 2.5},
      {asset_script('q', "CAT", 1), true, "CAT", 0.00000001},
      {asset_script('o', "CAT!", std::nullopt), true, "CAT!", 1},
      {asset_script('t', "CAT!", 100'000'000), true, "CAT!", 1},
      {asset_script('t', "CAT!", 200'000'000), false, "", 0},
      {asset_script('o', "CAT", std::nullopt), false, "", 0},
      {asset_script('x', "CAT", 1), false, "", 0},
      {asset_script('t', "C T", 1), false, "", 0},
      {"a914" + kHash20 + "87", false, "", 0},                 // pay to script hash
      {asset_script('t', "CAT", 1).substr(0, 60) + "75", false, "", 0},  // length byte overruns
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    auto bytes = hex_decode(row.script);
    ASSERT_TRUE(bytes);
    auto r = chain::parse_asset_script(*bytes);
    EXPECT_EQ(r.ok(), row.ok);
    if (!r.ok()) {
      EXPECT_EQ(r.message(), chain::kUnsupportedOutputText);
      continue;
    }
    // There are three outcomes: a failure, success with no asset for a plain payment, and success
    // with an asset. An empty name in a row marks the plain case.
    EXPECT_EQ(r->has_value(), !row.name.empty());
    if (*r) {
      EXPECT_EQ((*r)->name, row.name);
      EXPECT_DOUBLE_EQ((*r)->amount(), row.amount);
    }
  }
}

// Canned node answers by method; a method without one fails as the
// companion's node call does.
struct CannedNode {
  // A peer count is there from the start, so a test fails for want of peers only if it changes
  // that answer. The std::less<> comparison lets the lookup take the method's string_view without
  // building a string.
  std::map<std::string, Json, std::less<>> answers{{"getconnectioncount", 8}};
  std::vector<std::string> calls;
  CompanionCall call() {
    // The lambda holds a pointer to this node, so the node must outlive the call. Answers changed
    // later are seen by the next call. Parameters are ignored, so every call of one method gets
    // the same answer.
    return [this](std::string_view method, const Json&) -> Result<Json> {
      calls.emplace_back(method);
      auto it = answers.find(method);
      if (it == answers.end()) return fail("Start the local node and check its address, asset and transaction indexes, then retry.");
      return it->second;
    };
  }
};

// Builds a getblockchaininfo answer. A null `ibd` leaves the download flag out altogether, and the
// fields are loose Json so that a test can put in values of the wrong type.
Json chain_info(const char* chain, Json ibd, Json blocks, Json hash, std::optional<uint64_t> headers = std::nullopt) {
  Json i = Json::object();
  i["chain"] = chain;
  const bool whole = blocks.is_number_integer() && blocks.get<int64_t>() >= 0;
  // Headers equal the blocks unless given, so the node looks level with its tip. When blocks is no
  // whole non-negative number, 100 is used. This must come before blocks is moved from on the next
  // line.
  i["headers"] = headers ? Json(*headers) : whole ? blocks : Json(100);
  i["blocks"] = std::move(blocks);
  i["verificationprogress"] = 1.0;
  if (!ibd.is_null()) i["initialblockdownload"] = std::move(ibd);
  i["bestblockhash"] = std::move(hash);
  return i;
}

TEST(ChainCheck, OnlyAMainnetNodePastItsDownloadPasses) {
  const std::string h(64, 'a');
  // Its blocks behind its headers, after an unclean stop as in a download:
  // the node is catching up, whatever it says of its download, and with
  // ravend's answer, which has no download flag, however far behind.
  for (const Json& ibd : {Json(false), Json(true), Json()}) {
    // Being a single block behind is enough, with the flag false, true or missing: nine
    // combinations, all with the same error.
    for (uint64_t ahead : {1u, 5u, 1440u}) {
      SCOPED_TRACE(json_write(ibd) + " " + std::to_string(ahead));
      CannedNode node;
      node.answers["getblockchaininfo"] = chain_info("main", ibd, 100, h, 100 + ahead);
      auto r = mainnet_chain_check(node.call());
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(is_catching_up(r.error()));
      EXPECT_EQ(r.message(), kCatchingUpText);
    }
  }
  // Rows that fail here get the mainnet text, not the catching-up one. That includes a node that
  // reports a download while its headers equal its blocks, and the rows with -1 or 1.5 blocks,
  // whose 100 headers are ahead: a malformed answer is not taken for a node catching up. The tip's
  // hash must be 64 lower-case hex digits.
  const std::pair<Json, bool> rows[] = {
      {chain_info("main", false, 100, h), true},
      {chain_info("main", Json(), 100, h), true},  // ravend's answer has no download flag
      {chain_info("main", true, 100, h), false},
      {chain_info("test", false, 100, h), false},
      {chain_info("main", false, -1, h), false},
      {chain_info("main", false, 1.5, h), false},
      {chain_info("main", false, 100, std::string(64, 'A')), false},
      {chain_info("main", false, 100, 7), false},
  };
  for (const auto& [info, ok] : rows) {
    SCOPED_TRACE(json_write(info));
    CannedNode node;
    node.answers["getblockchaininfo"] = info;
    auto r = mainnet_chain_check(node.call());
    EXPECT_EQ(r.ok(), ok);
    // On success the check hands back the tip's hash, which a caller can compare with a later one
    // to notice a new block.
    if (ok) EXPECT_EQ(*r, h);
    else
      EXPECT_EQ(r.message(), kNotMainnetText);
  }
}

// Confirmations come in as Json so that a row can leave them null or make them negative.
Json txout(Json confirmations, bool coinbase, const std::string& script_hex) {
  Json o = Json::object();
  o["confirmations"] = std::move(confirmations);
  o["coinbase"] = coinbase;
  o["scriptPubKey"] = Json::object({{"hex", script_hex}});
  return o;
}

TEST(CoinProof, ChecksConfirmationsBytesAndScriptAgainstEachOther) {
  const std::string transfer = asset_script('t', "CAT", 250'000'000);
  const std::string owner = asset_script('o', "CAT!", std::nullopt);
  const std::string p2sh = "a914" + kHash20 + "87";
  // Four outputs at indexes 0 to 3: plain, asset transfer, owner and pay to script hash. Index 4
  // in the table is the first one past the end.
  const std::string hex = tx_hex({{500, kP2pkh}, {0, transfer}, {0, owner}, {9, p2sh}});
  const std::string txid = *chain::txid_from_hex(hex);
  struct Row {
    const char* name;
    uint32_t vout;
    Json txout;
    Json raw;
    std::string want;  // a failure text, "proof" or "null"
  };
  // A coinbase output needs 100 confirmations and any other needs one. A null gettxout is no
  // failure: the proof is then null. The script is compared as text with the transaction's own
  // bytes in lower-case hex, so the same script in upper case is refused. The pay-to-script-hash
  // row agrees with its transaction and fails only for its kind. In the "other transaction" row
  // 501 satoshis replace 500, so the bytes hash to a different id.
  const Row rows[] = {
      {"plain, one confirmation", 0, txout(1, false, kP2pkh), hex, "proof"},
      {"mempool", 0, txout(0, false, kP2pkh), hex, "Wait for this output to mature, then refresh."},
      {"coinbase at 99", 0, txout(99, true, kP2pkh), hex, "Wait for this output to mature, then refresh."},
      {"coinbase at 100", 0, txout(100, true, kP2pkh), hex, "proof"},
      {"spent", 0, Json(), hex, "null"},
      {"no confirmations", 0, txout(Json(), false, kP2pkh), hex, "Missing confirmation count; refresh the chain record."},
      {"negative confirmations", 0, txout(-1, false, kP2pkh), hex, "Missing confirmation count; refresh the chain record."},
      {"script hex in upper case", 0, txout(1, false, to_upper_unicode(kP2pkh)), hex,
       "Previous output script does not match; refresh the chain record."},
      {"pay to script hash", 3, txout(1, false, p2sh), hex, std::string(chain::kUnsupportedOutputText)},
      {"past the outputs", 4, txout(1, false, kP2pkh), hex, "Previous output is missing; refresh the chain record."},
      {"other transaction", 0, txout(1, false, kP2pkh), tx_hex({{501, kP2pkh}}),
       "Previous transaction hash does not match; refresh the chain record."},
      {"raw not text", 0, txout(1, false, kP2pkh), 5, "Previous transaction is unavailable; check the transaction index."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CannedNode node;
    node.answers["gettxout"] = row.txout;
    node.answers["getrawtransaction"] = row.raw;
    auto r = previous_output_proof(node.call(), txid, row.vout);
    // "null" counts as success here: the call went through and found no unspent output.
    if (row.want == "proof" || row.want == "null") {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(r->is_null(), row.want == "null");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), row.want);
    }
  }

  CannedNode node;
  node.answers["gettxout"] = txout(3, false, transfer);
  node.answers["getrawtransaction"] = hex;
  auto proof = previous_output_proof(node.call(), txid, 1);
  ASSERT_TRUE(proof.ok());
  // The whole text is compared, so the order of the fields and the form of the numbers are fixed
  // too. The output carries 0 satoshis and the asset amount is given apart from them: 250,000,000
  // raw units become 2.5.
  EXPECT_EQ(json_write(*proof), R"({"txid":")" + txid + R"(","vout":1,"address":")" +
                               chain::p2pkh_address(std::span<const uint8_t, 20>(hex_decode(kHash20)->data(), 20)) +
                               R"(","satoshis":0,"scriptPubKey":")" + transfer + R"(","confirmations":3,"rawTransaction":")" +
                               hex + R"(","assetName":"CAT","assetAmount":2.5})");
  // The same transaction again at index 2: the owner script has no amount of its own, and the
  // proof reports 1.
  node.answers["gettxout"] = txout(3, false, owner);
  proof = previous_output_proof(node.call(), txid, 2);
  ASSERT_TRUE(proof.ok());
  EXPECT_EQ((*proof)["assetAmount"], 1.0);
}

TEST(QueryForms, TxidsAddressesAndOutputIndexes) {
  EXPECT_TRUE(txid_text_ok(std::string(64, 'f')));
  EXPECT_FALSE(txid_text_ok(std::string(63, 'f')));
  EXPECT_FALSE(txid_text_ok(std::string(65, 'f')));
  EXPECT_FALSE(txid_text_ok(std::string(63, 'f') + "F"));
  // Leading zeros are accepted, so "007" is 7. The largest 32-bit number passes and the next one
  // up is refused instead of wrapping to 0. Signs, spaces and empty text are refused as well.
  EXPECT_EQ(output_index("007"), std::optional<uint32_t>(7));
  EXPECT_EQ(output_index("4294967295"), std::optional<uint32_t>(4294967295u));
  for (const char* bad : {"4294967296", "+1", "-1", " 1", "", "1 "}) EXPECT_FALSE(output_index(bad)) << bad;
  // The decoded bytes are a temporary that lives to the end of this statement. The span must not
  // be kept in a variable of its own, or it would point at freed memory.
  const std::string rvn = chain::p2pkh_address(std::span<const uint8_t, 20>(hex_decode(kHash20)->data(), 20));
  EXPECT_EQ(rvn.size(), 34u);
  EXPECT_EQ(rvn[0], 'R');
  EXPECT_TRUE(address_text_ok(rvn));
  // Pay-to-script-hash (version 122) and test-network addresses are refused.
  EXPECT_FALSE(address_text_ok(base58check_encode(122, *hex_decode(kHash20))));
  EXPECT_FALSE(address_text_ok(base58check_encode(111, *hex_decode(kHash20))));
}

// Builds a getassetdata answer with loose field types so that rows can hold wrong ones. The
// default name is the one the test asks about.
Json asset_data(Json units, Json amount, Json reissuable, Json ipfs, const char* name = "CAFE/MUG#7") {
  Json d = Json::object();
  d["name"] = name;
  d["amount"] = std::move(amount);
  d["units"] = std::move(units);
  d["reissuable"] = std::move(reissuable);
  // Only a text hash sets has_ipfs. A number is still written as ipfs_hash but with the flag at 0,
  // which lets a row check that such a stray value is reported as an empty hash.
  d["has_ipfs"] = ipfs.is_string() ? 1 : 0;
  if (!ipfs.is_null()) d["ipfs_hash"] = std::move(ipfs);
  return d;
}

TEST(AssetLookup, ChecksTheNodesFactsAndNamesTheRouteRefusals) {
  const std::string q = "QmTqu3Lk3gmTsQVtjU7rYYM37EAW4xNmbuEAp2Mjr4AV7E";
  // Units must be from 0 to 8, so 9 and -1 fail. The amount must be a number and not negative, and
  // 5 is written back as 5.0. Reissuable may be 0, 1 or a real boolean, while 2 and the text
  // "true" are refused. An answer under another name, even one that differs only in case, does not
  // count as the asset asked for. A null answer is passed on as null and is not an error.
  const std::pair<Json, std::string> rows[] = {
      {asset_data(2, 1000.5, 1, q), R"({"name":"CAFE/MUG#7","units":2,"amount":1000.5,"reissuable":true,"ipfs_hash":")" + q + R"("})"},
      {asset_data(0, 5, 0, Json()), R"({"name":"CAFE/MUG#7","units":0,"amount":5.0,"reissuable":false,"ipfs_hash":""})"},
      {asset_data(8, 5, false, 7), R"({"name":"CAFE/MUG#7","units":8,"amount":5.0,"reissuable":false,"ipfs_hash":""})"},
      {Json(), "null"},
      {asset_data(9, 5, 0, Json()), "Asset units unavailable; refresh."},
      {asset_data(-1, 5, 0, Json()), "Asset units unavailable; refresh."},
      {asset_data(0, -5, 0, Json()), "Asset amount unavailable; refresh."},
      {asset_data(0, "5", 0, Json()), "Asset amount unavailable; refresh."},
      {asset_data(0, 5, 2, Json()), "Asset metadata does not match; refresh."},
      {asset_data(0, 5, "true", Json()), "Asset metadata does not match; refresh."},
      {asset_data(0, 5, 0, std::string(81, 'Q')), "Asset metadata does not match; refresh."},
      {asset_data(0, 5, 0, Json(), "cafe/mug#7"), "Asset metadata does not match; refresh."},
  };
  for (const auto& [data, want] : rows) {
    SCOPED_TRACE(want);
    CannedNode node;
    // A mainnet node level with its headers, so that the asset answer alone decides each row.
    node.answers["getblockchaininfo"] = chain_info("main", false, 10, std::string(64, 'a'));
    node.answers["getassetdata"] = data;
    auto r = asset_facts(node.call(), "CAFE/MUG#7");
    // A wanted text that starts with a brace, or is "null", is an answer; anything else is the
    // message of a refusal.
    if (want.starts_with("{") || want == "null") {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(json_write(*r), want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), want);
    }
  }
  // A space, a plus sign, a letter outside ASCII, 65 characters and an empty name are refused. The
  // 64 characters below are the longest name accepted.
  for (const std::string& bad : {std::string("CAT DOG"), std::string("CAT+"), std::string("CAF\xC3\x89"), std::string(65, 'A'), std::string()})
    EXPECT_FALSE(chain::asset_name_chars_ok(bad)) << bad;
  EXPECT_TRUE(chain::asset_name_chars_ok(std::string(64, 'A')));
}

TEST(HistoryLookup, SaysWhetherTheAddressWasUsedOnlyWhenNoBlockCameBetween) {
  const std::string address = chain::p2pkh_address(std::span<const uint8_t, 20>(hex_decode(kHash20)->data(), 20));
  const std::string head = R"({"address":")" + address + R"(",)";
  // One entry of the node's mempool list for an address: a positive amount pays the address, a
  // negative one spends from it.
  const auto delta = [](const std::string& to, Json sats) {
    return Json{{"address", to}, {"assetName", "RVN"}, {"satoshis", std::move(sats)}};
  };
  struct Row {
    const char* name;
    Json ids;
    Json mempool;
    bool block_between;
    std::string want;
  };
  Json spent = delta(address, -100);
  // A spending entry has to name the coin it uses up. These two fields come out in the answer
  // joined as the id, a colon and "3".
  spent["prevtxid"] = std::string(64, 'f');
  spent["prevout"] = 3;
  Json spent_unnamed = delta(address, -100);
  const std::string tail = R"(,"spending":[],"height":10})";
  // In the "money arriving" row 500,000,000 and 2 add up to the 500,000,002 incoming. The spend is
  // not subtracted but listed as a coin, and the 7 paid to another address is left out. Mempool
  // entries do not make an address used; only the list of ids does. A fractional amount, or a
  // spend without its coin, refuses the whole answer instead of dropping the entry.
  const Row rows[] = {
      {"unused", Json::array(), Json::array(), false, head + R"("used":false,"synced":true,"incoming":0)" + tail},
      {"used", Json::array({std::string(64, 'e')}), Json::array(), false,
       head + R"("used":true,"synced":true,"incoming":0)" + tail},
      // Paid in the mempool, one of its coins spent there, and another
      // address's output.
      {"money arriving", Json::array(),
       Json::array({delta(address, 500'000'000), spent, delta(address, 2), delta("R" + std::string(33, 'x'), 7)}),
       false,
       head + R"("used":false,"synced":true,"incoming":500000002,"spending":[")" + std::string(64, 'f') +
           R"(:3"],"height":10})"},
      {"a spend that names no coin", Json::array(), Json::array({spent_unnamed}), false,
       "Invalid address index response; refresh."},
      {"a delta without satoshis", Json::array(), Json::array({delta(address, 1.5)}), false,
       "Invalid address index response; refresh."},
      {"an id in upper case", Json::array({std::string(64, 'E')}), Json::array(), false,
       "Enable the address history index, then retry."},
      {"not a list", Json::object(), Json::array(), false, "Enable the address history index, then retry."},
      {"a block between", Json::array(), Json::array(), true, "A block changed during lookup; refresh again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int reads = 0;
    CompanionCall node = [&](std::string_view method, const Json&) -> Result<Json> {
      if (method == "getaddresstxids") return row.ids;
      if (method == "getaddressmempool") return row.mempool;
      if (method == "getconnectioncount") return Json(8);
      // The first read of the chain gives the hash of a's. Later reads give c's when a block came
      // between, with the height still 10, so the change has to be noticed by the hash. The
      // counter stands first in the condition so that it advances in every row.
      const bool later = reads++ > 0 && row.block_between;
      return chain_info("main", false, 10, std::string(64, later ? 'c' : 'a'));
    };
    auto r = address_history(node, address);
    if (row.want.starts_with("{")) {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(json_write(*r), row.want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), row.want);
    }
  }
}

// A node that says no coin is there counts only while it stays at its tip:
// one found behind its headers, before the answer or after it, is catching
// up, and the page is told so instead of "none".
TEST(ChainCheck, NoCoinFromANodeBehindItsHeadersIsCatchingUp) {
  const std::string txid(64, 'b');
  struct Row {
    const char* name;
    uint64_t headers_before, headers_after;
    bool warming;
    HttpStatus status;
    std::string body;
  };
  // The node has 10 blocks in every row, so 11 headers put it one behind. The third row is level
  // on the first read and behind on later ones, so a single check before asking for the coin would
  // miss it.
  const Row rows[] = {
      {"at its tip throughout", 10, 10, false, HttpStatus::ok, "null"},
      {"a header ahead before", 11, 11, false, HttpStatus::unavailable, ""},
      {"fell behind after", 10, 11, false, HttpStatus::unavailable, ""},
      {"still warming up", 10, 10, true, HttpStatus::unavailable, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int infos = 0;
    CompanionCall node = [&](std::string_view method, const Json&) -> Result<Json> {
      // While warming up, the node fails each call with the catching-up error, and the route must
      // pass that on as unavailable.
      if (row.warming) return catching_up_error();
      if (method == "gettxout") return Json();
      if (method == "getconnectioncount") return Json(8);
      if (method == "getrawtransaction") return fail(ErrorKind::NotFound, "no such transaction");
      // Only the first read sees headers_before; all later reads see headers_after.
      return chain_info("main", false, 10, std::string(64, 'a'), infos++ == 0 ? row.headers_before : row.headers_after);
    };
    ServerRequest req;
    req.method = "GET";
    req.target = "/api/chain/coin?txid=" + txid + "&vout=0";
    ServerResponse r = chain_coin_answer(node, req);
    EXPECT_EQ(r.status, row.status);
    if (row.status == HttpStatus::ok) {
      EXPECT_EQ(r.body, row.body);
      continue;
    }
    // The page gets a flag besides the text, so it can tell a node that is catching up from other
    // failures without comparing messages.
    auto body = json_parse(r.body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["catchingUp"], true);
    EXPECT_EQ((*body)["error"], kCatchingUpText);
  }
}

// No coin there is told only by a node that can know the chain: with a
// peer, its headers at its blocks, its tip not below the highest the page
// has seen, and its address index not still listing the coin (after an
// unclean stop the index, written with each block, is ahead of the coins
// the node reloads). A coin its own coins hold is spent in its mempool.
TEST(ChainCheck, NoCoinCountsOnlyFromANodeThatCanKnowTheChain) {
  const std::string coin_hex = tx_hex({{5'000, kP2pkh}});
  const std::string coin = *chain::txid_from_hex(coin_hex);
  // The canned vin below, not these bytes, says that this transaction spends the coin: the input
  // written by tx_hex points at the made-up id of 64 ones.
  const std::string spend_hex = tx_hex({{4'000, kP2pkh}}, "00");
  const std::string spend = *chain::txid_from_hex(spend_hex);
  const std::string address = chain::p2pkh_address(std::span<const uint8_t, 20>(hex_decode(kHash20)->data(), 20));
  struct Row {
    const char* name;
    int peers;
    uint64_t headers;
    uint64_t seen;
    bool in_chain_coins;  // gettxout without the mempool
    bool listed;          // getaddressutxos
    Json spender_confirmations;
    std::string target_tail;
    HttpStatus status;
    std::string body;
  };
  // The coin is gone but no spender in a block can be named. The answer says so outright, where a
  // plain null would leave the caller guessing.
  const std::string none = R"({"spent":true,"spender":null})";
  // The tip is at 10, so seen=10 passes and seen=11 does not. The index listing the coin is a
  // contradiction only when the node's own coins lack it. If they hold it, as in the "spent in the
  // mempool" row, the mempool accounts for its absence and the answer is null. A spender with 0
  // confirmations is treated like none at all.
  const Row rows[] = {
      {"gone, from a node that knows", 8, 10, 10, false, false, Json(), "", HttpStatus::ok, "null"},
      {"no peer yet", 0, 10, 0, false, false, Json(), "", HttpStatus::unavailable, ""},
      {"headers ahead", 8, 11, 0, false, false, Json(), "", HttpStatus::unavailable, ""},
      {"below the tip the page saw", 8, 10, 11, false, false, Json(), "&seen=11", HttpStatus::unavailable, ""},
      {"at the tip the page saw", 8, 10, 10, false, false, Json(), "&seen=10", HttpStatus::ok, "null"},
      {"the address index still lists it", 8, 10, 0, false, true, Json(), "", HttpStatus::unavailable, ""},
      {"spent in the mempool, the index listing it", 8, 10, 0, true, true, Json(), "", HttpStatus::ok, "null"},
      {"its spender in a block", 8, 10, 0, false, false, 2, "&spender=1", HttpStatus::ok,
       R"({"spent":true,"spender":{"txid":")" + spend + R"(","confirmations":2}})"},
      {"its spender not in a block", 8, 10, 0, false, false, 0, "&spender=1", HttpStatus::ok, none},
      {"spent in the mempool: no block spender", 8, 10, 0, true, false, Json(), "&spender=1", HttpStatus::ok, none},
      {"a seen tip that is no height", 8, 10, 0, false, false, Json(), "&seen=x", HttpStatus::bad_request, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CompanionCall node = [&](std::string_view method, const Json& params) -> Result<Json> {
      if (method == "getblockchaininfo") return chain_info("main", false, 10, std::string(64, 'a'), row.headers);
      if (method == "getconnectioncount") return Json(row.peers);
      // The third parameter says whether the mempool counts. With it the coin is always missing
      // here; without it the coin is there when the row says that only the mempool has spent it.
      if (method == "gettxout") return params[2] == false && row.in_chain_coins ? Json{{"confirmations", 3}} : Json();
      if (method == "getaddressutxos") {
        // Asking about any address but the one the coin paid fails the call, so the route must
        // have worked out the address from the coin's own transaction.
        if (params[0]["addresses"] != Json::array({address})) return fail("another address asked");
        return row.listed ? Json::array({Json{{"txid", coin}, {"outputIndex", 0}, {"height", 11}}}) : Json::array();
      }
      // The history holds the payment as a positive entry and the spend as a negative one. The
      // sign is what marks the second as a candidate for the spender.
      if (method == "getaddressdeltas")
        return Json::array({Json{{"txid", coin}, {"satoshis", 5'000}}, Json{{"txid", spend}, {"satoshis", -5'000}}});
      if (method == "getrawtransaction" && params[0] == coin) return Json(coin_hex);
      if (method == "getrawtransaction" && params[0] == spend) {
        // The coin's transaction is answered as bare hex and the spender's as an object, since its
        // inputs and confirmations are needed to see which coin it took and whether it is in a
        // block.
        Json tx{{"txid", spend}, {"hex", spend_hex}, {"vin", Json::array({Json{{"txid", coin}, {"vout", 0}}})}};
        // A row with null confirmations leaves the field out instead of writing null.
        if (!row.spender_confirmations.is_null()) tx["confirmations"] = row.spender_confirmations;
        return tx;
      }
      return fail("unexpected call");
    };
    ServerRequest req;
    req.method = "GET";
    req.target = "/api/chain/coin?txid=" + coin + "&vout=0" + row.target_tail;
    ServerResponse r = chain_coin_answer(node, req);
    EXPECT_EQ(r.status, row.status) << r.body;
    if (row.status == HttpStatus::unavailable) {
      auto body = json_parse(r.body);
      ASSERT_TRUE(body);
      EXPECT_EQ((*body)["catchingUp"], true);
      EXPECT_EQ((*body)["error"], kCatchingUpText);
    } else if (row.status == HttpStatus::ok) {
      EXPECT_EQ(r.body, row.body);
    }
  }
}

// The spender of a payment's coin is looked for among the address's spends
// from the height the payment was made at (less a reorganisation's depth)
// to the tip, however many came after it; with no height, in the whole
// history. Only the spends are read.
TEST(ChainCheck, TheSpenderIsFoundAmongEverySpendSinceThePayment) {
  const std::string coin_hex = tx_hex({{5'000, kP2pkh}});
  const std::string coin = *chain::txid_from_hex(coin_hex);
  const std::string address = chain::p2pkh_address(std::span<const uint8_t, 20>(hex_decode(kHash20)->data(), 20));
  // The spender, then 80 later spends of other coins of the address.
  std::vector<std::string> spends;
  // Each spend has a different one-byte input script, so all 81 get ids of their own although
  // their outputs are alike.
  for (int k = 0; k <= 80; ++k) spends.push_back(tx_hex({{4'000, kP2pkh}}, byte_hex(k)));
  const std::string spender = *chain::txid_from_hex(spends[0]);
  struct Row {
    const char* name;
    std::string tail;
    Json start, end;
  };
  // The tip is at 1000. A payment at 700 is searched from 600. For 5000 the start would be 4900,
  // past the tip, and is held at 1000. For 40 it would be negative and becomes 1. Without a height
  // neither start nor end may be sent.
  const Row rows[] = {
      {"from the payment's height less 100", "&since=700", 600, 1000},
      {"a height above the tip reads the tip's block", "&since=5000", 1000, 1000},
      {"a height below 100 reads from the first block", "&since=40", 1, 1000},
      {"no height: the whole history", "", Json(), Json()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Keeps the query the route sent for the address's deltas, so that its range can be checked
    // after the answer.
    Json asked;
    size_t reads = 0;
    CompanionCall node = [&](std::string_view method, const Json& params) -> Result<Json> {
      if (method == "getblockchaininfo") return chain_info("main", false, 1000, std::string(64, 'a'), 1000);
      if (method == "getconnectioncount") return Json(8);
      if (method == "gettxout") return Json();
      if (method == "getaddressutxos") return Json::array();
      if (method == "getaddressdeltas") {
        asked = params[0];
        Json deltas = Json::array({Json{{"txid", coin}, {"satoshis", 5'000}}});
        // Each spend also returns 3,000 to the same address, so its id appears twice, once
        // negative and once positive. The route must not read it twice for that.
        for (const std::string& s : spends) {
          deltas.push_back(Json{{"txid", *chain::txid_from_hex(s)}, {"satoshis", -4'000}});
          deltas.push_back(Json{{"txid", *chain::txid_from_hex(s)}, {"satoshis", 3'000}});
        }
        return deltas;
      }
      if (method == "getrawtransaction" && params[0] == coin) return Json(coin_hex);
      for (size_t k = 0; k < spends.size(); ++k) {
        const std::string id = *chain::txid_from_hex(spends[k]);
        if (method != "getrawtransaction" || params[0] != id) continue;
        ++reads;
        // Only the first spend takes the coin. The other 80 take some other coin of the address,
        // so a negative entry alone does not prove a spender; its inputs have to be read.
        const std::string spent = k == 0 ? coin : std::string(64, 'e');
        return Json{{"txid", id},
                    {"hex", spends[k]},
                    {"confirmations", 3},
                    {"vin", Json::array({Json{{"txid", spent}, {"vout", 0}}})}};
      }
      return fail("unexpected call");
    };
    ServerRequest req;
    req.method = "GET";
    req.target = "/api/chain/coin?txid=" + coin + "&vout=0&spender=1" + row.tail;
    ServerResponse r = chain_coin_answer(node, req);
    ASSERT_EQ(r.status, HttpStatus::ok) << r.body;
    EXPECT_EQ(r.body, R"({"spent":true,"spender":{"txid":")" + spender + R"(","confirmations":3}})");
    EXPECT_EQ(asked["addresses"], Json::array({address}));
    // A missing key is compared as null, which is how the row without a height demands that no
    // range was sent.
    EXPECT_EQ(asked.contains("start") ? asked["start"] : Json(), row.start);
    EXPECT_EQ(asked.contains("end") ? asked["end"] : Json(), row.end);
    // All 81 spends are read although the spender is the first in the list. The coin's own
    // transaction is answered earlier and is not counted.
    EXPECT_EQ(reads, spends.size()) << "each spend read once, nothing else";
  }
  // A height without the spender asked for, or one that is no height, is the caller's mistake.
  for (const char* tail : {"&since=700", "&spender=1&since=x", "&spender=1&since=-1"}) {
    SCOPED_TRACE(tail);
    ServerRequest req;
    req.method = "GET";
    req.target = "/api/chain/coin?txid=" + coin + "&vout=0" + tail;
    // The node call given here does nothing but fail, so the bad request has to come from checking
    // the query and not from an answer of the node.
    EXPECT_EQ(
        chain_coin_answer([](std::string_view, const Json&) -> Result<Json> { return fail("no call"); }, req).status,
        HttpStatus::bad_request);
  }
}

// The coin route against the simulated node: its transactions, its ids.
class CoinRoute : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    // One simulated node serves the whole suite. The transaction index lets it return a
    // transaction by id alone, and the peers matter for the null answer below, which a node
    // without peers may not give.
    env_ = new test::SimEnv(test::main_chain({"-txindex=1", "-addressindex=1", "-assetindex=1", "-simpeers=8"}));
  }
};

TEST_F(CoinRoute, ProvesAnOutputTheNodeKnowsAndAnswersNullForOneItDoesNot) {
  const std::string address = env_->result("getnewaddress").get<std::string>();
  auto paid = json_parse(env_->node.receive(address, "1.25", 1));
  // The node's reply is JSON text, so the id is a quoted string that must be parsed before use.
  ASSERT_TRUE(paid && paid->is_string());
  const std::string txid = paid->get<std::string>();
  ASSERT_EQ(txid.size(), 64u);
  ServerRequest req;
  req.method = "GET";
  // "000" is index 0, the same leading-zero rule that the query form test checks.
  req.target = "/api/chain/coin?txid=" + txid + "&vout=000";
  ServerResponse r = chain_coin_answer(companion_node(), req);
  ASSERT_EQ(r.status, HttpStatus::ok) << r.body;
  auto proof = json_parse(r.body);
  ASSERT_TRUE(proof);
  EXPECT_EQ((*proof)["address"], address);
  // 1.25 coins are 125,000,000 satoshis.
  EXPECT_EQ((*proof)["satoshis"], 125'000'000);
  EXPECT_EQ((*proof)["txid"], txid);
  // The node's own id of the bytes is the walk's id.
  EXPECT_EQ(*chain::txid_from_hex((*proof)["rawTransaction"].get<std::string>()), txid);

  // The transaction is known but has no unspent output at index 7. That is a plain null with
  // status 200, not an error.
  req.target = "/api/chain/coin?txid=" + txid + "&vout=7";
  r = chain_coin_answer(companion_node(), req);
  EXPECT_EQ(r.status, HttpStatus::ok);
  EXPECT_EQ(r.body, "null");
  // A missing index, an id of 63 digits and an id in upper case are refused as the caller's
  // mistake. The third query also puts vout first.
  for (const std::string& bad : {"?txid=" + txid, "?txid=" + txid.substr(1) + "&vout=0", "?vout=0&txid=" + to_upper_unicode(txid)}) {
    req.target = "/api/chain/coin" + bad;
    EXPECT_EQ(chain_coin_answer(companion_node(), req).status, HttpStatus::bad_request) << bad;
  }
}

}  // namespace
}  // namespace qs::phone_api
