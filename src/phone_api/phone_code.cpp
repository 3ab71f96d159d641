/*
 * Turns the text of a phone's code into transaction inputs and outputs in three stages: the URL
 * form is checked and its query cut out, the query must decode to one v=1 and one hex, and the
 * bytes behind that hex are walked with a single forward cursor. The reads of that walk rely on a
 * length check made just before them, since read_le makes none. A failure at any stage gives the
 * same refusal, so callers cannot tell which rule was broken.
 */
#include "phone_api/phone_code.h"

#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "net/server_request.h"

namespace qs::phone_api {

namespace {

Error refused() { return fail(ErrorKind::BadInput, std::string(kPhoneCodeText)); }

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The raw query of the one URL form accepted, read as a URL parser does
// for a scheme it does not know: the host kept as written, "//" required,
// no path, no credentials, no port, no fragment.
std::optional<std::string> code_query(std::string_view text) {
  // Tabs and line breaks are dropped wherever they stand, so a code wrapped over several lines
  // still reads as one.
  std::string url;
  url.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') url.push_back(c);
  // This view looks into the local string, so the query is copied out on return.
  std::string_view s = url;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);

  if (s.empty() || !ascii_alpha(s[0])) return std::nullopt;
  size_t colon = 1;
  while (colon < s.size() && (ascii_alpha(s[colon]) || ascii_digit(s[colon]) || s[colon] == '+' || s[colon] == '-' ||
                              s[colon] == '.'))
    ++colon;
  if (colon >= s.size() || s[colon] != ':') return std::nullopt;
  // The scheme matches in either case, while the host below must match byte for byte.
  if (to_lower_ascii(s.substr(0, colon)) != "quillstone") return std::nullopt;
  s.remove_prefix(colon + 1);
  if (!s.starts_with("//")) return std::nullopt;
  s.remove_prefix(2);

  const size_t end = s.find_first_of("/?#");
  std::string_view authority = s.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : s.substr(end);
  // "@transaction" and ":@transaction" pass as having no credentials; "a@transaction" is refused.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = authority.substr(0, at);
    if (!credentials.empty() && credentials != ":") return std::nullopt;
    authority.remove_prefix(at + 1);
  }
  if (const size_t port = authority.find(':'); port != std::string_view::npos) {
    if (port + 1 != authority.size()) return std::nullopt;  // an empty port is no port
    authority.remove_suffix(1);
  }
  if (authority != "transaction") return std::nullopt;
  if (rest.empty()) return std::string();
  if (rest[0] != '?' || rest.find('#') != std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(1));
}

// Subtracting from the size instead of adding to the cursor keeps a huge n from wrapping round and
// passing.
bool have(std::span<const uint8_t> bytes, size_t cursor, size_t n) {
  return cursor <= bytes.size() && bytes.size() - cursor >= n;
}

// Lowest byte first: 01 02 reads as 0x0201, which is 513. The caller must have checked that n
// bytes are left, and n may be at most 8.
uint64_t read_le(std::span<const uint8_t> bytes, size_t& cursor, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{bytes[cursor + i]} << (8 * i);
  cursor += n;
  return v;
}

// Refusing a zero count also turns away the segregated witness form, whose marker byte 00 stands
// where the input count would.
Result<uint64_t> read_count(std::span<const uint8_t> bytes, size_t& cursor) {
  auto n = read_code_compact_size(bytes, cursor);
  if (!n || *n < 1 || *n > 1'000) return refused();
  return n;
}

}  // namespace

// The cursor moves only on success. Each value has one accepted spelling: FD FD 00 is 253, but FD
// 10 00 is refused because 16 fits in a single byte.
Result<uint64_t> read_code_compact_size(std::span<const uint8_t> bytes, size_t& cursor) {
  if (!have(bytes, cursor, 1)) return refused();
  const uint8_t first = bytes[cursor];
  size_t at = cursor + 1;
  uint64_t v = first;
  if (first == 0xFD) {
    if (!have(bytes, at, 2)) return refused();
    v = read_le(bytes, at, 2);
    if (v < 253) return refused();
  } else if (first == 0xFE) {
    if (!have(bytes, at, 4)) return refused();
    v = read_le(bytes, at, 4);
    if (v < 65'536 || v > 100'000) return refused();
  } else if (first == 0xFF) {
    return refused();
  }
  cursor = at;
  return v;
}

Result<PhoneTxCode> parse_phone_tx_code(std::string_view code) {
  // The fixed front of the URL takes 33 characters, so the longest hex leaves 67 for surrounding
  // whitespace.
  if (code.size() > kMaxPhoneCodeBytes) return refused();
  auto query = code_query(trim_unicode_ws(code));
  if (!query) return refused();
  auto pairs = decode_query(*query);
  if (!pairs || pairs->size() != 2) return refused();
  int versions = 0;
  int hexes = 0;
  std::string hex;
  for (const auto& [key, value] : *pairs) {
    if (key == "v" && value == "1") ++versions;
    if (key == "hex") {
      ++hexes;
      hex = to_lower_ascii(value);
    }
  }
  // With exactly two pairs, one of each is the only way through: a repeated hex leaves no room for
  // v=1.
  if (versions != 1 || hexes != 1) return refused();
  if (hex.empty() || hex.size() > kMaxPhoneCodeHex || hex.size() % 2 != 0) return refused();
  auto decoded = hex_decode(hex);
  if (!decoded) return refused();
  const std::span<const uint8_t> b(*decoded);

  PhoneTxCode out;
  size_t at = 0;
  if (!have(b, at, 4)) return refused();
  const uint64_t version = read_le(b, at, 4);
  if (version != 1 && version != 2) return refused();

  auto inputs = read_count(b, at);
  if (!inputs) return inputs.error();
  std::unordered_set<std::string> seen;
  for (uint64_t i = 0; i < *inputs; ++i) {
    if (!have(b, at, 36)) return refused();
    PhoneTxInput in;
    std::string hash(reinterpret_cast<const char*>(b.data() + at), 32);
    at += 32;
    // The bytes hold the hash in the reverse of the order in which ids are displayed.
    in.txid = hex_encode(std::string(hash.rbegin(), hash.rend()));
    in.vout = static_cast<uint32_t>(read_le(b, at, 4));
    auto script = read_code_compact_size(b, at);
    // An empty input script is how an unsigned input looks, so it is refused.
    if (!script || *script == 0 || !have(b, at, *script)) return refused();
    at += *script;
    if (!have(b, at, 4)) return refused();
    at += 4;
    if (!seen.insert(in.txid + ":" + std::to_string(in.vout)).second) return refused();
    out.inputs.push_back(std::move(in));
  }

  auto outputs = read_count(b, at);
  if (!outputs) return outputs.error();
  for (uint64_t i = 0; i < *outputs; ++i) {
    if (!have(b, at, 8)) return refused();
    PhoneTxOutput o;
    o.value = read_le(b, at, 8);
    if (o.value >= (uint64_t{1} << 53)) return refused();
    auto script = read_code_compact_size(b, at);
    if (!script || !have(b, at, *script)) return refused();
    o.script.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + *script));
    at += *script;
    out.outputs.push_back(std::move(o));
  }
  // The lock time must be the last four bytes; a single byte after it refuses the whole code.
  if (!have(b, at, 4) || at + 4 != b.size()) return refused();
  out.hex = std::move(hex);
  return out;
}

}  // namespace qs::phone_api
