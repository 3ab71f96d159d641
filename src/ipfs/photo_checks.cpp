/*
 * Reduces a photo's address to a checked host and target, and judges resolved addresses, declared
 * type, leading bytes and file name in separate functions that the caller combines.
 * check_photo_url passes the host through whatwg_special_host, which settles its spelling but does
 * not decide whether it is public. That decision belongs to check_photo_addresses, which works on
 * addresses as text. The only state shared between calls is the permit counter behind PhotoPermit.
 */
#include "ipfs/photo_checks.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/text.h"

namespace qs::ipfs {

namespace {

bool photo_c0_or_space(unsigned char c) { return c <= 0x20; }

bool photo_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp";
}

// One WHATWG IPv4 number: decimal, 0x hex or leading-0 octal.
std::optional<std::uint64_t> photo_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero under the WHATWG rule. A lone "0" keeps its digit, since both
  // prefix tests need two characters.
  if (part.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : part) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (radix == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      d = (c | 0x20) - 'a' + 10;
    else
      return std::nullopt;
    if (d >= radix) return std::nullopt;
    n = n * radix + d;
    // Testing after each digit keeps n at or below about 2^40, so the next multiplication by up to
    // 16 fits in 64 bits and a long digit run cannot wrap round to a small value.
    if (n > 0xFFFFFFFFull * 256) return std::nullopt;  // far past any valid form
  }
  return n;
}

// The WHATWG host rule for a host whose last label is a number: a dotted
// IPv4 text, nothing when it fails (the parse fails then).
std::optional<std::string> photo_ipv4_host(std::string_view host) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed and dropped, so "1.2.3.4." has four parts.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> nums;
  for (std::string_view p : parts) {
    auto n = photo_ipv4_number(p);
    if (!n) return std::nullopt;
    nums.push_back(*n);
  }
  for (size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return std::nullopt;
  if (nums.back() >= (1ull << (8 * (5 - nums.size())))) return std::nullopt;
  std::uint64_t v = nums.back();
  for (size_t i = 0; i + 1 < nums.size(); ++i) v += nums[i] << (8 * (3 - i));
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) + "." +
         std::to_string(v & 255);
}

bool photo_ends_in_number(std::string_view host) {
  std::string_view h = host;
  if (!h.empty() && h.back() == '.') h.remove_suffix(1);
  const size_t dot = h.rfind('.');
  std::string_view last = dot == std::string_view::npos ? h : h.substr(dot + 1);
  if (last.empty()) return false;
  // Digits alone are enough, even where they form no valid number: "09" is bad octal, and
  // returning true sends it to the IPv4 rule to be refused instead of passing as a domain name.
  if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return photo_ipv4_number(last).has_value() && (last.starts_with("0x") || last.starts_with("0X"));
}

// UTS 46 to ASCII with the WHATWG settings: no hyphen or length checks.
std::optional<std::string> photo_domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // If the result did not fit, ICU would set a failure status, so the host is refused rather than
  // cut short.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                           static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // ICU reports these length and hyphen errors whatever the options, so they are masked out here.
  // Any other error bit refuses the host.
  const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                           UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

bool photo_forbidden_domain_char(unsigned char c) {
  return c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The WHATWG form of an IPv6 address: lower-case hex pieces without
// leading zeros, the first longest run of two or more zero pieces as "::",
// never a dotted IPv4 tail.
std::string photo_ipv6_text(const in6_addr& a) {
  std::array<unsigned, 8> piece{};
  for (size_t i = 0; i < 8; ++i) piece[i] = (unsigned(a.s6_addr[2 * i]) << 8) | a.s6_addr[2 * i + 1];
  // Starting from a length of 1 makes a lone zero piece lose the comparison, and 8 means no run
  // was found. The strict comparison keeps the first of equally long runs.
  size_t best = 8, best_len = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && piece[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out;
  char buf[8];
  for (size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // a run at the very start must write both. 2001:4860:0:0:0:0:0:1 comes out as 2001:4860::1.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::snprintf(buf, sizeof buf, "%x", piece[i]);
    out += buf;
    if (i + 1 < 8) out += ':';
  }
  return out;
}

}  // namespace

std::optional<std::string> whatwg_special_host(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  // Bracketed text must be an IPv6 address. It is parsed and written anew, so different spellings
  // of one address give the same host.
  if (raw.front() == '[') {
    if (raw.back() != ']') return std::nullopt;
    std::string inner(raw.substr(1, raw.size() - 2));
    in6_addr a{};
    if (inet_pton(AF_INET6, inner.c_str(), &a) != 1) return std::nullopt;
    return "[" + photo_ipv6_text(a) + "]";
  }
  // The order matters. Decoding and the UTS 46 mapping can both produce new characters, such as
  // ASCII digits from full-width ones, so the forbidden characters and the IPv4 form are tested on
  // the final text. "a%2Fb" decodes to "a/b" and is refused.
  auto decoded = percent_decode(raw);
  if (!decoded) return std::nullopt;
  auto ascii = photo_domain_to_ascii(*decoded);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii)
    if (photo_forbidden_domain_char(c)) return std::nullopt;
  if (photo_ends_in_number(*ascii)) return photo_ipv4_host(*ascii);
  return ascii;
}

namespace {

// Here a is the first byte and c the second. The masks pick ranges of the second byte: 100.64 to
// 100.127, 172.16 to 172.31, and 198.18 to 198.19.
bool photo_ipv4_public(const std::array<unsigned char, 4>& b) {
  const unsigned a = b[0], c = b[1];
  if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
  if (a == 100 && (c & 0xC0) == 64) return false;
  if (a == 169 && c == 254) return false;
  if (a == 172 && (c & 0xF0) == 16) return false;
  if (a == 192 && (c == 0 || c == 168)) return false;
  if (a == 198 && (c & 0xFE) == 18) return false;
  if (a == 198 && c == 51 && b[2] == 100) return false;
  if (a == 203 && c == 0 && b[2] == 113) return false;
  return true;
}

std::atomic<int>& photo_permits_free() {
  static std::atomic<int> free{2};
  return free;
}

}  // namespace

// Two refusals are kept apart: "unreadable" for text that does not parse, "refused" for an address
// that parses but breaks the photo rules. The rules for special schemes are tested after parsing,
// so an http address with a malformed host is reported as unreadable.
Result<PhotoUrl> check_photo_url(std::string_view given) {
  std::string_view t = given;
  while (!t.empty() && photo_c0_or_space(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && photo_c0_or_space(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  std::string s;
  for (char c : t)
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  const auto unreadable = [] { return fail(std::string(kPhotoUrlUnreadableText)); };
  const auto refused = [] { return fail(std::string(kPhotoUrlRefusedText)); };

  const size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return unreadable();
  std::string scheme = s.substr(0, colon);
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return unreadable();
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Other schemes parse as opaque addresses: read, then refused.
  if (!photo_special_scheme(scheme)) return refused();
  size_t i = colon + 1;
  while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
  // The min turns "not found" into the end of the text. A backslash ends the authority just as a
  // slash does, as WHATWG has it for these schemes.
  const size_t auth_end = std::min(s.find_first_of("/\\?#", i), s.size());
  std::string_view authority = std::string_view(s).substr(i, auth_end - i);
  bool credentials = false;
  // The last "@" is the divider, because a password may contain one itself. An empty user part, or
  // just ":", does not count as credentials.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    credentials = at > 0 && authority.substr(0, at) != ":";
    authority.remove_prefix(at + 1);
  }
  std::string_view host_raw = authority, port_raw;
  const size_t bracket = authority.rfind(']');
  const size_t port_colon = authority.rfind(':');
  // A colon before the closing bracket belongs to an IPv6 address, so only one after it starts a
  // port. An empty port is the same as none.
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host_raw = authority.substr(0, port_colon);
    port_raw = authority.substr(port_colon + 1);
  }
  std::optional<unsigned> port;
  if (!port_raw.empty()) {
    unsigned long v = 0;
    for (char c : port_raw) {
      if (c < '0' || c > '9') return unreadable();
      v = v * 10 + static_cast<unsigned long>(c - '0');
      if (v > 65535) return unreadable();
    }
    port = static_cast<unsigned>(v);
  }
  auto host = whatwg_special_host(host_raw);
  if (!host) return unreadable();
  std::string rest = s.substr(auth_end);
  const size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  // Only the path is changed; backslashes in the query stay as they are.
  std::replace(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(path_end), '\\', '/');
  // Length is measured on the text as given, before trimming. A bare "#" with nothing after it is
  // refused too.
  if (given.size() > 2048 || scheme != "https" || credentials || rest.find('#') != std::string::npos ||
      port.value_or(443) != 443)
    return refused();
  PhotoUrl url;
  url.host = *host;
  // A query directly after the host needs a path before it, so "?w=1" becomes "/?w=1".
  url.target = rest.empty() || rest.front() != '/' ? "/" + rest : rest;
  url.href = "https://" + url.host + url.target;
  return url;
}

bool is_public_address(std::string_view address) {
  const std::string text(address);
  std::array<unsigned char, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return photo_ipv4_public(v4);
  std::array<unsigned char, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) return false;
  const bool mapped = std::all_of(v6.begin(), v6.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                      v6[10] == 0xFF && v6[11] == 0xFF;
  if (mapped) return photo_ipv4_public({v6[12], v6[13], v6[14], v6[15]});
  const unsigned first = (v6[0] << 8) | v6[1];
  const unsigned second = (v6[2] << 8) | v6[3];
  // Only 2000::/3 goes on, which already leaves out loopback, link-local and unique local
  // addresses. Within it, 2001:0000 to 2001:01ff, the documentation block 2001:db8 and the 6to4
  // block 2002, which embeds an IPv4 address, are refused.
  if ((first & 0xE000) != 0x2000) return false;
  if (first == 0x2001 && (second == 0x0db8 || second < 0x0200)) return false;
  if (first == 0x2002) return false;
  return true;
}

Status check_photo_addresses(const std::vector<std::string>& addresses) {
  // An empty list is a refusal, and one address that is not public refuses the whole list.
  if (addresses.empty() || addresses.size() > 32) return fail(std::string(kPhotoAddressesRefusedText));
  for (const std::string& a : addresses)
    if (!is_public_address(a)) return fail(std::string(kPhotoAddressesRefusedText));
  return {};
}

bool looks_like_photo(std::string_view b) {
  if (b.size() < 3) return false;
  if (b.substr(0, 3) == "\xFF\xD8\xFF") return true;
  if (b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return true;
  if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a") return true;
  // The size tests come first because substr throws when its start lies past the end. The checks
  // at offset 0 need none, as a short text simply compares unequal.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return true;
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp" && (b.substr(8, 4) == "avif" || b.substr(8, 4) == "avis")) return true;
  return false;
}

bool photo_type_accepted(const std::optional<std::string>& content_type) {
  std::string_view t;
  // A missing type, or one with control or non-ASCII bytes, leaves t empty, which matches nothing
  // in the list.
  if (content_type && std::all_of(content_type->begin(), content_type->end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u <= 0x7E) || u == '\t';
      }))
    t = *content_type;
  t = trim_unicode_ws(t.substr(0, t.find(';')));
  for (std::string_view ok : {"image/jpeg", "image/png", "image/gif", "image/webp", "image/avif"})
    if (t == ok) return true;
  return false;
}

std::string photo_file_name(std::string_view address_text) {
  const size_t slash = address_text.rfind('/');
  std::string_view tail = slash == std::string_view::npos ? address_text : address_text.substr(slash + 1);
  std::string out;
  for (unsigned char c : tail) out += (c < 0x20 || c == 0x7F || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
  if (out.size() > 255) {
    // Continuation bytes of UTF-8 have the form 10xxxxxx. If a three-byte character starts at 254,
    // byte 255 is a continuation, so the cut moves back to 254 and drops the character whole.
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

std::optional<PhotoPermit> PhotoPermit::try_take() {
  std::atomic<int>& free = photo_permits_free();
  int n = free.load();
  // A failed exchange reloads n, so the loop retries with the current count and ends once it
  // reaches zero. Two threads cannot both take the last permit.
  while (n > 0)
    if (free.compare_exchange_weak(n, n - 1)) return PhotoPermit();
  return std::nullopt;
}

PhotoPermit::~PhotoPermit() {
  // A moved-from permit has held_ false, so a permit passed along through moves is returned to the
  // counter once.
  if (held_) photo_permits_free().fetch_add(1);
}

}  // namespace qs::ipfs
