#pragma once
// Small text readers and clean-up rules with exact character sets.
// White space is the Unicode White_Space property throughout.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs {

// Pieces of a text between runs of white space (no empty pieces).
std::vector<std::string_view> split_unicode_ws(std::string_view s);

// A code typed from paper: i and l become 1, o becomes 0, then only the
// bytes of "0123456789abcdefghjkmnpqrstvwxyz" are kept.
std::string normalize_base32_code(std::string_view typed);
// The numbers among the white-space-separated pieces of a text; a piece
// that is not wholly a decimal number (or inf, infinity, nan) is skipped.
std::vector<double> collect_number_runs(std::string_view text);

// One line of the IPFS daemon's add reply.
struct IpfsAddedFile {
  std::string name;
  std::string hash;
};
// A JSON object with text members `Name` and `Hash`; nothing otherwise.
std::optional<IpfsAddedFile> read_ipfs_add_line(std::string_view line);
// Each non-blank line of the reply, trimmed, read as above; others skipped.
std::vector<IpfsAddedFile> parse_ipfs_add_lines(std::string_view reply);

// Strips white space and " ' ( ) < > ` 「 」 at both ends.
std::string_view trim_pasted_noise(std::string_view s);
// Strips white space and U+FEFF at both ends.
std::string_view trim_space_bom(std::string_view s);
// Every occurrence of hidden (never empty) replaced by "[키 가림]".
std::string mask_text(std::string_view text, std::string_view hidden);
// True only for a success holding exactly the expected bytes.
bool readback_matches(Result<std::string> readback, std::string_view expected);
// The parts before and after the first ".", or nothing without one.
std::optional<std::pair<std::string_view, std::string_view>> split_at_first_dot(std::string_view s);
// The first eight bytes (the caller passes ASCII digests).
std::string_view text_head8(std::string_view s);
// The largest non-negative whole `limit` among filter objects.
std::optional<uint64_t> max_filter_limit(const std::vector<Json>& filters);

inline constexpr std::string_view kMaskedKey = "[키 가림]";
inline std::string err_photo_connection() { return "안전한 사진 연결을 준비하지 못했습니다."; }
inline std::string err_x() { return "x"; }

}  // namespace qs
