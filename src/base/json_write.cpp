// The program's one JSON writer: compact and indented forms.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qs {
namespace {

// Writes straight into the target string's storage. The storage is reserved
// once from an estimate of the length, so a large text is neither copied at
// each doubling nor left in an allocation twice its size; it is opened (and
// zeroed, as std::string must) a window at a time, so the zeroing happens in
// the cache just before the text overwrites it. Cut to the written length at
// the end.
class Out {
 public:
  static constexpr size_t kWindow = 16384;

  // The writers keep the write position in a local pointer, handed from
  // call to call: kept in a member, every byte stored through a char
  // pointer would make the compiler reload it.
  // Beyond the expected length, the room the writers ask for at most at a
  // time: a line break and indent copied in one fixed piece.
  static constexpr size_t kSlack = 160;

  Out(std::string& target, size_t expected) : target_(target) {
    const size_t used = target_.size();
    target_.reserve(used + expected + kSlack);
    open(used, 0);
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { target_.resize(static_cast<size_t>(at_ - target_.data())); }

  char* start() const { return at_; }
  void finish(char* o) { at_ = o; }

  // At least n writable bytes at the returned pointer, which is o unless
  // the storage moved.
  char* room(char* o, size_t n) {
    if (static_cast<size_t>(end_ - o) >= n) return o;
    at_ = o;
    open(static_cast<size_t>(o - target_.data()), n);
    return at_;
  }

 private:
  // Opens the next window, at most to the reserve; past the reserve (the
  // estimate fell short) the reserve doubles.
  __attribute__((noinline)) void open(size_t used, size_t n) {
    if (used + n > target_.capacity()) target_.reserve(std::max(used + n, 2 * target_.capacity()));
    target_.resize(std::min(target_.capacity(), used + std::max(n, kWindow)));
    at_ = target_.data() + used;
    end_ = target_.data() + target_.size();
  }

  std::string& target_;
  char* at_ = nullptr;  // as of the last room() or finish()
  char* end_ = nullptr;
};

// Copies n bytes to o; returns the end.
inline char* put(char* o, const char* data, size_t n) {
  std::memcpy(o, data, n);
  return o + n;
}

// The value of v, whose type the caller has just switched on: get_ref's
// own check and throw are not inlined.
template <class T>
const T& as(const Json& v) {
  return *v.get_ptr<const T*>();
}

// 0: copied as is; otherwise the letter after the backslash ('u' for \u00xx).
constexpr auto kEscape = [] {
  struct Table {
    char v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  t.v['\b'] = 'b';
  t.v['\t'] = 't';
  t.v['\n'] = 'n';
  t.v['\f'] = 'f';
  t.v['\r'] = 'r';
  t.v['"'] = '"';
  t.v['\\'] = '\\';
  return t;
}();

// The escape of c (kEscape.v[c] != 0) at o; returns the end.
inline char* put_escape(char* o, unsigned char c, char e) {
  o[0] = '\\';
  o[1] = e;
  if (e != 'u') return o + 2;
  static constexpr char kHex[] = "0123456789abcdef";
  o[2] = '0';
  o[3] = '0';
  o[4] = kHex[c >> 4];
  o[5] = kHex[c & 0xF];
  return o + 6;
}

// A high bit in each byte of w that is a control byte, '"' or '\\'. Bits
// above the lowest may be false alarms (a borrow runs upward); the lowest
// is exact.
inline uint64_t escape_mask(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const uint64_t below_space = (w - ones * 0x20) & ~w;
  const uint64_t q = w ^ (ones * '"');
  const uint64_t b = w ^ (ones * '\\');
  const uint64_t is_quote = (q - ones) & ~q;
  const uint64_t is_backslash = (b - ones) & ~b;
  return (below_space | is_quote | is_backslash) & highs;
}

// Writes s quoted and escaped at o, with room for it made in out; returns
// the end.
char* write_string(Out& out, char* o, std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  const size_t n = s.size();
  if (n < 16) {
    // Short texts (most keys): when none of their bytes needs an escape,
    // tested and copied in two overlapping loads and stores; else byte by
    // byte.
    o = out.room(o, 2 + 6 * n);
    *o++ = '"';
    if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, end - 8, 8);
      if (escape_mask(a) == 0 && escape_mask(b) == 0) {
        std::memcpy(o, &a, 8);
        std::memcpy(o + n - 8, &b, 8);
        o[n] = '"';
        return o + n + 1;
      }
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, end - 4, 4);
      if (escape_mask(a | uint64_t{b} << 32) == 0) {
        std::memcpy(o, &a, 4);
        std::memcpy(o + n - 4, &b, 4);
        o[n] = '"';
        return o + n + 1;
      }
    }
    for (; p != end; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      const char e = kEscape.v[c];
      if (e == 0)
        *o++ = static_cast<char>(c);
      else
        o = put_escape(o, c, e);
    }
    *o++ = '"';
    return o;
  }
  o = out.room(o, 1);
  *o++ = '"';
  const char* run = p;
  for (;;) {
    // Eight bytes at a time up to the first that needs an escape; most
    // text needs none at all.
    uint64_t mask = 0;
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      mask = escape_mask(w);
      if (mask != 0) break;
      p += 8;
    }
    if (mask == 0) {
      if (p == end) break;
      // The last one to seven bytes: the last eight shifted down to them
      // and topped up with bytes that need no escape.
      uint64_t w;
      std::memcpy(&w, end - 8, 8);
      const unsigned seen = static_cast<unsigned>(8 - (end - p)) * 8;
      w = (w >> seen) | (0x6161616161616161ULL << (64 - seen));
      mask = escape_mask(w);
      if (mask == 0) break;
    }
    p += std::countr_zero(mask) / 8;
    const unsigned char c = static_cast<unsigned char>(*p);
    const size_t k = static_cast<size_t>(p - run);
    o = put(out.room(o, k + 6), run, k);
    o = put_escape(o, c, kEscape.v[c]);
    run = ++p;
  }
  const size_t k = static_cast<size_t>(end - run);
  o = put(out.room(o, k + 1), run, k);
  *o++ = '"';
  return o;
}

// Without the search for the shortest digits, the doubles that are whole
// numbers below 2^53 or have at most eight decimals and are below 2^52 /
// 10^8 (prices, amounts, rates), from 0.00001 up: the decimal m / 10^8 that
// reads back as d is then its shortest form, since any other decimal that
// reads back lies within an ulp of it, and an ulp is below 10^-8 there.
// Null for any other double.
char* write_short_double(char* o, double d) {
  const double a = std::fabs(d);
  if (a >= 1e-5 && a < 4.5e7) {
    const double m = std::nearbyint(a * 1e8);
    if (m / 1e8 != a) return nullptr;
    const auto scaled = static_cast<uint64_t>(m);
    if (d < 0) *o++ = '-';
    o = std::to_chars(o, o + 20, scaled / 100000000).ptr;
    *o++ = '.';
    uint64_t fraction = scaled % 100000000;
    if (fraction == 0) {
      *o++ = '0';
      return o;
    }
    int n = 8;
    while (fraction % 10 == 0) fraction /= 10, --n;
    for (int i = n - 1; i >= 0; --i, fraction /= 10) o[i] = static_cast<char>('0' + fraction % 10);
    return o + n;
  }
  if (a < 9007199254740992.0 && a == std::trunc(a)) {
    if (d < 0) *o++ = '-';
    o = std::to_chars(o, o + 20, static_cast<uint64_t>(a)).ptr;
    return put(o, ".0", 2);
  }
  return nullptr;
}

// The shortest round-trip digits, written plain as [-]d.d (at least one
// digit after the point) when the decimal exponent is in [-5, 15], else as
// [-]d[.ddd]e(+|-)X with no zeros before the exponent: std::to_chars'
// scientific form, its exponent's zero dropped, or its digits moved.
// o has room for 48 bytes; the longest text is 24, and the copies below
// are of fixed size, past the end of the text but inside the room.
char* write_double(char* o, double d) {
  if (!std::isfinite(d)) return put(o, "null", 4);
  if (d == 0.0) return std::signbit(d) ? put(o, "-0.0", 4) : put(o, "0.0", 3);
  if (char* end = write_short_double(o, d)) return end;
  char sci[48] = {};
  const char* p = sci;
  const char* const sci_end = std::to_chars(sci, sci + 32, d, std::chars_format::scientific).ptr;
  if (*p == '-') *o++ = *p++;
  // The exponent has two or three digits after its sign.
  const char* const e_at = sci_end[-4] == 'e' ? sci_end - 4 : sci_end - 5;
  int e = e_at[2] - '0';
  for (const char* q = e_at + 3; q != sci_end; ++q) e = e * 10 + (*q - '0');
  if (e_at[1] == '-') e = -e;

  if (e < -5 || e > 15) {
    const size_t mantissa = static_cast<size_t>(e_at - p);
    std::memcpy(o, p, 24);
    o += mantissa;
    *o++ = 'e';
    *o++ = e_at[1];
    const char* x = e_at + 2;
    if (*x == '0') ++x;
    std::memcpy(o, x, 4);
    return o + (sci_end - x);
  }
  // Digits: the first, then those after the point.
  const char first = p[0];
  const char* const rest = p[1] == '.' ? p + 2 : p + 1;
  const int n_rest = static_cast<int>(e_at - rest);
  if (e < 0) {
    std::memcpy(o, "0.00000", 8);
    o += 1 - e;
    *o++ = first;
    std::memcpy(o, rest, 16);
    return o + n_rest;
  }
  *o++ = first;
  std::memcpy(o, rest, 16);
  if (n_rest <= e) {
    o += n_rest;
    std::memcpy(o, "0000000000000000", 16);
    o += e - n_rest;
    *o++ = '.';
    *o++ = '0';
    return o;
  }
  o += e;
  *o++ = '.';
  std::memcpy(o, rest + e, 16);
  return o + (n_rest - e);
}

// The most one scalar writes, but for strings; unlisted types write "null".
constexpr auto kScalarMost = [] {
  std::array<size_t, 256> t{};
  t.fill(4);
  t[static_cast<uint8_t>(Json::value_t::boolean)] = 5;
  t[static_cast<uint8_t>(Json::value_t::number_integer)] = 20;
  t[static_cast<uint8_t>(Json::value_t::number_unsigned)] = 20;
  t[static_cast<uint8_t>(Json::value_t::number_float)] = 24;
  return t;
}();

// The written length but for escapes, numbers counted at their longest:
// what the output reserves before it is written. Of a container with more
// than kSampled elements only kSampled evenly spaced ones are measured and
// their sum scaled up, so that measuring costs little beside writing; the
// writer grows the output if it falls short.
constexpr size_t kSampled = 64;

template <bool Indented>
size_t estimate(const Json& v, size_t level);

// Decimal digits of v, or one more: from its bit length.
inline size_t digits_at_most(uint64_t v) { return 1 + ((static_cast<size_t>(std::bit_width(v)) * 1233) >> 12); }

template <bool Indented>
size_t estimate_element(const Json& v, size_t level) {
  switch (v.type()) {
    case Json::value_t::number_unsigned: return digits_at_most(as<Json::number_unsigned_t>(v));
    case Json::value_t::number_integer: {
      const int64_t i = as<Json::number_integer_t>(v);
      return i < 0 ? 1 + digits_at_most(0 - static_cast<uint64_t>(i)) : digits_at_most(static_cast<uint64_t>(i));
    }
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::string: return estimate<Indented>(v, level);
    default: return kScalarMost[static_cast<uint8_t>(v.type())];
  }
}

// The elements' estimates, or a sample's scaled up; key(i) is the length of
// the i-th key, value(i) the i-th value.
template <bool Indented, class Key, class Value>
size_t estimate_elements(size_t count, size_t level, Key key, Value value) {
  const size_t step = count > kSampled ? count / kSampled : 1;
  size_t sum = 0;
  size_t measured = 0;
  for (size_t i = 0; i < count; i += step, ++measured) sum += key(i) + estimate_element<Indented>(value(i), level);
  if (step == 1) return sum;
  return sum / measured * count + sum / 8;
}

template <bool Indented>
size_t estimate(const Json& v, size_t level) {
  switch (v.type()) {
    case Json::value_t::array: {
      const auto& items = as<Json::array_t>(v);
      if (items.empty()) return 2;
      size_t n = 1 + items.size();  // brackets and commas
      if constexpr (Indented) n += items.size() * (1 + 2 * (level + 1)) + 1 + 2 * level;
      return n + estimate_elements<Indented>(
                     items.size(), level + 1, [](size_t) { return size_t{0}; },
                     [&items](size_t i) -> const Json& { return items[i]; });
    }
    case Json::value_t::object: {
      const auto& members = as<Json::object_t>(v);
      if (members.empty()) return 2;
      size_t n = 1 + members.size() * (Indented ? 5 : 4);  // brackets, commas, quotes, colons
      if constexpr (Indented) n += members.size() * (1 + 2 * (level + 1)) + 1 + 2 * level;
      const auto* first = &*members.begin();
      return n + estimate_elements<Indented>(
                     members.size(), level + 1, [first](size_t i) { return first[i].first.size(); },
                     [first](size_t i) -> const Json& { return first[i].second; });
    }
    case Json::value_t::string: return as<Json::string_t>(v).size() + 2;
    default: return kScalarMost[static_cast<uint8_t>(v.type())];
  }
}

char* write_scalar(Out& out, char* o, const Json& v) {
  if (v.is_string()) return write_string(out, o, as<Json::string_t>(v));
  o = out.room(o, 48);
  switch (v.type()) {
    case Json::value_t::boolean: return as<Json::boolean_t>(v) ? put(o, "true", 4) : put(o, "false", 5);
    case Json::value_t::number_unsigned: return std::to_chars(o, o + 48, as<Json::number_unsigned_t>(v)).ptr;
    case Json::value_t::number_integer: return std::to_chars(o, o + 48, as<Json::number_integer_t>(v)).ptr;
    case Json::value_t::number_float: return write_double(o, as<Json::number_float_t>(v));
    default:
      // null; binary and discarded values never come from the reader.
      return put(o, "null", 4);
  }
}

// A line break and the indent of a level, copied as a fixed 128 bytes (a
// few vector moves in line) while it fits in them.
struct Indent {
  static constexpr size_t kFixed = 128;
  static constexpr auto kBreak = [] {
    std::array<char, kFixed> t{};
    t[0] = '\n';
    for (size_t i = 1; i < t.size(); ++i) t[i] = ' ';
    return t;
  }();

  // The separator sep (0 for none), then the line break and indent.
  static char* put(Out& out, char* o, char sep, size_t level) {
    const size_t n = 1 + 2 * level;
    o = out.room(o, 1 + std::max(n, kFixed));
    if (sep != 0) *o++ = sep;
    if (n <= kFixed) {
      std::memcpy(o, kBreak.data(), kFixed);
    } else {
      o[0] = '\n';
      std::memset(o + 1, ' ', n - 1);
    }
    return o + n;
  }
};

// Indented adds a line break and two spaces per level before every element
// and closing bracket of a non-empty container, and ": " after each key.
template <bool Indented>
char* write_value(Out& out, char* o, const Json& v, size_t level) {
  const auto separator = [&out](char* o, char sep, size_t lvl) __attribute__((always_inline)) {
    if constexpr (Indented) return Indent::put(out, o, sep, lvl);
    if (sep != 0) {
      o = out.room(o, 1);
      *o++ = sep;
    }
    return o;
  };
  switch (v.type()) {
    case Json::value_t::array: {
      const auto& items = as<Json::array_t>(v);
      o = out.room(o, 2);
      if (items.empty()) return put(o, "[]", 2);
      *o++ = '[';
      char sep = 0;
      for (const Json& item : items) {
        o = separator(o, sep, level + 1);
        sep = ',';
        o = item.is_primitive() ? write_scalar(out, o, item) : write_value<Indented>(out, o, item, level + 1);
      }
      o = separator(o, 0, level);
      o = out.room(o, 1);
      *o++ = ']';
      return o;
    }
    case Json::value_t::object: {
      const auto& members = as<Json::object_t>(v);
      o = out.room(o, 2);
      if (members.empty()) return put(o, "{}", 2);
      *o++ = '{';
      char sep = 0;
      for (const auto& [key, value] : members) {
        o = separator(o, sep, level + 1);
        sep = ',';
        o = write_string(out, o, key);
        o = out.room(o, 2);
        if constexpr (Indented)
          o = put(o, ": ", 2);
        else
          *o++ = ':';
        o = value.is_primitive() ? write_scalar(out, o, value) : write_value<Indented>(out, o, value, level + 1);
      }
      o = separator(o, 0, level);
      o = out.room(o, 1);
      *o++ = '}';
      return o;
    }
    default: return write_scalar(out, o, v);
  }
}

// A sample that overstates its container reserves no more than this; past
// it the output grows as it fills.
constexpr size_t kMostReserved = size_t{64} << 20;

template <bool Indented>
void write_to(std::string& target, const Json& value) {
  const size_t n = estimate<Indented>(value, 0);
  // With room for escapes, which the estimate does not count.
  Out out(target, std::min(n + n / 8, kMostReserved));
  out.finish(write_value<Indented>(out, out.start(), value, 0));
}

// A text of its own does not keep a reserve far beyond its length.
template <bool Indented>
std::string written(const Json& value) {
  std::string out;
  write_to<Indented>(out, value);
  if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
  return out;
}

}  // namespace

void json_write_to(std::string& out, const Json& value) { write_to<false>(out, value); }

std::string json_write(const Json& value) { return written<false>(value); }

std::string json_write_pretty(const Json& value) { return written<true>(value); }

}  // namespace qs
