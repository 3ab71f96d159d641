/*
 * Splits text at white space and reads the line-by-line JSON reply to an IPFS add.
 * parse_ipfs_add_lines cuts and trims the lines, then passes each to read_ipfs_add_line, so one
 * unreadable line does not lose the others.
 */
#include "records/text_helpers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/json.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs {
namespace {

// U8_NEXT gives a negative value for ill-formed bytes; they count as part of a word.
bool is_ws(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::vector<std::string_view> split_unicode_ws(std::string_view s) {
  std::vector<std::string_view> out;
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0, start = -1;
  while (i < len) {
    // U8_NEXT moves i past the character, so its first byte is remembered as the end of the piece.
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
    // npos is tested first because npos + 1 wraps to 0, which would keep the same reply and loop
    // forever.
    reply = nl == std::string_view::npos ? std::string_view() : reply.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_ws(line);
    if (line.empty()) continue;
    if (auto f = read_ipfs_add_line(line)) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace qs
