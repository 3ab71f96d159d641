// The receive screen's pure rules: which listed addresses may be handed out
// again, where a QR file goes, and the payment request link.
#include <gtest/gtest.h>

#include <fstream>

#include "receiving/receive_address.h"
#include "receiving/recv_qr.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace qs::receiving {
namespace {

using test::parse;

// A row counts only when the address is text that isn't blank after trimming, the amount is a
// number equal to zero and txids is an empty array that is really there. The label must match byte
// for byte, so the trailing space in Re drops it. The account is read only when the label is
// absent: Rc passes, but the empty label of Rd blocks the fallback.
TEST(ReuseCandidates, UnpaidLabelledAddressesInByteOrder) {
  const Json listed = parse(R"([
    {"address":"Rb","label":"qs-receive","amount":0,"txids":[]},
    {"address":" Ra ","label":"qs-receive","amount":0.0,"txids":[]},
    {"address":"Rb","label":"qs-receive","amount":0,"txids":[]},
    {"address":"Rc","account":"qs-receive","amount":0,"txids":[]},
    {"address":"Rd","label":"","account":"qs-receive","amount":0,"txids":[]},
    {"address":"Re","label":"qs-receive ","amount":0,"txids":[]},
    {"address":"Rf","label":"qs-receive","amount":0.1,"txids":[]},
    {"address":"Rg","label":"qs-receive","amount":0,"txids":["t"]},
    {"address":"Rh","label":"qs-receive","amount":0},
    {"address":"Ri","label":"qs-receive","amount":"0","txids":[]},
    {"address":"  ","label":"qs-receive","amount":0,"txids":[]},
    {"address":5,"label":"qs-receive","amount":0,"txids":[]},
    {"label":"qs-receive","amount":0,"txids":[]},
    7
  ])");
  // Rb is listed twice and comes back once, and " Ra " is returned trimmed.
  EXPECT_EQ(unused_receive_addresses(listed), (std::vector<std::string>{"Ra", "Rb", "Rc"}));
  // A single object in place of an array gives an empty list, even with an address in it.
  EXPECT_TRUE(unused_receive_addresses(parse(R"({"address":"Ra"})")).empty());

  // At most the first 20 in byte order.
  Json many = Json::array();
  // Counting down puts the names in descending order, so the cap must come after the sort. Cutting
  // the unsorted rows at 20 would keep R24 to R05 and lose R00.
  for (int i = 24; i >= 0; --i) {
    // The zero padding makes byte order agree with number order; unpadded, "R10" would sort before
    // "R2".
    const std::string name = "R" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    many.push_back({{"address", name}, {"label", "qs-receive"}, {"amount", 0}, {"txids", Json::array()}});
  }
  const auto kept = unused_receive_addresses(many);
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front(), "R00");
  EXPECT_EQ(kept.back(), "R19");
}

// The chosen path is trimmed, then refused if nothing is left or it holds a control character. A
// name without an svg ending, in either letter case, gets ".svg" appended. The name-taken refusal
// applies to that appended name: "taken" fails because taken.svg exists, while old.SVG exists too
// but was chosen in full.
TEST(QrSavePath, ExtensionNameTakenAndBadPaths) {
  test::TempDir dir("qs-qr-path");
  const std::string base = dir.path().string();
  // The temporary stream closes at the end of the statement, so the file is on disk before any
  // path is checked.
  std::ofstream(dir / "taken.svg") << "x";
  std::ofstream(dir / "old.SVG") << "x";
  std::filesystem::create_directory(dir / "folder.svg");
  struct Case {
    std::string chosen;
    std::string answer;  // the path, or "error: " and the text
  } cases[] = {
      {base + "/qr", base + "/qr.svg"},
      {"  " + base + "/qr  ", base + "/qr.svg"},
      {base + "/photo.png", base + "/photo.png.svg"},
      {base + "/old.SVG", base + "/old.SVG"},  // an svg name is overwritten
      {base + "/new.svg", base + "/new.svg"},
      {base + "/taken", "error: " + std::string(kNameTakenText)},
      {base + "/folder", "error: " + std::string(kNameTakenText)},  // a folder takes the name too
      {"   ", "error: " + std::string(kPickPlaceAgainText)},
      {"", "error: " + std::string(kPickPlaceAgainText)},
      {base + "/a\tb", "error: " + std::string(kPickPlaceAgainText)},
      {base + "/a\x7f", "error: " + std::string(kPickPlaceAgainText)},
      {base + "/a\xc2\x85z", "error: " + std::string(kPickPlaceAgainText)},  // U+0085
      {base + "/a\xc2\xa0z", base + "/a\xc2\xa0z.svg"},                      // U+00A0 is no control
      {"relative", "relative.svg"},
  };
  for (const auto& c : cases) {
    // Success and failure are folded into one string, so a single column in the table covers both.
    auto r = receive_qr_save_path(c.chosen);
    EXPECT_EQ(r ? *r : "error: " + r.message(), c.answer) << c.chosen;
  }
}

// The text has the fewest digits that read back as the same double, and no exponent at any size:
// 0.00000001 is written out in full and 1e21 becomes a 1 with 21 zeros.
TEST(PaymentRequest, PlainDecimals) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},           {2.5, "2.5"},       {0.1, "0.1"},          {0.00000001, "0.00000001"},
      {25000000.0, "25000000"}, {1e21, "1000000000000000000000"}, {123.456, "123.456"}, {0.3, "0.3"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(plain_decimal(v), text) << v;
}

// 150000000 sats become 1.5, since one coin is 100000000 sats. An amount of zero or less is left
// out, as is a label that is blank after trimming. Whichever parameter comes first takes "?", and
// the label takes "&" only when it follows an amount. Labels are escaped per UTF-8 byte, so one
// Korean syllable gives three escapes and a space gives %20.
TEST(PaymentRequest, Links) {
  const std::string a = "RAddr";
  using L = std::optional<std::string>;
  // The 64-bit parameter is needed for the largest row, 2500000000000000 sats, which doesn't fit
  // in 32 bits.
  auto sats = [](std::int64_t n) { return std::optional<Amount>(Amount::from_sats(n)); };
  struct Case {
    std::optional<Amount> amount;
    L label;
    const char* uri;
  } cases[] = {
      {std::nullopt, std::nullopt, "raven:RAddr"},
      {sats(150000000), L("가게 1"), "raven:RAddr?amount=1.5&label=%EA%B0%80%EA%B2%8C%201"},
      {sats(200000000), std::nullopt, "raven:RAddr?amount=2"},
      {sats(1), std::nullopt, "raven:RAddr?amount=0.00000001"},
      {sats(30000000), std::nullopt, "raven:RAddr?amount=0.3"},
      {sats(2500000000000000), std::nullopt, "raven:RAddr?amount=25000000"},
      {sats(0), L("x"), "raven:RAddr?label=x"},
      {sats(-100000000), L("x"), "raven:RAddr?label=x"},
      {sats(0), std::nullopt, "raven:RAddr"},
      {sats(300000000), L(" \t "), "raven:RAddr?amount=3"},
      {std::nullopt, L(" 커피 "), "raven:RAddr?label=%EC%BB%A4%ED%94%BC"},
      {std::nullopt, L("a-Z.9_~"), "raven:RAddr?label=a-Z.9_~"},
      {std::nullopt, L("a&b=c?d/e"), "raven:RAddr?label=a%26b%3Dc%3Fd%2Fe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(payment_request_uri(a, c.amount, c.label), c.uri) << (c.label ? *c.label : "-");
}

}  // namespace
}  // namespace qs::receiving
