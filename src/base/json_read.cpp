// The one JSON reader: RFC 8259 text to the shared value, with the
// program's own failure texts and positions.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json.h"
#include "base/json_cursor.h"
#include "base/reader_reach.h"
#include "base/text.h"

namespace qs {
namespace {

constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kOutOfRange = "number out of range";
constexpr const char* kInvalidUnicode = "invalid unicode code point";
constexpr const char* kControlChar = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr const char* kRecursion = "recursion limit exceeded";

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Multiplying kOnes by a byte repeats it in all eight lanes of a word; kHigh keeps the top bit of
// each lane.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// Bytes that end a plain run inside a string: quote, backslash, control.
inline uint64_t string_stops(uint64_t w) {
  // A byte below 0x20 borrows and sets its top bit: 0x1F - 0x20 gives 0xFF. The borrow can wrongly
  // mark a lane above a real stop, but the lowest mark is exact, and that is the one scan_plain
  // takes.
  const uint64_t ctrl = (w - kOnes * 0x20) & ~w;
  const uint64_t q = w ^ (kOnes * '"');
  const uint64_t quote = (q - kOnes) & ~q;
  const uint64_t b = w ^ (kOnes * '\\');
  const uint64_t backslash = (b - kOnes) & ~b;
  return (ctrl | quote | backslash) & kHigh;
}

// Advances p to the next quote, backslash or control byte (or end);
// notes in `high` the first byte beyond ASCII passed, unless it holds one.
inline const char* scan_plain(const char* p, const char* end, const char*& high) {
  // bits: one per byte from `at` on, every `stride` bits.
  const auto note = [&high](const char* at, uint64_t bits, int stride) {
    // Only the first such byte is kept, so a caller that wants a later run noted must reset `high`
    // to null. With a stride of 8, a mark at bit 23 is lane 2.
    if (bits != 0 && high == nullptr) high = at + __builtin_ctzll(bits) / stride;
  };
#if defined(__SSE2__)
  // Sixteen bytes at a time where the machine has them (every x86-64).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  // The load takes sixteen bytes, so the loop ends while fewer are left; the loops below take the
  // rest.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // SSE2 has no unsigned "less than" for bytes; min(v, 0x1F) equals v exactly when v is at most
    // 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    // The mask gathers top bits, so taken from the raw bytes it marks those of 0x80 and above.
    const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stops == 0) {
      note(p, highs, 1);
      p += 16;
      continue;
    }
    const int lane = __builtin_ctz(stops);
    // Only bytes before the stop belong to the run: a stop in lane 3 leaves the mask 0b111.
    note(p, highs & ((1u << lane) - 1), 1);
    return p + lane;
  }
#endif
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t stops = string_stops(w);
    if (stops == 0) {
      note(p, w & kHigh, 8);
      p += 8;
      continue;
    }
    const int lane = __builtin_ctzll(stops) / 8;
    if (lane > 0) note(p, w & kHigh & ((1ULL << (lane * 8)) - 1), 8);
    return p + lane;
  }
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    if (c >= 0x80 && high == nullptr) high = p;
    ++p;
  }
  return p;
}

// Up to eight decimal digits read as one word (the input's byte order being
// the machine's, little-endian): how many digits open the eight bytes at p,
// and their value. None when fewer than eight bytes are left; the byte loops
// take those.
inline unsigned leading_digits_at(const char* p, const char* end, uint64_t& value) {
  if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return 0;
  // A count of 0 from the returns below then leaves the caller's sig * kPow10[0] + value as it
  // was.
  value = 0;
  if (end - p < 8) return 0;
  uint64_t w;
  std::memcpy(&w, p, 8);
  const uint64_t x = w ^ 0x3030303030303030ULL;  // a digit's byte becomes its value
  // The high bit of each byte that is not below 10, with no carry between bytes.
  const uint64_t stops = (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
  const unsigned n = stops == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(stops)) / 8;
  // The shift below would be by 64 bits for a count of 0, which the language leaves undefined.
  if (n == 0) return 0;
  // The digits moved to the top, zeros before them, then combined in pairs,
  // fours and eights.
  uint64_t d = x << (8 * (8 - n));
  // Each even byte now holds a pair: digits 1 and 2 give 1 * 10 + 2 = 12. For 12345678 the pairs
  // are 12, 34, 56 and 78, and the next step adds 12 * 1000000 + 56 * 100 to 34 * 10000 + 78 in
  // the upper half of the word.
  d = d * 10 + (d >> 8);
  value = (((d & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
           (((d >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
          32;
  return n;
}

// Indexed by a digit count of 0 to 8 and by a scale of 0 to 9; a larger index would read past the
// table.
constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Below this, eight more digits keep sig (and every step on the way) within
// what the digit-by-digit loops accept without a check of their own.
constexpr uint64_t kRoomForEight = 10000000000ULL;

// The digit loops work on copies: a store through the cursor's own members
// would have to be redone after every byte read.

// The integer part's digits after the first: added to sig while they fit
// exactly; too_long once one did not.
inline const char* integer_digits(const char* p, const char* end, uint64_t& sig_out, bool& too_long_out) {
  uint64_t sig = sig_out;
  bool too_long = too_long_out;
  // The largest sig let in is 9999999999, which eight more digits bring to at most
  // 999999999999999999, well within 64 bits. A count below 8 means a non-digit or the end is near,
  // and the byte loop finishes.
  for (uint64_t v; sig < kRoomForEight;) {
    const unsigned n = leading_digits_at(p, end, v);
    sig = sig * kPow10[n] + v;
    p += n;
    if (n < 8) break;
  }
  // Up to this value any next digit fits; only above it does the digit itself have to be looked
  // at.
  constexpr uint64_t kFits = (std::numeric_limits<uint64_t>::max() - 9) / 10;
  while (p < end && is_digit(*p)) {
    const uint64_t d = static_cast<uint64_t>(*p - '0');
    if (sig <= kFits) {
      sig = sig * 10 + d;
    } else if (!too_long) {
      // The exact edge: after 1844674407370955161 a 5 still fits and gives the largest 64-bit
      // value, while a 6 sets too_long. From then on sig stands still and the digits are only
      // passed over.
      if (sig > (std::numeric_limits<uint64_t>::max() - d) / 10)
        too_long = true;
      else
        sig = sig * 10 + d;
    }
    ++p;
  }
  sig_out = sig;
  too_long_out = too_long;
  return p;
}

// The fraction's digits: added to sig while they surely fit, each moving
// the scale down one; digits past that only send the number the long way.
inline const char* fraction_digits(const char* p, const char* end, uint64_t& sig_out, bool& too_long_out,
                                   int32_t& scale_out) {
  uint64_t sig = sig_out;
  bool too_long = too_long_out;
  int32_t scale = scale_out;
  constexpr uint64_t kFits = (std::numeric_limits<uint64_t>::max() - 9) / 10;
  // For 3.25 this starts with sig 3 and ends with sig 325 and scale -2. Once the integer part was
  // too long, sig no longer holds the number and is not added to.
  for (uint64_t v; !too_long && sig < kRoomForEight;) {
    const unsigned n = leading_digits_at(p, end, v);
    sig = sig * kPow10[n] + v;
    scale -= static_cast<int32_t>(n);
    p += n;
    if (n < 8) break;
  }
  while (p < end && is_digit(*p)) {
    if (sig <= kFits) {
      sig = sig * 10 + static_cast<uint64_t>(*p - '0');
      --scale;
    } else {
      // The scale stops with sig here; the caller then reads the number again from its text, so
      // neither is used for the value.
      too_long = true;
    }
    ++p;
  }
  sig_out = sig;
  too_long_out = too_long;
  scale_out = scale;
  return p;
}

// What each one-letter escape stands for, by the letter after the
// backslash; none for every other byte.
constexpr auto kOneLetterEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  // The branch sets the byte count, and each following byte carries six bits: U+AC00 becomes EA B0
  // 80. Surrogates must not come in here; read_escape joins or refuses them first.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether a decimal number that did not fit a double was too large (rather
// than too small): compares the decimal exponent of its first non-zero digit.
bool decimal_too_large(const char* p, const char* end) {
  // Expects text whose number grammar was already checked; nothing is reported about a malformed
  // one.
  if (p < end && *p == '-') ++p;
  int64_t magnitude = 0;
  bool found = false;
  int64_t int_digits = 0;
  while (p < end && is_digit(*p)) {
    if (found || *p != '0') {
      found = true;
      ++int_digits;
    }
    ++p;
  }
  // The exponent of the leading digit: 123 has three integer digits and gives 2.
  if (found) magnitude = int_digits - 1;
  if (p < end && *p == '.') {
    ++p;
    int64_t zeros = 0;
    while (p < end && is_digit(*p)) {
      if (!found) {
        if (*p == '0') {
          ++zeros;
        } else {
          found = true;
          // Zeros after the point push the first digit down: 0.001 has two of them and gives -3.
          magnitude = -(zeros + 1);
        }
      }
      ++p;
    }
  }
  int64_t exp = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    while (p < end && is_digit(*p)) {
      // Digits past this size are dropped, which keeps exp from overflowing and cannot change its
      // sign.
      if (exp < 100000000) exp = exp * 10 + (*p - '0');
      ++p;
    }
    if (negative) exp = -exp;
  }
  // 1e400 gives 0 + 400, too large; 0.001e-400 gives -3 - 400, too small. The caller asks only
  // after a range failure, so numbers near 1 do not come here.
  return magnitude + exp > 0;
}

}  // namespace

std::string describe_float(double d) {
  std::string text;
  // JSON has no spelling for NaN or the infinities, so they are named here and only finite values
  // go through the writer.
  if (std::isnan(d)) {
    text = "NaN";
  } else if (std::isinf(d)) {
    text = d > 0 ? "inf" : "-inf";
  } else {
    text = json_write(Json(d));
  }
  return "floating point `" + text + "`";
}

std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::unsigned_int:
      return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::signed_int:
      return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::floating:
      break;
  }
  return describe_float(n.f);
}

// Going through the writer puts the quotes on and escapes what is inside, so the text stays
// readable within a failure message.
std::string describe_string(std::string_view s) { return "string " + json_write(Json(std::string(s))); }

// ---------------------------------------------------------------- faults

bool JsonCursor::fail_at(const char* at, FaultKind kind, std::string message) {
  // A later fault is dropped and the first one's text, position and path stay. The result is false
  // either way, so callers can return the call itself.
  if (failed_) return false;
  failed_ = true;
  size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < at;) {
    const void* nl = std::memchr(q, '\n', static_cast<size_t>(at - q));
    if (!nl) break;
    ++line;
    q = static_cast<const char*>(nl) + 1;
    line_start = q;
  }
  message += " at line ";
  message += std::to_string(line);
  message += " column ";
  message += std::to_string(at - line_start);
  fault_.kind = kind;
  fault_.message = std::move(message);
  // Copied now, because the path belongs to the caller and goes on changing; readers that return
  // on a fault leave their steps in it unpopped.
  if (path_) fault_.path = *path_;
  return false;
}

bool JsonCursor::fail_syntax_here(const char* message) { return fail_at(p_, FaultKind::syntax, message); }

bool JsonCursor::fail_syntax_next(const char* message) {
  // At the end of the text there is no byte to count, so the position stays at the end.
  return fail_at(p_ < end_ ? p_ + 1 : end_, FaultKind::syntax, message);
}

bool JsonCursor::fail_eof_value() { return fail_syntax_next(kEofValue); }

bool JsonCursor::fail_data(std::string message) { return fail_at(p_, FaultKind::data, std::move(message)); }

bool JsonCursor::fail_at_close(std::string message) {
  const int c = peek_ws();
  if (c == ']' || c == '}') ++p_;
  return fail_data(std::move(message));
}

bool JsonCursor::fail_after_key(std::string message) {
  peek_ws();
  return fail_data(std::move(message));
}

// ---------------------------------------------------------------- scalars

bool JsonCursor::ident(const char* rest) {
  // The caller has taken the first letter. A byte that differs is consumed before the fault, so it
  // counts in the column. What follows the word is not looked at: "nullx" passes here and fails in
  // whatever reads next.
  for (; *rest; ++rest) {
    if (p_ == end_) return fail_syntax_here(kEofValue);
    if (*p_++ != *rest) return fail_syntax_here(kExpectedIdent);
  }
  return true;
}

bool JsonCursor::parse_number(JsonNumber& n) {
  const char* start = p_;
  // Reads without an end check, so the caller must have seen a '-' or a digit here.
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return fail_syntax_here(kEofValue);
  const char first = *p_++;
  uint64_t sig = 0;
  bool too_long = false;
  if (first == '0') {
    // A zero can only stand alone before the point or exponent: "01" is refused, with the 1
    // counted in the column.
    if (p_ < end_ && is_digit(*p_)) return fail_syntax_next(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    sig = static_cast<uint64_t>(first - '0');
    p_ = integer_digits(p_, end_, sig, too_long);
  } else {
    return fail_syntax_here(kInvalidNumber);
  }
  if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
    return parse_long_number(start, negative, sig, too_long, n);
  if (!too_long) {
    if (!negative) {
      n.kind = JsonNumber::unsigned_int;
      n.u = sig;
      return true;
    }
    // A magnitude of 2^63 is allowed because the signed range reaches one further down than up. 0
    // - sig wraps in unsigned arithmetic to the matching bit pattern: 5 becomes 2^64 - 5, which
    // converts to -5.
    if (sig != 0 && sig <= (uint64_t{1} << 63)) {
      n.kind = JsonNumber::signed_int;
      n.i = static_cast<int64_t>(0 - sig);
      return true;
    }
    // Reached by -0, whose sign only a double can keep, and by negative integers below the signed
    // 64-bit range.
    n.kind = JsonNumber::floating;
    n.f = -static_cast<double>(sig);
    return true;
  }
  // With no point or exponent at p_, both blocks there are skipped and the digits are read as a
  // double from the text.
  return parse_long_number(start, negative, sig, too_long, n);
}

// Fraction, exponent, or an integer beyond 64 bits: a floating number.
// sig holds the integer part's digits unless too_long; the fraction's are
// added to it while they fit, for the exact path below.
bool JsonCursor::parse_long_number(const char* start, bool negative, uint64_t sig, bool too_long, JsonNumber& n) {
  int32_t scale = 0;  // the power of ten sig stands at
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    const char* digits = p_;
    p_ = fraction_digits(p_, end_, sig, too_long, scale);
    // At least one digit must follow the point, so "1." fails here.
    if (p_ == digits) return fail_syntax_next(p_ < end_ ? kInvalidNumber : kEofValue);
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    // Marks where the digits of the number itself stop, so that the zero test below does not look
    // at the exponent's digits.
    const char* mantissa_end = p_;
    ++p_;
    bool positive_exp = true;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) positive_exp = *p_++ == '+';
    if (p_ == end_) return fail_syntax_here(kEofValue);
    const char first = *p_++;
    if (!is_digit(first)) return fail_syntax_here(kInvalidNumber);
    int32_t exp = first - '0';
    while (p_ < end_ && is_digit(*p_)) {
      const int32_t d = *p_++ - '0';
      // Tested before the multiplication, which would overflow a signed value: 2147483647 passes
      // and 2147483648 does not.
      if (exp > (std::numeric_limits<int32_t>::max() - d) / 10) {
        // An exponent beyond 32 bits: zero, or out of range.
        bool zero = true;
        for (const char* q = start; q < mantissa_end; ++q) zero &= !(*q >= '1' && *q <= '9');
        // 1e99999999999 is out of range, while 0e99999999999 and 1e-99999999999 both read as zero.
        if (!zero && positive_exp) return fail_syntax_here(kOutOfRange);
        while (p_ < end_ && is_digit(*p_)) ++p_;
        n.kind = JsonNumber::floating;
        n.f = negative ? -0.0 : 0.0;
        return true;
      }
      exp = exp * 10 + d;
    }
    if (exp > 1000)
      too_long = true;  // far beyond the exact path
    else
      scale += positive_exp ? exp : -exp;
  }
  // Both sig and the power of ten exact as doubles: one operation rounds
  // the exact value once, as from_chars would.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // 1.5e3 arrives as sig 15 with scale -1 + 3 = 2. Above 2^53 sig may not be exact as a double, so
  // this block first tries to bring the number to a plain 64-bit integer.
  if (!too_long && sig > (uint64_t{1} << 53)) {
    // Zeros that end the fraction change nothing ("…503.0"); an integer
    // within 64 bits, whatever its scale, is rounded once by its conversion.
    while (scale < 0 && sig % 10 == 0) {
      sig /= 10;
      ++scale;
    }
    // The scale is bounded before it indexes kPow10, and the division shows that the product
    // cannot wrap.
    if (scale >= 0 && scale < 10 && sig <= std::numeric_limits<uint64_t>::max() / kPow10[scale]) {
      const double value = static_cast<double>(sig * kPow10[scale]);
      n.kind = JsonNumber::floating;
      n.f = negative ? -value : value;
      return true;
    }
  }
  // Runs after the zeros were taken off, as they may have brought sig within reach:
  // 2.5000000000000000 starts above 2^53, comes down to 25 with scale -1, and is read as 25 / 10.
  if (!too_long && sig <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double value = static_cast<double>(sig);
    value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
    n.kind = JsonNumber::floating;
    n.f = negative ? -value : value;
    return true;
  }
  double value = 0;
  // Reads from the start of the number, minus sign included, so unlike on the paths above the sign
  // is already in the value.
  const auto [ptr, ec] = std::from_chars(start, p_, value);
  (void)ptr;
  // The same code reports too large and too small, and value is left unset by it; the digits
  // decide. 1e400 is a fault, 1e-400 becomes a zero that keeps its sign.
  if (ec == std::errc::result_out_of_range) {
    if (decimal_too_large(start, p_)) return fail_syntax_here(kOutOfRange);
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return fail_syntax_here(kInvalidNumber);
  } else if (std::isinf(value)) {
    return fail_syntax_here(kOutOfRange);
  }
  n.kind = JsonNumber::floating;
  n.f = value;
  return true;
}

bool JsonCursor::hex4(uint16_t& out) {
  if (end_ - p_ < 4) {
    // A cut-off escape is reported at the end of the text, wherever its digits stopped.
    p_ = end_;
    return fail_syntax_here(kEofString);
  }
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    // The digit is consumed before it is judged, so a wrong one counts in the column. "00e9"
    // builds up 0, 0, 14 and then 233.
    const int h = hex_value(*p_++);
    if (h < 0) return fail_syntax_here(kInvalidEscape);
    v = (v << 4) | static_cast<unsigned>(h);
  }
  out = static_cast<uint16_t>(v);
  return true;
}

// After the backslash.
bool JsonCursor::read_escape(std::string& out) {
  if (p_ == end_) return fail_syntax_here(kEofString);
  switch (*p_++) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail_syntax_here(kInvalidEscape);
  }
  uint16_t n1 = 0;
  if (!hex4(n1)) return false;
  // A trailing surrogate cannot come first; alone it would decode to bytes that are not UTF-8.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_syntax_here(kLoneSurrogate);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (p_ == end_) return fail_syntax_here(kEofString);
  if (*p_++ != '\\') return fail_syntax_here(kUnexpectedEndOfHex);
  if (p_ == end_) return fail_syntax_here(kEofString);
  if (*p_++ != 'u') return fail_syntax_here(kUnexpectedEndOfHex);
  uint16_t n2 = 0;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_syntax_here(kLoneSurrogate);
  append_utf8(out, ((static_cast<uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// A text without escapes is copied once from the input; one with escapes
// is decoded into the cursor's scratch first, so that the value's own
// buffer is allocated once at its final size. Its UTF-8 is checked run by
// run between escapes, from the first byte beyond ASCII: an escape decodes
// to whole characters, so that is the same as checking the decoded text,
// and a fault is still told at the closing quote, after any other.
bool JsonCursor::parse_string_body(std::string& out) {
  const char* start = p_;
  const char* high = nullptr;
  p_ = scan_plain(p_, end_, high);
  if (p_ == end_) return fail_syntax_here(kEofString);
  // The run reached the closing quote without an escape, so the input bytes are the text as they
  // stand.
  if (*p_ == '"') {
    const std::string_view text(start, static_cast<size_t>(p_ - start));
    ++p_;
    // p_ is already past the quote, hence the 1 taken off. Text that is all ASCII leaves high null
    // and skips the check.
    if (high != nullptr && !utf8_valid(std::string_view(high, static_cast<size_t>(p_ - 1 - high))))
      return fail_syntax_here(kInvalidUnicode);
    out.assign(text);
    return true;
  }
  bool valid = true;
  // Cleared but not freed between strings, so its buffer serves the next one with escapes.
  std::string& decoded = text_scratch_;
  decoded.clear();
  for (;;) {
    if (high != nullptr) {
      // A run ends at an ASCII byte or an escape, so a character cut short there is invalid by
      // itself. The result is only remembered: a bad escape or a missing quote further on is
      // reported instead.
      valid = valid && utf8_valid(std::string_view(high, static_cast<size_t>(p_ - high)));
      // scan_plain notes a byte only while this is null; without the reset the next run would be
      // checked from the wrong place.
      high = nullptr;
    }
    const char c = *p_;
    if (c == '"') {
      decoded.append(start, static_cast<size_t>(p_ - start));
      ++p_;
      if (!valid) return fail_syntax_here(kInvalidUnicode);
      out.assign(decoded);
      return true;
    }
    if (c == '\\') {
      decoded.append(start, static_cast<size_t>(p_ - start));
      ++p_;
      // The one-letter escapes here; \u and faults through read_escape.
      if (const char one = p_ < end_ ? kOneLetterEscapes[static_cast<unsigned char>(*p_)] : '\0'; one != '\0') {
        decoded.push_back(one);
        ++p_;
      } else if (!read_escape(decoded)) {
        return false;
      }
      // The next plain run begins after the whole escape; the bytes before it are already in
      // `decoded`.
      start = p_;
    } else {
      ++p_;
      return fail_syntax_here(kControlChar);
    }
    p_ = scan_plain(p_, end_, high);
    if (p_ == end_) return fail_syntax_here(kEofString);
  }
}

// Strings of skipped values are checked for the grammar only.
bool JsonCursor::skip_string() {
  for (;;) {
    // Noted by the scan and then ignored: the UTF-8 of skipped text is not checked.
    const char* high = nullptr;
    p_ = scan_plain(p_, end_, high);
    if (p_ == end_) return fail_syntax_here(kEofString);
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c != '\\') return fail_syntax_here(kControlChar);
    ++p_;
    if (p_ == end_) return fail_syntax_here(kEofString);
    switch (*p_++) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u': {
        uint16_t ignored = 0;
        // Four hex digits are enough here. Surrogates are not paired, so a lone one passes that
        // parse_string_body would refuse.
        if (!hex4(ignored)) return false;
        break;
      }
      default:
        return fail_syntax_here(kInvalidEscape);
    }
  }
}

// After an optional minus sign.
bool JsonCursor::skip_number() {
  // The zero byte stands for the end of the text and matches neither digit test, so a lone '-'
  // ends as an invalid number.
  const char first = p_ < end_ ? *p_++ : '\0';
  if (first == '0') {
    if (p_ < end_ && is_digit(*p_)) return fail_syntax_next(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    return fail_syntax_here(kInvalidNumber);
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    const char* digits = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    if (p_ == digits) return fail_syntax_next(kInvalidNumber);
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    const char d = p_ < end_ ? *p_++ : '\0';
    if (!is_digit(d)) return fail_syntax_here(kInvalidNumber);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  // Only the form was checked, not the size: 1e999 passes here but is out of range for
  // parse_number.
  return true;
}

// ---------------------------------------------------------------- containers

bool JsonCursor::open() {
  // The count starts at 128, so 127 containers may be open at once and the next one fails. This
  // bounds the recursion of parse_value and skip_value. A failed open does not give its level
  // back, as reading stops at the fault.
  if (--depth_left_ == 0) return fail_syntax_next(kRecursion);
  ++p_;
  return true;
}

int JsonCursor::next_key(bool& first, std::string& key) {
  int c = peek_ws();
  if (c == '}') return 0;
  // A comma before the first member is not consumed; it falls through to the key check and fails
  // there.
  if (c == ',' && !first) {
    ++p_;
    c = peek_ws();
  } else if (c >= 0) {
    // The comma operator drops the false and yields -1, as 0 would tell the caller that the object
    // ended well.
    if (!first) return fail_syntax_next(kExpectedObjectCommaOrEnd), -1;
    first = false;
  } else {
    return fail_syntax_next(kEofObject), -1;
  }
  if (c == '"') {
    ++p_;
    return parse_string_body(key) ? 1 : -1;
  }
  // An empty object returned above, so a brace seen here can only follow a comma.
  if (c == '}') return fail_syntax_next(kTrailingComma), -1;
  // The end is told apart by place: a text that stops after "{" ends within an object, one that
  // stops after a comma lacks a value.
  if (c < 0) return fail_syntax_next(kEofValue), -1;
  return fail_syntax_next(kKeyMustBeString), -1;
}

bool JsonCursor::colon() {
  const int c = peek_ws();
  if (c == ':') {
    ++p_;
    return true;
  }
  return fail_syntax_next(c < 0 ? kEofObject : kExpectedColon);
}

int JsonCursor::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return 0;
  // With first still true a comma counts as an element: "[,]" returns 1 here and fails when the
  // value is read.
  if (c == ',' && !first) {
    ++p_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) return fail_syntax_next(kExpectedListCommaOrEnd), -1;
    first = false;
  } else {
    return fail_syntax_next(kEofList), -1;
  }
  if (c == ']') return fail_syntax_next(kTrailingComma), -1;
  if (c < 0) return fail_syntax_next(kEofValue), -1;
  return 1;
}

bool JsonCursor::end_array() {
  const int c = peek_ws();
  if (c == ']') {
    ++p_;
    return true;
  }
  // A comma here means the caller stopped before the elements did. One followed by the bracket is
  // a trailing comma; anything else is more than was asked for.
  if (c == ',') {
    ++p_;
    return fail_syntax_next(peek_ws() == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return fail_syntax_next(c < 0 ? kEofList : kTrailingCharacters);
}

bool JsonCursor::end_object() {
  const int c = peek_ws();
  if (c == '}') {
    ++p_;
    return true;
  }
  if (c == ',') return fail_syntax_next(kTrailingComma);
  return fail_syntax_next(c < 0 ? kEofObject : kTrailingCharacters);
}

bool JsonCursor::finish() {
  if (peek_ws() >= 0) return fail_syntax_next(kTrailingCharacters);
  return true;
}

// ---------------------------------------------------------------- values

bool JsonCursor::parse_value(Json& out) {
  const int c = peek_ws();
  switch (c) {
    case -1:
      return fail_syntax_next(kEofValue);
    case 'n':
      ++p_;
      if (!ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      ++p_;
      if (!ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      ++p_;
      if (!ident("alse")) return false;
      out = false;
      return true;
    case '"':
      ++p_;
      // The value becomes an empty string first, so the text is decoded straight into its buffer
      // and get_ptr cannot be null.
      out = Json::string_t();
      return parse_string_body(*out.get_ptr<Json::string_t*>());
    case '[':
      return parse_array(out);
    case '{':
      return parse_object(out);
    default:
      break;
  }
  if (c == '-' || is_digit(static_cast<char>(c))) {
    JsonNumber n;
    if (!parse_number(n)) return false;
    switch (n.kind) {
      // Each form is assigned with its own C++ type, which is what makes the value remember
      // whether it was unsigned, signed or floating.
      case JsonNumber::unsigned_int: out = n.u; break;
      case JsonNumber::signed_int: out = n.i; break;
      case JsonNumber::floating: out = n.f; break;
    }
    return true;
  }
  return fail_syntax_next(kExpectedValue);
}

bool JsonCursor::parse_array(Json& out) {
  if (!open()) return false;
  // One stack serves all nesting levels; the items from base up are this array's. In [1,[2,3]] the
  // inner array starts at base 1, takes its 2 and 3 away again, and leaves the outer 1 untouched.
  const size_t base = item_stack_.size();
  bool first = true;
  for (size_t i = 0;; ++i) {
    // Pushed before the separator is read, so a fault there carries the index too. At the closing
    // bracket no element has that index, and it is popped again.
    push_index(i);
    const int r = next_element(first);
    if (r < 0) return false;
    if (r == 0) {
      pop();
      break;
    }
    // Numbers and texts are built in place; a container's reader pushes
    // items of its own, so it fills a value of its own first.
    const int c = peek_ws();
    if (c == '-' || is_digit(static_cast<char>(c))) {
      JsonNumber n;
      if (!parse_number(n)) return false;
      switch (n.kind) {
        case JsonNumber::unsigned_int: item_stack_.emplace_back(n.u); break;
        case JsonNumber::signed_int: item_stack_.emplace_back(n.i); break;
        case JsonNumber::floating: item_stack_.emplace_back(n.f); break;
      }
    } else if (c == '"') {
      ++p_;
      // The reference into the stack holds only until the next push; reading a string pushes
      // nothing, so it stays valid.
      if (!parse_string_body(*item_stack_.emplace_back(Json::value_t::string).get_ptr<Json::string_t*>())) return false;
    } else {
      // A nested array may grow the stack and move its storage, so a reference into it would not
      // survive this call.
      Json item;
      if (!parse_value(item)) return false;
      item_stack_.push_back(std::move(item));
    }
    pop();
  }
  if (!end_array()) return false;
  close();
  Json::array_t items;
  items.reserve(item_stack_.size() - base);
  for (size_t k = base; k < item_stack_.size(); ++k) items.push_back(std::move(item_stack_[k]));
  // Drops the moved-out items and hands the stack back as the enclosing array left it, with its
  // storage kept.
  item_stack_.resize(base);
  out = std::move(items);
  return true;
}

bool JsonCursor::parse_object(Json& out) {
  if (!open()) return false;
  const size_t base = member_stack_.size();
  // A repeated key keeps its first place and takes the last value. Large
  // objects look keys up through an index rather than a scan.
  constexpr size_t kScanLimit = 16;
  // Stays null until more than kScanLimit members are held, so small objects allocate no index.
  std::unique_ptr<std::unordered_map<std::string, size_t>> index;
  bool first = true;
  for (;;) {
    const int r = next_key(first, key_);
    if (r < 0) return false;
    if (r == 0) break;
    // the value may hold objects of its own, which reuse key_
    std::string key = std::move(key_);
    // Pushed before the colon is read, so a fault there or in the value names this member.
    push_key(key);
    if (!colon()) return false;
    Json value;
    if (!parse_value(value)) return false;
    pop();
    size_t found = std::string::npos;
    const size_t count = member_stack_.size() - base;
    if (count <= kScanLimit) {
      for (size_t k = base; k < member_stack_.size(); ++k) {
        if (member_stack_[k].first == key) {
          found = k;
          break;
        }
      }
    } else {
      if (!index) {
        index = std::make_unique<std::unordered_map<std::string, size_t>>();
        // Built once from the members held so far. The positions count from the bottom of the
        // shared stack and stay right, because nested objects cut the stack back to their own
        // base.
        for (size_t k = base; k < member_stack_.size(); ++k) index->emplace(member_stack_[k].first, k);
      }
      const auto hit = index->find(key);
      if (hit != index->end()) found = hit->second;
    }
    if (found != std::string::npos) {
      // {"a":1,"b":2,"a":3} becomes a: 3, b: 2.
      member_stack_[found].second = std::move(value);
    } else {
      // The size before the append is the new member's position, and the key is copied into the
      // index before it is moved away.
      if (index) index->emplace(key, member_stack_.size());
      member_stack_.emplace_back(std::move(key), std::move(value));
    }
  }
  if (!end_object()) return false;
  close();
  Json::object_t members;
  // Filled as the plain vector underneath: the map's own emplace would search for each key again,
  // though repeats are already settled.
  auto& list = static_cast<Json::object_t::Container&>(members);
  list.reserve(member_stack_.size() - base);
  for (size_t k = base; k < member_stack_.size(); ++k)
    list.emplace_back(std::move(member_stack_[k].first), std::move(member_stack_[k].second));
  member_stack_.resize(base);
  out = std::move(members);
  return true;
}

bool JsonCursor::skip_value() {
  int c = peek_ws();
  switch (c) {
    case -1:
      return fail_syntax_next(kEofValue);
    case 'n':
      ++p_;
      return ident("ull");
    case 't':
      ++p_;
      return ident("rue");
    case 'f':
      ++p_;
      return ident("alse");
    case '-':
      // skip_number starts after the sign, while parse_number wants to see it.
      ++p_;
      return skip_number();
    case '"':
      ++p_;
      return skip_string();
    case '[': {
      if (!open()) return false;
      c = peek_ws();
      // Only an empty array may close here; after a comma the loop insists on another value.
      if (c == ']') {
        ++p_;
        close();
        return true;
      }
      if (c < 0) return fail_syntax_next(kEofList);
      for (;;) {
        // Recurses once per nesting level; open() keeps that within its depth limit.
        if (!skip_value()) return false;
        c = peek_ws();
        if (c == ',') {
          ++p_;
          continue;
        }
        if (c == ']') {
          ++p_;
          close();
          return true;
        }
        return fail_syntax_next(c < 0 ? kEofList : kExpectedListCommaOrEnd);
      }
    }
    case '{': {
      if (!open()) return false;
      c = peek_ws();
      if (c == '}') {
        ++p_;
        close();
        return true;
      }
      if (c < 0) return fail_syntax_next(kEofObject);
      for (;;) {
        c = peek_ws();
        // Checked on every round, so a brace right after a comma is refused as a key.
        if (c != '"') return fail_syntax_next(c < 0 ? kEofObject : kKeyMustBeString);
        ++p_;
        if (!skip_string()) return false;
        c = peek_ws();
        if (c != ':') return fail_syntax_next(c < 0 ? kEofObject : kExpectedColon);
        ++p_;
        if (!skip_value()) return false;
        c = peek_ws();
        if (c == ',') {
          ++p_;
          continue;
        }
        if (c == '}') {
          ++p_;
          close();
          return true;
        }
        return fail_syntax_next(c < 0 ? kEofObject : kExpectedObjectCommaOrEnd);
      }
    }
    default:
      break;
  }
  if (is_digit(static_cast<char>(c))) return skip_number();
  return fail_syntax_next(kExpectedValue);
}

// ---------------------------------------------------------------- typed reads

bool JsonCursor::invalid_type_here(std::string_view expected) {
  // Expects white space to be skipped already. The end of the text becomes 0, which matches no
  // case and fails as a missing value.
  const int c = p_ < end_ ? static_cast<unsigned char>(*p_) : 0;
  std::string found;
  switch (c) {
    case 'n':
      ++p_;
      if (!ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++p_;
      if (!ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++p_;
      if (!ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++p_;
      std::string s;
      // A scalar that is broken itself reports its own syntax fault instead of the wrong type.
      if (!parse_string_body(s)) return false;
      found = describe_string(s);
      break;
    }
    case '[':
      // Containers are not read, so the position stays in front of the bracket.
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) {
        JsonNumber n;
        if (!parse_number(n)) return false;
        found = describe_number(n);
        break;
      }
      return fail_syntax_next(kExpectedValue);
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail_data(std::move(message));
}

bool JsonCursor::take_null() {
  // False means either another value or a broken "null"; the caller tells them apart with
  // failed().
  if (peek_ws() != 'n') return false;
  ++p_;
  return ident("ull");
}

bool JsonCursor::read_text(std::string& out) {
  const int c = peek_ws();
  if (c < 0) return fail_syntax_next(kEofValue);
  if (c != '"') return invalid_type_here("a string");
  ++p_;
  return parse_string_body(out);
}

bool JsonCursor::read_bool(bool& out) {
  const int c = peek_ws();
  if (c < 0) return fail_syntax_next(kEofValue);
  if (c == 't') {
    ++p_;
    // Set before the rest of the word is checked, so out counts only when the call returns true.
    out = true;
    return ident("rue");
  }
  if (c == 'f') {
    ++p_;
    out = false;
    return ident("alse");
  }
  return invalid_type_here("a boolean");
}

namespace {
std::string invalid_value(const JsonNumber& n, const char* expected) {
  // For integers of the wrong size: 300 with a maximum of 255 is an invalid value, whereas 3.0 is
  // an invalid type even though it is whole.
  return "invalid value: " + describe_number(n) + ", expected " + expected;
}
std::string invalid_float(const JsonNumber& n, const char* expected) {
  return "invalid type: " + describe_number(n) + ", expected " + expected;
}
}  // namespace

// A value that must be a number: parsed, or the invalid-type failure.
bool JsonCursor::number_here(const char* expected, JsonNumber& n) {
  const int c = peek_ws();
  if (c < 0) return fail_syntax_next(kEofValue);
  if (c != '-' && !is_digit(static_cast<char>(c))) return invalid_type_here(expected);
  return parse_number(n);
}

bool JsonCursor::read_unsigned(uint64_t max, const char* expected, uint64_t& out) {
  JsonNumber n;
  if (!number_here(expected, n)) return false;
  switch (n.kind) {
    case JsonNumber::unsigned_int:
      if (n.u > max) return fail_data(invalid_value(n, expected));
      out = n.u;
      return true;
    case JsonNumber::signed_int:
      // The signed form is used for negative numbers only, so none can fit. -0 is floating and
      // gets the type message below.
      return fail_data(invalid_value(n, expected));
    case JsonNumber::floating:
      break;
  }
  return fail_data(invalid_float(n, expected));
}

bool JsonCursor::read_signed(int64_t min, int64_t max, const char* expected, int64_t& out) {
  JsonNumber n;
  if (!number_here(expected, n)) return false;
  switch (n.kind) {
    case JsonNumber::unsigned_int:
      // max must not be negative, as -1 would convert to the largest unsigned value. min is
      // compared with negative numbers only, so a min above zero would not be enforced here.
      if (n.u > static_cast<uint64_t>(max)) return fail_data(invalid_value(n, expected));
      out = static_cast<int64_t>(n.u);
      return true;
    case JsonNumber::signed_int:
      if (n.i < min || n.i > max) return fail_data(invalid_value(n, expected));
      out = n.i;
      return true;
    case JsonNumber::floating:
      break;
  }
  return fail_data(invalid_float(n, expected));
}

bool JsonCursor::read_f64(double& out, const char* expected) {
  JsonNumber n;
  if (!number_here(expected, n)) return false;
  switch (n.kind) {
    // Integers beyond 2^53 may be rounded to the nearest double, without a fault.
    case JsonNumber::unsigned_int: out = static_cast<double>(n.u); break;
    case JsonNumber::signed_int: out = static_cast<double>(n.i); break;
    case JsonNumber::floating: out = n.f; break;
  }
  return true;
}

// ---------------------------------------------------------------- json_parse

namespace {

// Containers nested deeper than this are left to nlohmann's own teardown,
// which needs no stack of calls.
constexpr int kDropDepth = 64;

void drop_contents(Json& value, int depth_left) noexcept {
  // At the limit the value is left full, and the clear() of its parent destroys it.
  if (depth_left == 0) return;
  if (auto* items = value.get_ptr<Json::array_t*>()) {
    // Inner containers are emptied before the clear below, so down to the depth limit it destroys
    // only scalars and empty containers.
    for (Json& item : *items)
      if (item.is_structured()) drop_contents(item, depth_left - 1);
    items->clear();
  } else if (auto* members = value.get_ptr<Json::object_t*>()) {
    for (auto& member : *members)
      if (member.second.is_structured()) drop_contents(member.second, depth_left - 1);
    members->clear();
  }
}

}  // namespace

// The value keeps its kind: [[1],2] becomes an empty array, not null. A scalar is left as it is.
void json_drop_contents(Json& value) noexcept { drop_contents(value, kDropDepth); }

Result<Json> json_parse(std::string_view text) {
  JsonCursor cursor(text);
  Json value;
  if (!cursor.parse_value(value) || !cursor.finish()) return fail(cursor.take_fault().message);
  QS_READS_OUTSIDE_INPUT();
  return value;
}

}  // namespace qs
