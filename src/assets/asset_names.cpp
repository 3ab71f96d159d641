#include "assets/asset_names.h"

#include <cstdint>

#include "base/json.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"

namespace qs::assets {

namespace {

constexpr std::string_view kRootShortText = "루트 이름은 3글자 이상이어야 합니다";
constexpr std::string_view kRootCharsText = "루트 이름에는 영문 대문자·숫자·점·밑줄만 쓸 수 있습니다";
constexpr std::string_view kQualifierOneText = "자격 증명은 「#이름」 하나입니다 — / 나 # 를 더 붙일 수 없습니다";
constexpr std::string_view kRestrictedOneText = "제한 자산은 「$이름」 하나입니다 — / 나 # 를 더 붙일 수 없습니다";
constexpr std::string_view kSubEmptyText = "/ 뒤에 하위 이름이 필요합니다";
constexpr std::string_view kSubCharsText = "하위 이름에는 영문 대문자·숫자·점·밑줄만 쓸 수 있습니다";
constexpr std::string_view kTagEmptyText = "# 뒤에 고유 태그가 필요합니다";
constexpr std::string_view kTooLongText = "이름은 30자를 넘을 수 없습니다 (주인 표시 `!` 자리를 한 칸 비웁니다)";
constexpr std::size_t kNameMaxBytes = 30;
constexpr std::size_t kLookupMaxBytes = 64;

bool names_plain_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

bool names_all_plain(std::string_view s) {
  for (char c : s)
    if (!names_plain_byte(c)) return false;
  return true;
}

// The text between the first `mark` and the next one (or the end).
std::string_view names_after_first(std::string_view name, char mark) {
  auto p = name.find(mark);
  std::string_view rest = name.substr(p + 1);
  return rest.substr(0, rest.find(mark));
}

// Control characters and Unicode white space (the name form refuses them).
bool names_refused_code_point(std::uint32_t cp) {
  if (cp < 33 || (cp >= 127 && cp <= 159)) return true;
  if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
      cp == 0x202F || cp == 0x205F || cp == 0x3000)
    return true;
  return false;
}

}  // namespace

Json validate_asset_name(std::string_view name) {
  std::string kind = "root";
  double burn = 500.0;
  if (!name.empty() && name.front() == '#') {
    kind = "qualifier";
    burn = 1000.0;
  } else if (!name.empty() && name.front() == '$') {
    kind = "restricted";
    burn = 1500.0;
  } else if (name.find('#') != std::string_view::npos) {
    kind = "unique";
    burn = 5.0;
  } else if (name.find('/') != std::string_view::npos) {
    kind = "sub";
    burn = 100.0;
  }
  std::string_view root = name.substr(std::min(name.find_first_not_of("#$"), name.size()));
  root = root.substr(0, root.find_first_of("/#"));

  Json problems = Json::array();
  if (root.size() < 3) problems.push_back(kRootShortText);
  if (!root.empty() && !names_all_plain(root)) problems.push_back(kRootCharsText);
  if (kind == "qualifier" || kind == "restricted") {
    if (name.find('/') != std::string_view::npos || name.find('#', 1) != std::string_view::npos)
      problems.push_back(kind == "qualifier" ? kQualifierOneText : kRestrictedOneText);
  } else if (kind == "sub") {
    std::string_view sub = names_after_first(name, '/');
    if (sub.empty())
      problems.push_back(kSubEmptyText);
    else if (!names_all_plain(sub))
      problems.push_back(kSubCharsText);
  } else if (kind == "unique") {
    if (names_after_first(name, '#').empty()) problems.push_back(kTagEmptyText);
  }
  if (name.size() > kNameMaxBytes) problems.push_back(kTooLongText);

  Json out = Json::object();
  out["valid"] = problems.empty();
  out["problems"] = std::move(problems);
  out["kind"] = kind;
  out["burn"] = burn;
  return out;
}

Result<std::string> normalize_asset_name(std::string_view text) {
  const std::string_view t = trim_unicode_ws(text);
  if (t.empty() || !utf8_valid(t) || utf8_length(t) > kLookupMaxBytes) return fail(std::string(kAssetNameCheckText));
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    if (names_refused_code_point(cp)) return fail(std::string(kAssetNameCheckText));
    i += len;
  }
  return std::string(t);
}

NameStatus asset_name_status(const std::string& name) {
  if (name.empty() || name.size() > kLookupMaxBytes) return NameStatus::Unconfirmed;
  Result<Json> chain = node_rpc("getblockchaininfo", Json::array());
  Result<Json> asset = node_rpc("getassetdata", Json::array({name}));
  return asset_name_verdict(name, chain, asset);
}

}  // namespace qs::assets
