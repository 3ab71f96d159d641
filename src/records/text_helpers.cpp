#include "records/text_helpers.h"

#include <charconv>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"
#include "records/json_members.h"

namespace qs {
namespace {

bool is_ws(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool is_paste_noise(UChar32 c) {
  switch (c) {
    case 0x22: case 0x27: case 0x28: case 0x29: case 0x3C: case 0x3E: case 0x60: case 0x300C: case 0x300D:
      return true;
    default:
      return is_ws(c);
  }
}

bool is_ws_or_bom(UChar32 c) { return c == 0xFEFF || is_ws(c); }

template <class InSet>
std::string_view trim_set(std::string_view s, InSet in_set) {
  const auto len = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s.data(), next, len, c);
    if (!in_set(c)) break;
    begin = next;
  }
  int32_t end = len;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s.data(), begin, prev, c);
    if (!in_set(c)) break;
    end = prev;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::optional<double> read_decimal(std::string_view p) {
  if (p.empty()) return std::nullopt;
  bool plus = false;
  if (p.front() == '+') {
    plus = true;
    p.remove_prefix(1);
    if (p.empty() || p.front() == '-' || p.front() == '+') return std::nullopt;
  }
  const std::string_view body = (!plus && p.front() == '-') ? p.substr(1) : p;
  const std::string lower = to_lower_ascii(body);
  const bool word = lower == "inf" || lower == "infinity" || lower == "nan";
  if (!word) {
    // Digits with an optional fraction (at least one digit), then an exponent.
    size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
      ++i;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
      size_t exp_digits = 0;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
      if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
  // Out-of-range values are rounded to the nearest double (0 or infinity).
  if (r.ptr != p.data() + p.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    const bool neg = p.front() == '-';
    const bool tiny = lower.find('e') != std::string::npos && lower.find("e-") != std::string::npos;
    v = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
  }
  return v;
}

}  // namespace

std::vector<std::string_view> split_unicode_ws(std::string_view s) {
  std::vector<std::string_view> out;
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0, start = -1;
  while (i < len) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (is_ws(c)) {
      if (start >= 0) out.push_back(s.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(s.substr(start));
  return out;
}

std::string normalize_base32_code(std::string_view typed) {
  static constexpr std::string_view kAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";
  std::string out;
  for (char c : typed) {
    if (c == 'i' || c == 'l') c = '1';
    else if (c == 'o') c = '0';
    if (kAlphabet.find(c) != std::string_view::npos) out.push_back(c);
  }
  return out;
}

std::vector<double> collect_number_runs(std::string_view text) {
  std::vector<double> out;
  for (std::string_view piece : split_unicode_ws(text))
    if (auto v = read_decimal(piece)) out.push_back(*v);
  return out;
}

std::optional<IpfsAddedFile> read_ipfs_add_line(std::string_view line) {
  auto v = json_parse(line);
  if (!v || !v->is_object()) return std::nullopt;
  const std::string* name = member_str(*v, "Name");
  const std::string* hash = member_str(*v, "Hash");
  if (name == nullptr || hash == nullptr) return std::nullopt;
  return IpfsAddedFile{*name, *hash};
}

std::vector<IpfsAddedFile> parse_ipfs_add_lines(std::string_view reply) {
  std::vector<IpfsAddedFile> out;
  while (!reply.empty()) {
    const size_t nl = reply.find('\n');
    std::string_view line = reply.substr(0, nl);
    reply = nl == std::string_view::npos ? std::string_view() : reply.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_ws(line);
    if (line.empty()) continue;
    if (auto f = read_ipfs_add_line(line)) out.push_back(std::move(*f));
  }
  return out;
}

std::string_view trim_pasted_noise(std::string_view s) { return trim_set(s, is_paste_noise); }
std::string_view trim_space_bom(std::string_view s) { return trim_set(s, is_ws_or_bom); }

std::string mask_text(std::string_view text, std::string_view hidden) {
  std::string out;
  if (hidden.empty()) return std::string(text);
  if (hidden.size() <= kMaskedKey.size()) out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(hidden, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(kMaskedKey);
    pos = hit + hidden.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool readback_matches(Result<std::string> readback, std::string_view expected) {
  return readback.ok() && readback.value() == expected;
}

std::optional<std::pair<std::string_view, std::string_view>> split_at_first_dot(std::string_view s) {
  const size_t dot = s.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::make_pair(s.substr(0, dot), s.substr(dot + 1));
}

std::string_view text_head8(std::string_view s) { return s.substr(0, 8); }

std::optional<uint64_t> max_filter_limit(const std::vector<Json>& filters) {
  std::optional<uint64_t> best;
  for (const Json& f : filters)
    if (auto l = member_u64(f, "limit"); l && (!best || *l > *best)) best = l;
  return best;
}

}  // namespace qs
