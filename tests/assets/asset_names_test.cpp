// Asset name rules: kind, burn and each problem in its order; the trimmed
// name form of the unknown-outcome record.
#include <gtest/gtest.h>

#include "assets/asset_names.h"
#include "base/json.h"
#include "support/answer_json.h"

namespace qs::assets {
namespace {

// The expected texts are spelt out here and not taken from the code under test, so a changed
// wording fails the test. Length is counted without the kind's mark: "#AB#C" is reported as too
// short as well.
constexpr const char* kShort = "루트 이름은 3글자 이상이어야 합니다";
constexpr const char* kChars = "루트 이름에는 영문 대문자·숫자·점·밑줄만 쓸 수 있습니다";
constexpr const char* kQual = "자격 증명은 「#이름」 하나입니다 — / 나 # 를 더 붙일 수 없습니다";
constexpr const char* kRestr = "제한 자산은 「$이름」 하나입니다 — / 나 # 를 더 붙일 수 없습니다";
// Covers an empty part anywhere after the root: "ABC/" and "SHOP//A" both get it.
constexpr const char* kSubEmpty = "/ 뒤에 하위 이름이 필요합니다";
constexpr const char* kSubChars = "하위 이름에는 영문 대문자·숫자·점·밑줄만 쓸 수 있습니다";
constexpr const char* kTag = "# 뒤에 고유 태그가 필요합니다";
// Counts the whole name with its slashes: 20 + 1 + 9 = 30 passes, 20 + 1 + 10 = 31 does not.
constexpr const char* kLong = "이름은 30자를 넘을 수 없습니다 (주인 표시 `!` 자리를 한 칸 비웁니다)";
constexpr const char* kTagChars = "고유 태그에는 영문자·숫자와 - @ $ % & * ( ) [ ] { } _ . ? : 만 쓸 수 있습니다";
constexpr const char* kPunct = "점(.)과 밑줄(_)은 이름 조각의 처음이나 끝에 올 수 없고, 둘을 잇달아 쓸 수도 없습니다";
constexpr const char* kReserved = "RVN·RAVEN·RAVENCOIN 은 레이븐코인이 쓰는 이름이라 쓸 수 없습니다";
// Here the marks count too: 28 letters and "#TAG" make 32 and pass, 29 letters make 33 and fail.
constexpr const char* kLongMarked = "이 종류의 이름은 표시(#·$)와 태그를 합쳐 32자를 넘을 수 없습니다";

// The problems are compared as a list, so both the set and the order count. Root problems come
// before those of later parts: "ab/" gives too short, wrong characters, then the missing sub-name.
// The kind is answered for invalid names as well, taken from the marks in them: "ABC#" is already
// "unique", and "ABC/d#TAG" is too, in spite of its slash.
TEST(ValidateAssetName, KindBurnAndProblemsInOrder) {
  struct Case {
    std::string name;
    std::string kind;
    std::vector<std::string> problems;
  } cases[] = {
      {"", "root", {kShort}},
      {"AB", "root", {kShort}},
      {"A", "root", {kShort}},
      {"ab1", "root", {kChars}},
      {"a", "root", {kShort, kChars}},
      {"ABC", "root", {}},
      {std::string(30, 'A'), "root", {}},
      {std::string(31, 'A'), "root", {kLong}},
      {"ABC!", "root", {kChars}},
      {"ABC/", "sub", {kSubEmpty}},
      {"ABC/x", "sub", {kSubChars}},
      {"ABC/DEF/ghi", "sub", {kSubChars}},
      {"ABC/DEF/GHI", "sub", {}},
      {"ABC/DEF!", "sub", {kSubChars}},
      {"ABC#", "unique", {kTag}},
      {"ABC#x y", "unique", {kTagChars}},
      {"ABC#a-Z@$%&*()[]{}_.?:9", "unique", {}},
      {"ABC/DEF#TAG", "unique", {}},
      {"ABC/d#TAG", "unique", {kSubChars}},
      {"#ABC", "qualifier", {}},
      {"#ABC/#DEF", "qualifier", {kQual}},
      {"#ABC#D", "qualifier", {kQual}},
      {"#AB#C", "qualifier", {kShort, kQual}},
      {"#", "qualifier", {kShort}},
      {"$ABC", "restricted", {}},
      {"$ABC#1", "restricted", {kRestr}},
      {"$#ABC", "restricted", {kRestr}},
      {"#$A", "qualifier", {kShort}},
      {"ab/", "sub", {kShort, kChars, kSubEmpty}},
      // What the chain refuses beyond the characters: its own names, and
      // "." or "_" at a part's ends or side by side.
      {"RVN", "root", {kReserved}},
      {"RAVENCOIN/SHOP", "sub", {kReserved}},
      {"#RAVEN", "qualifier", {kReserved}},
      {"MY..SHOP", "root", {kPunct}},
      {"MY._SHOP", "root", {kPunct}},
      {".SHOP", "root", {kPunct}},
      {"SHOP_", "root", {kPunct}},
      {"MY.SHOP_1", "root", {}},
      {"SHOP/_X", "sub", {kPunct}},
      {"SHOP/A/B.", "sub", {kPunct}},
      {"SHOP//A", "sub", {kSubEmpty}},
      {"SHOP.#TAG", "unique", {kPunct}},
      {"#A..B", "qualifier", {kPunct}},
      {"$AB_", "restricted", {kPunct}},
      // Lengths per kind: a root or sub-asset keeps room for its owner
      // mark; a unique, qualifier or restricted name has none.
      {std::string(20, 'A') + "/" + std::string(9, 'B'), "sub", {}},
      {std::string(20, 'A') + "/" + std::string(10, 'B'), "sub", {kLong}},
      {std::string(28, 'A') + "#TAG", "unique", {}},
      {std::string(29, 'A') + "#TAG", "unique", {kLongMarked}},
      {"#" + std::string(31, 'A'), "qualifier", {}},
      {"$" + std::string(32, 'A'), "restricted", {kLongMarked}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json v = qs::test::answer_json(validate_asset_name(c.name));
    // Stops this test early if a member is missing or added, before the members are read by key.
    ASSERT_EQ(v.size(), 4u);
    // "valid" has to be written first; an object sorted by key would begin with "burn".
    EXPECT_EQ(v.begin().key(), "valid");
    EXPECT_EQ(v["kind"], c.kind);
    EXPECT_EQ(v["problems"], Json(c.problems));
    // A name is valid exactly when its list of problems is empty; the two members may not
    // disagree.
    EXPECT_EQ(v["valid"], c.problems.empty());
  }
}

// Compares written text because 500 and 500.0 are equal as numbers, and only the text shows the
// ".0". One valid name per kind also fixes the five burns.
TEST(ValidateAssetName, BurnIsWrittenAsAFloat) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"ABC", R"({"valid":true,"problems":[],"kind":"root","burn":500.0})"},
      {"ABC/D", R"({"valid":true,"problems":[],"kind":"sub","burn":100.0})"},
      {"ABC#1", R"({"valid":true,"problems":[],"kind":"unique","burn":5.0})"},
      {"#ABC", R"({"valid":true,"problems":[],"kind":"qualifier","burn":1000.0})"},
      {"$ABC", R"({"valid":true,"problems":[],"kind":"restricted","burn":1500.0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_write(qs::test::answer_json(validate_asset_name(c.name))), c.text);
}

// Space at the ends is dropped, including a tab, U+3000 and U+00A0, but the same kind of character
// inside the name refuses it. This is looser than the issuing rules above: a Korean name passes,
// and the limit is 64 characters after trimming.
TEST(NormalizeAssetName, TrimsAndRefuses) {
  // Marks a case that must fail; no case expects this word as a name.
  const std::string refused = "error";
  struct Case {
    // A std::string and not a C string, so that the case with a zero byte inside keeps all its
    // four bytes.
    std::string text;
    std::string out;
  } cases[] = {
      {"  GEM \t", "GEM"},
      {"\u3000GEM\u00a0", "GEM"},
      {"보석", "보석"},
      {std::string(64, 'A'), std::string(64, 'A')},
      {std::string(32, 'A') + std::string(32, 'A'), std::string(64, 'A')},
      {std::string(65, 'A'), refused},
      // 64 characters of three bytes each still pass: characters, not bytes.
      {[] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "가";
         return s;
       }(),
       "64x가"},
      {"", refused},
      {"   ", refused},
      {"GE M", refused},
      {"GE\u00a0M", refused},
      {"GE\x7fM", refused},
      {"GE\u0085M", refused},
      {"GE\u2028M", refused},
      {std::string("GE\0M", 4), refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = normalize_asset_name(c.text);
    if (c.out == refused) {
      ASSERT_FALSE(r);
      // Empty, too long, inner space and control characters all give this one text, so callers
      // can't tell the reasons apart.
      EXPECT_EQ(r.message(), kAssetNameCheckText);
    } else if (c.out == "64x가") {
      // The marker "64x가" means that the name must come back unchanged, so the result is compared
      // with the input itself.
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(*r, c.text);
    } else {
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(*r, c.out);
    }
  }
}

}  // namespace
}  // namespace qs::assets
