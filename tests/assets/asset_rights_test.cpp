// The right a node asset method needs, where its outputs say it lies, and
// the transaction id an asset method answers.
#include <gtest/gtest.h>

#include "assets/asset_rights.h"
#include "base/json.h"
#include "payout/payout_journal.h"

namespace qs::assets {
namespace {

// For "issue" the right is the part before the last separator plus "!", so "ROOT/SUB#TAG" needs
// "ROOT/SUB!", while a root, "#" or "$" name needs none. "reissue" and "issueunique" need the
// token of the name itself, with leading "$" dropped. The tag methods need the qualifier, which
// has no "!". Blank names and methods without a rule need nothing.
TEST(RequiredAssetRight, ByMethodAndName) {
  // Stands for an empty optional, so one string column can hold both outcomes.
  const std::string none = "<none>";
  struct Case {
    const char* method;
    std::string name;
    std::string right;
  } cases[] = {
      {"issue", "ROOT", none},
      {"issue", " ROOT/SUB \n", "ROOT!"},
      {"issue", "ROOT/SUB/LEAF", "ROOT/SUB!"},
      {"issue", "ROOT#TAG", "ROOT!"},
      {"issue", "ROOT~NEWS", "ROOT!"},
      {"issue", "ROOT/SUB#TAG", "ROOT/SUB!"},
      {"issue", "#KYC", none},
      {"issue", "$TOKEN", none},
      {"issueunique", "ROOT", "ROOT!"},
      {"reissue", "$ROOT", "ROOT!"},
      {"reissue", "ROOT/SUB", "ROOT/SUB!"},
      {"issuerestrictedasset", "$$ROOT", "ROOT!"},
      {"freezeaddress", "$", none},
      {"freezeaddress", "$ROOT", "ROOT!"},
      {"unfreezerestrictedasset", "$ROOT", "ROOT!"},
      {"addtagtoaddress", "KYC", "#KYC"},
      {"addtagtoaddress", "KYC/SUB", "#KYC/#SUB"},
      {"removetagfromaddress", "A/B/C", "#A/#B/C"},
      {"removetagfromaddress", "#A/B", "#A/B"},
      {"issuequalifierasset", "#KYC/#SUB", "#KYC"},
      {"issuequalifierasset", "#KYC", none},
      {"transfer", "ROOT/SUB", none},
      {"reissue", "", none},
      {"reissue", "  \t", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.name);
    EXPECT_EQ(required_asset_right(c.method, c.name).value_or(none), c.right);
  }
}

// Without a list of addresses there is no reading at all, but an empty list is a reading. Entries
// that aren't strings are skipped. Confirmations that are no whole number, or too large for a
// signed 64-bit one, count as 0 and don't spoil the addresses.
TEST(TxoutReading, AddressesAndConfirmations) {
  struct Case {
    const char* answer;
    std::string read;  // "<none>" or "addresses|confirmations"
  } cases[] = {
      {"null", "<none>"},
      {R"({"confirmations":3})", "<none>"},
      {R"({"scriptPubKey":{"addresses":"A"}})", "<none>"},
      {R"({"scriptPubKey":{"addresses":["A",5,"B"]},"confirmations":3})", "A,B,|3"},
      {R"({"scriptPubKey":{"addresses":[]},"confirmations":1.5})", "|0"},
      {R"({"scriptPubKey":{"addresses":["A"]},"confirmations":18446744073709551615})", "A,|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto r = txout_addresses_confirmations(*json_parse(c.answer));
    std::string read = "<none>";
    if (r) {
      read.clear();
      for (const auto& a : r->addresses) read += a + ",";
      read += "|" + std::to_string(r->confirmations);
    }
    EXPECT_EQ(read, c.read);
  }
}

// All outputs must name the same single address. An output that is gone or has no address gives
// "unknown" even when the others already disagree, so "unknown" goes before "many". No outputs at
// all is "not_found".
TEST(HolderFromTxouts, OneAddressOrWhy) {
  // The confirmations are fixed at 1, as the cases differ only in their addresses.
  auto out = [](std::vector<std::string> a) { return std::optional<OutputLookup>(OutputLookup{std::move(a), 1}); };
  const std::optional<OutputLookup> gone;
  struct Case {
    std::vector<std::optional<OutputLookup>> outputs;
    std::string answer;
  } cases[] = {
      {{}, "why:not_found"},
      {{out({"A"})}, "A"},
      {{out({"A"}), out({"A"})}, "A"},
      {{out({"A"}), out({"B"})}, "why:many"},
      {{out({"A", "B"})}, "why:many"},
      {{out({"A"}), out({"B"}), gone}, "why:unknown"},
      {{out({"A"}), out({})}, "why:unknown"},
  };
  for (const Case& c : cases) {
    auto h = holder_from_txouts(c.outputs);
    // The "why:" prefix keeps a reason from being mistaken for an address once both are plain
    // strings.
    EXPECT_EQ(std::holds_alternative<std::string>(h) ? std::get<std::string>(h) : "why:" + std::get<HolderWhy>(h).why,
              c.answer);
  }
}

// The id is either the answer itself or the first element of a list, and only if it is a string:
// in [5,"take-c"] the later string is not looked for.
TEST(TakeTxidResult, ReadsTheIdAndNotesOnlyARealOne) {
  struct Case {
    const char* answer;
    std::string id;
  } cases[] = {
      {R"(["take-a","def"])", "take-a"},
      {R"("take-b")", "take-b"},
      {"[]", ""},
      {R"({"txid":"x"})", ""},
      {R"([5,"take-c"])", ""},
      {"null", ""},
      {"12", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Taken anew for each case, so that ids noted earlier don't count. An answer without an id
    // must leave the number as it was.
    const auto before = payout::own_spend_txids().size();
    EXPECT_EQ(take_txid_result(*json_parse(c.answer)), c.id);
    EXPECT_EQ(payout::own_spend_txids().size(), before + (c.id.empty() ? 0 : 1));
    if (!c.id.empty()) {
      EXPECT_EQ(payout::own_spend_txids().count(c.id), 1u);
    }
  }
}

// "txid" comes last and is written even when empty. Without a position, the owner members are two
// nulls, and "owner_address" and "owner_why" are left out. With one, "owner_pinned" tells whether
// an address is known.
TEST(TxidResult, OwnerMembersThenTxid) {
  EXPECT_EQ(json_write(txid_result("t1", std::nullopt)), R"({"owner_token":null,"owner_pinned":null,"txid":"t1"})");
  EXPECT_EQ(json_write(txid_result("t2", OwnerTokenPosition{"GEM!", "Raddr", std::nullopt})),
            R"({"owner_token":"GEM!","owner_pinned":true,"owner_address":"Raddr","owner_why":null,"txid":"t2"})");
  EXPECT_EQ(json_write(txid_result("", OwnerTokenPosition{"GEM!", std::nullopt, "many"})),
            R"({"owner_token":"GEM!","owner_pinned":false,"owner_address":null,"owner_why":"many","txid":""})");
}

}  // namespace
}  // namespace qs::assets
