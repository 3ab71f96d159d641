#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "base/base64_reading.h"
#include "base/text.h"
#include "support/base64url.h"

namespace qs {
namespace {
using test::base64url_decode;

TEST(Text, Utf8Validity) {
  struct {
    std::string s;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"가나다", true},
      {"\xf0\x9f\x98\x80", true},       // U+1F600
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {"\xc0\x80", false},              // overlong NUL
      {"\xe0\x80\xaf", false},          // overlong slash
      {"\xed\xa0\x80", false},          // surrogate
      {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\xe2\x82", false},              // cut short
      {"a\x80", false},                 // lone continuation byte
      {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.s), c.valid) << c.s;
  // the same inside runs of ASCII of every length around a word's
  for (const auto& c : cases)
    for (size_t before = 0; before < 18; ++before)
      for (const size_t after : {0, 3, 8, 13}) {
        const std::string s = std::string(before, 'a') + c.s + std::string(after, 'z');
        EXPECT_EQ(utf8_valid(s), c.valid) << before << " " << c.s << " " << after;
      }
}

// Every sequence of up to three bytes, and four-byte ones over every lead
// and second byte, judged as ICU's decoder judges them, alone and after ASCII.
TEST(Text, Utf8ValidityAgreesWithIcu) {
  const auto icu_valid = [](const std::string& s) {
    const auto len = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < len;) {
      UChar32 c;
      U8_NEXT(s.data(), i, len, c);
      if (c < 0) return false;
    }
    return true;
  };
  // After 14 bytes of ASCII the sequence spans two blocks of sixteen.
  const auto agree = [&](const std::string& seq) {
    for (const size_t before : {0, 6, 14}) {
      const std::string s = std::string(before, 'a') + seq;
      if (utf8_valid(s) != icu_valid(s)) return false;
    }
    return true;
  };
  static const unsigned char kTails[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
  size_t disagreements = 0;
  std::string seq;
  for (unsigned a = 0; a < 256; ++a) {
    seq.assign(1, static_cast<char>(a));
    disagreements += !agree(seq);
    for (unsigned b = 0; b < 256; ++b) {
      seq.assign({static_cast<char>(a), static_cast<char>(b)});
      disagreements += !agree(seq);
      if (a < 0xe0) continue;  // a third byte starts a sequence of its own
      for (unsigned c = 0; c < 256; ++c) {
        seq.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        disagreements += !agree(seq);
      }
      if (a < 0xf0) continue;
      for (const unsigned char c : kTails)
        for (const unsigned char d : kTails) {
          seq.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
          disagreements += !agree(seq);
        }
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

TEST(Text, Utf8LengthAndPrefix) {
  const std::string s = "a가\xf0\x9f\x98\x80z";
  EXPECT_EQ(utf8_length(s), 4u);
  EXPECT_EQ(utf8_length(""), 0u);
  EXPECT_EQ(utf8_prefix(s, 0), "");
  EXPECT_EQ(utf8_prefix(s, 2), "a가");
  EXPECT_EQ(utf8_prefix(s, 3), "a가\xf0\x9f\x98\x80");
  EXPECT_EQ(utf8_prefix(s, 10), s);
  // An ill-formed sequence counts as one character and is never split.
  EXPECT_EQ(utf8_length("\xe2\x82z"), 2u);
  EXPECT_EQ(utf8_prefix("\xe2\x82z", 1), "\xe2\x82");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_ws("  \t\n a b \r\n"), "a b");
  // Ideographic space, no-break space, next line, line separator.
  EXPECT_EQ(trim_unicode_ws("\u3000\u00a0\u0085가 나\u2028"), "가 나");
  EXPECT_EQ(trim_unicode_ws(" \u3000 "), "");
  EXPECT_EQ(trim_unicode_ws(""), "");
  // Zero-width space and the byte order mark are not White_Space.
  EXPECT_EQ(trim_unicode_ws("\u200bx\ufeff"), "\u200bx\ufeff");
  EXPECT_EQ(trim_unicode_ws(" \xff "), "\xff");
}

TEST(Text, BlankToTheEyeHoldsNoLetterDigitOrSymbol) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {" \t\n\u3000", true},
      {"\u2060", true},                           // word joiner
      {"\ufeff", true},                           // byte order mark
      {"\u200b\u200c\u200d\u00ad\u2066", true},   // zero widths, soft hyphen, an isolate
      {"\U000E0001", true},                       // a tag character
      {"\u3164\u115f\u1160\uffa0 \u3164", true},  // the Hangul fillers
      {"\ufe0f\u034f", true},                     // a variation selector, the grapheme joiner
      {"\u2060x", false},
      {"\u3164\u3131", false},  // a filler beside a letter
      {"\u0600", true},         // a format character, though it shows
      {"\ufff9\ufffb", true},   // interlinear annotation marks
      {"\U00013430", true},     // an Egyptian format control
      {"\u2800\u2800", true},   // the blank braille pattern
      {"\u0301\u0301", true},   // combining marks alone
      {"?! ...", true},         // punctuation alone
      {"\u2801", false},        // a braille pattern with a dot
      {"a\u0301", false},
      {"7", false},
      {"\u20ac", false},  // a symbol
      {"\xff", false},    // ill-formed
  };
  for (const auto& [text, blank] : cases) EXPECT_EQ(blank_to_the_eye(text), blank) << text;
}

TEST(Text, FullCaseMapping) {
  EXPECT_EQ(to_upper_unicode("straße"), "STRASSE");
  EXPECT_EQ(to_lower_unicode("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(to_lower_unicode("İ"), "i\u0307");     // root locale, not Turkish
  EXPECT_EQ(to_upper_unicode("ﬁ"), "FI");
  EXPECT_EQ(to_lower_unicode("ÀÉ Abc 가"), "àé abc 가");
  EXPECT_EQ(to_upper_unicode(""), "");
}

TEST(Text, AsciiHelpers) {
  EXPECT_EQ(to_lower_ascii("ABC xyz ÀÉ"), "abc xyz ÀÉ");
  EXPECT_TRUE(iequals_ascii("Content-Type", "content-TYPE"));
  EXPECT_FALSE(iequals_ascii("abc", "abd"));
  EXPECT_FALSE(iequals_ascii("abc", "abcd"));
  EXPECT_FALSE(iequals_ascii("À", "à"));
}

TEST(Text, Hex) {
  EXPECT_EQ(hex_encode(std::string("\x00\x01\xab\xff", 4)), "0001abff");
  EXPECT_EQ(hex_encode(std::vector<uint8_t>{0xde, 0xad}), "dead");
  EXPECT_EQ(hex_encode(std::string()), "");
  EXPECT_EQ(hex_decode("0001abFF"), (std::vector<uint8_t>{0x00, 0x01, 0xab, 0xff}));
  EXPECT_EQ(hex_decode(""), std::vector<uint8_t>{});
  for (const char* bad : {"0", "abc", "zz", "0x00", "00 ", " 00", "0g"}) EXPECT_FALSE(hex_decode(bad)) << bad;
}

TEST(Text, Base64Vectors) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), std::string(plain));
  }
  const std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(base64_encode(bytes), "+/+/");
  EXPECT_EQ(base64url_encode(bytes), "-_-_");
  EXPECT_EQ(base64url_encode("f"), "Zg");
  EXPECT_EQ(base64url_decode("-_-_"), bytes);
  EXPECT_EQ(base64url_decode("Zm8"), std::string("fo"));
}

TEST(Text, Base64RefusesNonCanonicalText) {
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z", "Zm9v!", "Zm 9v", "-_-_", "Zg==Zg==", "=Zg="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
  for (const char* bad : {"Zg==", "+/+/", "Zh", "Z"}) EXPECT_FALSE(base64url_decode(bad)) << bad;
}

// The codec underneath reads every byte from 0x80 up as "/" or "_"; each of
// these decoded before the alphabet was checked.
TEST(Text, Base64RefusesBytesOutsideTheAlphabet) {
  const std::string standard_bad[] = {
      "\xd0Q", "\xd0Q==", "Zm9\xff", "Zm9\x80", "\x80\x80\x80\x80", "Zm9_", "Zm-v", std::string("Zm9\0", 4),
  };
  for (const auto& bad : standard_bad) EXPECT_FALSE(base64_decode(bad)) << hex_encode(bad);
  const std::string url_bad[] = {
      "\xd0Q", "Zm9\xff", "Zm9\x80", "\x80\x80\x80\x80", "Zm9/", "Zm+v", "Zm8=", std::string("Zm9\0", 4),
  };
  for (const auto& bad : url_bad) EXPECT_FALSE(base64url_decode(bad)) << hex_encode(bad);

  // Every character of both alphabets still decodes.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const auto standard = base64_decode(letters + "+/");
  ASSERT_TRUE(standard);
  EXPECT_EQ(base64_encode(*standard), letters + "+/");
  const auto url = base64url_decode(letters + "-_");
  ASSERT_TRUE(url);
  EXPECT_EQ(base64url_encode(*url), letters + "-_");
}

// The window's pictures and files: padding may be missing, leftover bits
// are dropped, but the alphabet stays strict.
TEST(Text, LenientBase64Reading) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"YWJj", "abc"}, {"YWJj==", "abc"}, {"YWI", "ab"}, {"YWI=", "ab"}, {"YWJjZ", "abc"},
      {"", ""},        {"====", ""},      {"YW Jj", std::nullopt}, {"YW=Jj", std::nullopt},
      {"YW-_", std::nullopt}, {"YWJj\n", std::nullopt}, {"+/+/", std::string("\xfb\xff\xbf", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(base64_decode(c.text, Base64Reading::lenient), c.bytes) << c.text;
  // The canonical reading stays as it was.
  EXPECT_EQ(base64_decode("YWI"), std::nullopt);
  EXPECT_EQ(base64_decode("YWJjZ"), std::nullopt);
}

TEST(Text, PercentEncoding) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a b/?&=+%"), "a%20b%2F%3F%26%3D%2B%25");
  EXPECT_EQ(percent_encode("가"), "%EA%B0%80");
  EXPECT_EQ(percent_encode(std::string("\0\xff", 2)), "%00%FF");
  EXPECT_EQ(percent_decode("a%20b%2f%EA%B0%80+"), std::string("a b/가+"));
  EXPECT_EQ(percent_decode(""), std::string());
  for (const char* bad : {"%", "%2", "a%zz", "%g0", "100%"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}

TEST(Text, FixedHexFieldsAreExactLowerCase) {
  const std::string h64 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  auto a = parse_hex32(h64, "bad");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ((*a)[0], 0x00);
  EXPECT_EQ((*a)[31], 0x1f);
  auto b = parse_hex24(h64.substr(0, 48), "bad_store");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ((*b)[23], 0x17);
  std::string upper = h64;
  upper[21] = 'A';
  for (const std::string& refused : {upper, h64.substr(2), h64 + "00", std::string(), "0x" + h64.substr(2)}) {
    auto r = parse_hex32(refused, "bad_store");
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.message(), "bad_store");
  }
  EXPECT_FALSE(parse_hex24(h64, "bad").ok());
}

}  // namespace
}  // namespace qs
