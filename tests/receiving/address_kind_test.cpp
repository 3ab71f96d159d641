// Reading a wallet's "validateaddress" answer: HD key paths, and which
// addresses count as ones this wallet receives on.
#include <gtest/gtest.h>

#include "support/json_text.h"
#include "wallet/address_checks.h"

namespace qs::wallet {
namespace {

using test::parse;

// The last two parts of the path are what count, at whatever depth: "m/44'/175'/0'/1/12" gives
// chain 1 and index 12, and the shorter "m/0'/0'/7'" gives chain 0 and index 7.
TEST(HdKeyPath, ChainAndIndex) {
  using CI = std::pair<std::uint32_t, std::uint64_t>;
  // An empty optional means the path is refused, which keeps it apart from the valid pair {0, 0}.
  // The two long rows sit on either side of the 64-bit limit: 2^64 - 1 is still read, and one more
  // is refused instead of wrapping to 0.
  const std::pair<const char*, std::optional<CI>> cases[] = {
      {"m/44'/175'/0'/1/12", CI{1, 12}},
      {"m/44'/175'/0'/0/0", CI{0, 0}},
      {"m/0'/0'/7'", CI{0, 7}},
      {"  m/0h/1H/3''' \n", CI{1, 3}},  // trimmed; any run of hardened marks
      {"m/0/18446744073709551615", CI{0, 18446744073709551615ull}},
      {"m/0/18446744073709551616", std::nullopt},
      {"m/1", std::nullopt},          // two parts
      {"m/2/5", std::nullopt},        // chain neither 0 nor 1
      {"M/0/5", std::nullopt},
      {"x/m/0/5", std::nullopt},
      {"m/0/'", std::nullopt},        // nothing left of the index
      {"m/0/5a", std::nullopt},
      {"m/0/-5", std::nullopt},
      {"m/0//", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(hd_path_chain_index(path), expected) << path;
}

// An address of the wallet counts as receiving unless its path shows the change chain, so an
// imported key or an unreadable path such as "m/1" still counts. A watch-only address does not.
TEST(AddressOwnership, KindsAndReceivingRule) {
  using S = AddressKind::Status;
  using D = AddressKind::Detail;
  // Flags count only as JSON true: the string "true" and the number 1 do not. A path that is not a
  // string is taken as absent, so 5 gives imported, not hd.
  struct Case {
    const char* answer;
    S status;
    D detail;
    std::optional<std::uint64_t> index;
    bool receiving;
  } cases[] = {
      {R"({"isvalid":true,"ismine":true,"hdkeypath":"m/44'/175'/0'/0/7"})", S::mine, D::receive, 7, true},
      {R"({"isvalid":true,"ismine":true,"hdkeypath":"m/0'/0'/7'"})", S::mine, D::receive, 7, true},
      {R"({"isvalid":true,"ismine":true,"hdkeypath":"m/44'/175'/0'/1/3"})", S::mine, D::change, 3, false},
      {R"({"isvalid":true,"ismine":true,"hdkeypath":"m/1"})", S::mine, D::hd, std::nullopt, true},
      {R"({"isvalid":true,"ismine":true})", S::mine, D::imported, std::nullopt, true},
      {R"({"isvalid":true,"ismine":true,"hdkeypath":5})", S::mine, D::imported, std::nullopt, true},
      {R"({"isvalid":true,"ismine":false,"iswatchonly":true})", S::watch, D::none, std::nullopt, false},
      {R"({"isvalid":true,"ismine":"true","iswatchonly":1})", S::not_mine, D::none, std::nullopt, false},
      {R"({"isvalid":true})", S::not_mine, D::none, std::nullopt, false},
      {R"({"isvalid":"true","ismine":true})", S::invalid, D::none, std::nullopt, false},
      {R"([true])", S::invalid, D::none, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const AddressKind k = address_ownership_kind(parse(c.answer));
    EXPECT_EQ(k.status, c.status) << c.answer;
    EXPECT_EQ(k.detail, c.detail) << c.answer;
    EXPECT_EQ(k.index, c.index) << c.answer;
    EXPECT_EQ(k.receiving(), c.receiving) << c.answer;
  }
}

}  // namespace
}  // namespace qs::wallet
