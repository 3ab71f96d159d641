// Text helpers: UTF-8 walking and case mapping through ICU, codecs through
// libsodium (constant time, strict about padding and stray bits).
#include "base/text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/plain_decimal.h"

#include <sodium.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/base64_reading.h"

namespace qs {
namespace {

// Next code point at i (advancing i); negative for an ill-formed sequence,
// which counts as one character.
inline UChar32 next_code_point(std::string_view s, int64_t& i) {
  // U8_NEXT reads the byte at i before it compares i with the length, so a caller must hold i <
  // size. The loops below all test that first.
  const auto len = static_cast<int64_t>(s.size());
  UChar32 c;
  U8_NEXT(s.data(), i, len, c);
  return c;
}

// An ill-formed sequence comes as a negative value and is not white space, so trimming stops at
// broken bytes instead of eating them.
inline bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Bytes of a multi-byte UTF-8 character lie outside A..Z and pass unchanged.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Takes either case and gives -1 for anything else, which percent_decode tests by sign.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                             UErrorCode&);

std::string map_case(std::string_view s, CaseMapping map) {
  std::string out;
  // The size is only a first guess, since mapping can change the length: U+0390 is two bytes and
  // upper-cases to three code points of two bytes each. The sink appends, so the text grows as
  // needed.
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode err = U_ZERO_ERROR;
  // The empty locale name is the root locale, so the result does not follow the process's default
  // language. The null argument asks for no record of edits.
  map("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, err);
  // A failed mapping gives the input back unchanged, and the caller gets no sign of it.
  if (U_FAILURE(err)) return std::string(s);
  return out;
}

std::string base64_encode_variant(std::string_view bytes, int variant) {
  if (bytes.empty()) return {};
  // The length macro counts the terminating NUL that libsodium writes: one byte with padding takes
  // 4 characters + 1 = 5, cut back to 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// libsodium (1.0.18) reads any byte from 0x80 up as the alphabet's last
// character, so the alphabet is checked here first.
bool in_base64_alphabet(std::string_view text, int variant) {
  // "=" passes only for the padded alphabet. Where it may stand is left to libsodium's own check.
  const bool url = variant == sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  for (char ch : text) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                    (url ? (ch == '-' || ch == '_') : (ch == '+' || ch == '/' || ch == '='));
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> base64_decode_variant(std::string_view text, int variant) {
  if (!in_base64_alphabet(text, variant)) return std::nullopt;
  // Room for three bytes per four characters, plus three for a remainder: "TQ==" gets 6 bytes, of
  // which one is filled, and the resize to len drops the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, variant) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

namespace {

// Well-formed UTF-8 as the Unicode standard's table lists it (no overlongs,
// surrogates or code points past U+10FFFF) as a machine of nine states. A
// state is its bit offset in a row, and each byte's row holds the next state
// at every state's offset: one load and one shift a byte, with no branch
// that depends on the text (texts in Korean are mostly three-byte
// sequences, between spaces).
namespace utf8_state {
// States are multiples of six because each takes a six-bit field in a row: nine fields use 54 of
// the 64 bits, and the largest offset, 48, still fits in six bits.
constexpr unsigned kAccept = 0;      // between characters
constexpr unsigned kReject = 6;      // for good
constexpr unsigned kOneMore = 12;    // one continuation byte to come
constexpr unsigned kTwoMore = 18;    // two
constexpr unsigned kAfterE0 = 24;    // then A0..BF, then one more
constexpr unsigned kAfterED = 30;    // then 80..9F (no surrogates), then one more
constexpr unsigned kAfterF0 = 36;    // then 90..BF, then two more
constexpr unsigned kThreeMore = 42;  // after F1..F3: three more
constexpr unsigned kAfterF4 = 48;    // then 80..8F (up to U+10FFFF), then two more
}  // namespace utf8_state

// The rules as plain branches, run only at compile time to fill the rows. The default case keeps
// kReject in kReject, which lets utf8_valid look for a failure once per block instead of at each
// byte.
constexpr unsigned utf8_next(unsigned state, unsigned b) {
  using namespace utf8_state;
  const bool tail = b >= 0x80 && b <= 0xBF;
  switch (state) {
    case kAccept:
      if (b < 0x80) return kAccept;
      // C0 and C1 could only begin overlong forms, so they match no case and end in kReject, as do
      // lone continuation bytes and F5 and up.
      if (b >= 0xC2 && b <= 0xDF) return kOneMore;
      if (b == 0xE0) return kAfterE0;
      if (b == 0xED) return kAfterED;
      // E0 and ED must be tested before this range, which contains ED: their second byte has
      // narrower limits.
      if (b >= 0xE1 && b <= 0xEF) return kTwoMore;
      if (b == 0xF0) return kAfterF0;
      if (b >= 0xF1 && b <= 0xF3) return kThreeMore;
      if (b == 0xF4) return kAfterF4;
      return kReject;
    case kOneMore: return tail ? kAccept : kReject;
    case kTwoMore: return tail ? kOneMore : kReject;
    // E0 followed by 80..9F would encode a value below U+0800, which has a shorter form.
    case kAfterE0: return b >= 0xA0 && b <= 0xBF ? kOneMore : kReject;
    case kAfterED: return b >= 0x80 && b <= 0x9F ? kOneMore : kReject;
    case kAfterF0: return b >= 0x90 && b <= 0xBF ? kTwoMore : kReject;
    case kThreeMore: return tail ? kTwoMore : kReject;
    // F4 90 would already start U+110000.
    case kAfterF4: return b >= 0x80 && b <= 0x8F ? kTwoMore : kReject;
    default: return kReject;
  }
}

struct Utf8Rows {
  uint64_t row[256];
};

constexpr Utf8Rows make_utf8_rows() {
  Utf8Rows t{};
  // For b = 0xC3 the field at offset 0 (kAccept) holds 12 (kOneMore), and the other eight hold 6
  // (kReject), as C3 is no continuation byte.
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned state = 0; state <= utf8_state::kAfterF4; state += 6)
      t.row[b] |= static_cast<uint64_t>(utf8_next(state, b)) << state;
  return t;
}

constexpr Utf8Rows kUtf8Rows = make_utf8_rows();

}  // namespace

bool utf8_valid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  // Only the low six bits are the state. A shifted row leaves its other fields above them, so each
  // use masks with 63.
  uint64_t state = utf8_state::kAccept;
  // Sixteen bytes at a time: skipped whole when they are ASCII between
  // characters (ledger and record files are mostly ASCII).
  while (end - p >= 16) {
    uint64_t w[2];
    // memcpy reads the words at any alignment, which a cast pointer could not do.
    std::memcpy(w, p, 16);
    // An ASCII block must still be walked when a character is open, or a sequence cut short before
    // it would go unnoticed.
    if ((state & 63) != utf8_state::kAccept || ((w[0] | w[1]) & 0x8080808080808080ULL) != 0) {
      // The current state picks the field in the byte's row. C3 A9 goes 0, 12, 0: accepted.
      for (int i = 0; i < 16; ++i) state = kUtf8Rows.row[p[i]] >> (state & 63);
      if ((state & 63) == utf8_state::kReject) return false;
    }
    p += 16;
  }
  // The last 0 to 15 bytes. A rejection here shows in the final test, since kReject cannot be
  // left.
  for (; p < end; ++p) state = kUtf8Rows.row[*p] >> (state & 63);
  // Text that ends inside a character stops in one of the waiting states and is invalid; empty
  // text is valid.
  return (state & 63) == utf8_state::kAccept;
}

size_t utf8_length(std::string_view s) {
  int64_t i = 0;
  const auto len = static_cast<int64_t>(s.size());
  size_t n = 0;
  while (i < len) {
    next_code_point(s, i);
    ++n;
  }
  return n;
}

// With n past the end the whole text comes back. The result is a view into s and lives no longer
// than its bytes.
std::string_view utf8_prefix(std::string_view s, size_t n) {
  int64_t i = 0;
  const auto len = static_cast<int64_t>(s.size());
  for (size_t k = 0; k < n && i < len; ++k) next_code_point(s, i);
  return s.substr(0, static_cast<size_t>(i));
}

std::string_view trim_unicode_ws(std::string_view s) {
  const auto len = static_cast<int64_t>(s.size());
  int64_t begin = 0;
  while (begin < len) {
    // A look ahead: begin moves only once the character proves to be white space.
    int64_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  // Walks forward and moves end behind each character that is not white space, so inner spaces are
  // kept once a later character follows. For " a b " begin is 1 and end goes 2, then 4, giving "a
  // b". Text of white space alone leaves end at begin, an empty view.
  int64_t end = begin;
  for (int64_t i = begin; i < len;) {
    if (!is_white_space(next_code_point(s, i))) end = i;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

bool blank_to_the_eye(std::string_view s) {
  const auto len = static_cast<int64_t>(s.size());
  for (int64_t i = 0; i < len;) {
    const UChar32 c = next_code_point(s, i);
    // Broken bytes count as something shown, so such text is not blank.
    if (c < 0) return false;
    // These must be passed over before the class test: U+2800 is classed as a symbol and the
    // Hangul fillers as letters, so either would count as showing.
    if (c == 0x2800 || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    // A letter, a digit or a symbol; marks, separators, format characters
    // and punctuation alone show no words.
    const uint32_t mask = U_MASK(u_charType(c));
    if (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_S_MASK)) return false;
  }
  return true;
}

std::string to_lower_unicode(std::string_view s) {
  return map_case(s, &icu::CaseMap::utf8ToLower);
}

std::string to_upper_unicode(std::string_view s) {
  return map_case(s, &icu::CaseMap::utf8ToUpper);
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, so unequal sizes settle it, and the loop can index both
  // texts with one i.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string hex_encode(std::string_view bytes) {
  // sodium_bin2hex needs room for a terminating NUL after the digits; pop_back removes it.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

std::string hex_encode(const std::vector<uint8_t>& bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

template <size_t N>
Result<std::array<uint8_t, N>> parse_hex_field(std::string_view text, std::string_view error) {
  // Lower case only, unlike hex_digit, so each value has a single accepted spelling.
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::array<uint8_t, N> out{};
  // Checked before the loop, which reads up to index 2 * N - 1.
  if (text.size() != 2 * N) return fail(ErrorKind::BadInput, std::string(error));
  for (size_t i = 0; i < N; ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail(ErrorKind::BadInput, std::string(error));
    // "a7" gives 10 << 4 | 7 = 167.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

Result<std::array<uint8_t, 32>> parse_hex32(std::string_view text, std::string_view error) {
  return parse_hex_field<32>(text, error);
}
Result<std::array<uint8_t, 24>> parse_hex24(std::string_view text, std::string_view error) {
  return parse_hex_field<24>(text, error);
}

std::optional<std::vector<uint8_t>> hex_decode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  if (hex.empty()) return std::vector<uint8_t>{};
  std::vector<uint8_t> out(hex.size() / 2);
  size_t len = 0;
  // With no end pointer given, libsodium fails on a character that is no hex digit. The length
  // test also makes sure each output byte was written.
  if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0 ||
      len != out.size())
    return std::nullopt;
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode_variant(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string base64url_encode(std::string_view bytes) {
  return base64_encode_variant(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> base64_decode(std::string_view text) {
  return base64_decode_variant(text, sodium_base64_VARIANT_ORIGINAL);
}

// The other reading takes text with or without its "=" and ignores leftover bits, but still
// refuses characters outside the standard alphabet, white space included.
std::optional<std::string> base64_decode(std::string_view text, Base64Reading reading) {
  if (reading == Base64Reading::canonical) return base64_decode(text);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else return std::nullopt;
    // Old bits run off the top of the 32-bit word harmlessly, as at most 12 are still wanted.
    // "TWE" is 19, 22, 4: after W, 1238 >> 4 = 77 ("M") with 4 bits held; after E, 10 bits are
    // held and the next byte is 97 ("a"), leaving 2.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // Bits still held are dropped unread, so "TR" and "TQ" both give "M".
  return out;
}

std::string plain_decimal(double value) {
  // Fixed notation without a precision gives the shortest round-trip digits.
  char buf[400];
  // The buffer fits every finite double: the largest has 309 digits before the point, and the
  // smallest needs about 324 places after it. So the error code is not looked at.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Unsigned, so that c >> 4 stays within 0..15; a negative char would index before kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // Works byte by byte: U+00E9 is C3 A9 in UTF-8 and becomes "%C3%A9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // "+" is copied as it stands, not read as a space.
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // The "%" and two digits must fit in what is left: "%4" at the end fails the whole text.
    if (s.size() - i < 3) return std::nullopt;
    const int hi = hex_digit(s[i + 1]);
    const int lo = hex_digit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The result may be any bytes, NUL included; nothing here checks that they form UTF-8.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

namespace {

std::string escape_html(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input: the "&" of an entity just written is never looked at again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (quotes) {
          out += "&quot;";
          break;
        }
        // Without quotes the character falls through and is copied like any other.
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string html_escape_text(std::string_view text) { return escape_html(text, false); }

std::string html_escape_attr(std::string_view text) { return escape_html(text, true); }

}  // namespace qs
