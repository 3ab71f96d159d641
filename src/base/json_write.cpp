// The program's one JSON writer: compact and indented forms.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qs {
namespace {

// Collects output in a small stack buffer and appends it to the target
// string in large pieces: std::string::append per token costs more than
// the token itself.
class Out {
 public:
  static constexpr size_t kSize = 4096;
  static constexpr size_t kMaxToken = 64;  // longest piece written through room()

  explicit Out(std::string& target) : target_(target) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { flush(); }

  void put(char c) {
    if (p_ == end_) flush();
    *p_++ = c;
  }

  void put(const char* data, size_t n) {
    if (n > static_cast<size_t>(end_ - p_)) {
      flush();
      if (n > kSize) {
        target_.append(data, n);
        return;
      }
    }
    std::memcpy(p_, data, n);
    p_ += n;
  }

  void fill(char c, size_t n) {
    while (n > 0) {
      if (p_ == end_) flush();
      const size_t k = std::min(n, static_cast<size_t>(end_ - p_));
      std::memset(p_, c, k);
      p_ += k;
      n -= k;
    }
  }

  // The first n bytes of data, n <= kFixed, copied as kFixed bytes: a copy
  // of fixed size is a few vector moves in line, where one of n bytes is a
  // call. `data` must hold kFixed bytes.
  static constexpr size_t kFixed = 128;
  void put_fixed(const char* data, size_t n) {
    if (static_cast<size_t>(end_ - p_) < kFixed) flush();
    std::memcpy(p_, data, kFixed);
    p_ += n;
  }

  // At least kMaxToken writable bytes; hand back the end with done().
  char* room() {
    if (static_cast<size_t>(end_ - p_) < kMaxToken) flush();
    return p_;
  }
  void done(char* end) { p_ = end; }

 private:
  void flush() {
    target_.append(buf_, static_cast<size_t>(p_ - buf_));
    p_ = buf_;
  }

  std::string& target_;
  char buf_[kSize];
  char* p_ = buf_;
  char* const end_ = buf_ + kSize;
};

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

// True when one of the eight bytes is a control byte, '"' or '\\'.
inline bool word_needs_escape(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const uint64_t below_space = (w - ones * 0x20) & ~w;
  const uint64_t q = w ^ (ones * '"');
  const uint64_t b = w ^ (ones * '\\');
  const uint64_t is_quote = (q - ones) & ~q;
  const uint64_t is_backslash = (b - ones) & ~b;
  return ((below_space | is_quote | is_backslash) & highs) != 0;
}

void write_string(Out& out, std::string_view s) {
  out.put('"');
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  while (p != end) {
    // Skip eight clean bytes at a time; most text needs no escape at all.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (word_needs_escape(w)) break;
      p += 8;
    }
    if (p == end) break;
    if (end - p < 8) {
      // The tail in one word, padded with a byte that needs no escape.
      uint64_t w = 0x6161616161616161ULL;
      std::memcpy(&w, p, static_cast<size_t>(end - p));
      if (!word_needs_escape(w)) break;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    const char e = kEscape.v[c];
    if (e == 0) {
      ++p;
      continue;
    }
    out.put(run, static_cast<size_t>(p - run));
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.put(u, 6);
    } else {
      const char two[2] = {'\\', e};
      out.put(two, 2);
    }
    run = ++p;
  }
  out.put(run, static_cast<size_t>(end - run));
  out.put('"');
}

template <class Int>
void write_integer(Out& out, Int v) {
  char* p = out.room();
  out.done(std::to_chars(p, p + Out::kMaxToken, v).ptr);
}

void write_double(Out& out, double d) {
  if (!std::isfinite(d)) {
    out.put("null", 4);
    return;
  }
  if (d == 0.0) {
    if (std::signbit(d))
      out.put("-0.0", 4);
    else
      out.put("0.0", 3);
    return;
  }
  // The shortest round-trip digits, in the form [-]d[.ddd]e(+|-)XX.
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const char* const sci_end = r.ptr;

  char* const start = out.room();  // the longest text is 25 bytes
  char* o = start;
  if (*p == '-') *o++ = *p++;

  char digits[24];
  int n = 0;
  digits[n++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[n++] = *p++;
  }
  ++p;  // 'e'
  const bool exp_negative = *p++ == '-';
  int e = 0;
  for (; p != sci_end; ++p) e = e * 10 + (*p - '0');
  if (exp_negative) e = -e;

  if (e >= -5 && e <= 15) {
    if (e < 0) {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -e - 1; ++i) *o++ = '0';
      std::memcpy(o, digits, static_cast<size_t>(n));
      o += n;
    } else if (n <= e + 1) {
      std::memcpy(o, digits, static_cast<size_t>(n));
      o += n;
      for (int i = n; i < e + 1; ++i) *o++ = '0';
      *o++ = '.';
      *o++ = '0';
    } else {
      std::memcpy(o, digits, static_cast<size_t>(e + 1));
      o += e + 1;
      *o++ = '.';
      std::memcpy(o, digits + e + 1, static_cast<size_t>(n - e - 1));
      o += n - e - 1;
    }
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<size_t>(n - 1));
      o += n - 1;
    }
    *o++ = 'e';
    *o++ = exp_negative ? '-' : '+';
    o = std::to_chars(o, start + Out::kMaxToken, exp_negative ? -e : e).ptr;
  }
  out.done(o);
}

void write_scalar(Out& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      if (v.get_ref<const Json::boolean_t&>())
        out.put("true", 4);
      else
        out.put("false", 5);
      return;
    case Json::value_t::number_unsigned:
      write_integer(out, v.get_ref<const Json::number_unsigned_t&>());
      return;
    case Json::value_t::number_integer:
      write_integer(out, v.get_ref<const Json::number_integer_t&>());
      return;
    case Json::value_t::number_float:
      write_double(out, v.get_ref<const Json::number_float_t&>());
      return;
    case Json::value_t::string:
      write_string(out, v.get_ref<const Json::string_t&>());
      return;
    default:
      // null; binary and discarded values never come from the reader.
      out.put("null", 4);
      return;
  }
}

// Indented adds a line break and two spaces per level before every element
// and closing bracket of a non-empty container, and ": " after each key.
template <bool Indented>
void write_value(Out& out, const Json& v, size_t level) {
  const auto new_line = [&out](size_t lvl) __attribute__((always_inline)) {
    if constexpr (Indented) {
      // A line break and up to 127 levels of indent in one piece.
      static constexpr auto kBreak = [] {
        std::array<char, 256> t{};
        t[0] = '\n';
        for (size_t i = 1; i < t.size(); ++i) t[i] = ' ';
        return t;
      }();
      if (1 + 2 * lvl <= Out::kFixed) {
        out.put_fixed(kBreak.data(), 1 + 2 * lvl);
      } else if (2 * lvl < kBreak.size()) {
        out.put(kBreak.data(), 1 + 2 * lvl);
      } else {
        out.put('\n');
        out.fill(' ', 2 * lvl);
      }
    }
  };
  switch (v.type()) {
    case Json::value_t::array: {
      const auto& items = v.get_ref<const Json::array_t&>();
      if (items.empty()) {
        out.put("[]", 2);
        return;
      }
      out.put('[');
      bool first = true;
      for (const Json& item : items) {
        if (!first) out.put(',');
        first = false;
        new_line(level + 1);
        write_value<Indented>(out, item, level + 1);
      }
      new_line(level);
      out.put(']');
      return;
    }
    case Json::value_t::object: {
      const auto& members = v.get_ref<const Json::object_t&>();
      if (members.empty()) {
        out.put("{}", 2);
        return;
      }
      out.put('{');
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out.put(',');
        first = false;
        new_line(level + 1);
        write_string(out, key);
        if constexpr (Indented)
          out.put(": ", 2);
        else
          out.put(':');
        write_value<Indented>(out, value, level + 1);
      }
      new_line(level);
      out.put('}');
      return;
    }
    default:
      write_scalar(out, v);
      return;
  }
}

template <bool Indented>
void write_to(std::string& target, const Json& value) {
  Out out(target);
  write_value<Indented>(out, value, 0);
}

}  // namespace

void json_write_to(std::string& out, const Json& value) { write_to<false>(out, value); }

std::string json_write(const Json& value) {
  std::string out;
  out.reserve(128);
  write_to<false>(out, value);
  return out;
}

std::string json_write_pretty(const Json& value) {
  std::string out;
  out.reserve(128);
  write_to<true>(out, value);
  return out;
}

}  // namespace qs
