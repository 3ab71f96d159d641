#include "shop/shop_names.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"

namespace qs::shop {

namespace {

bool has_shop_prefix(std::string_view s) { return s.starts_with(kShopPrefix) || s.starts_with(kOldShopPrefix); }

std::string trimmed_upper(std::string_view s) { return to_upper_unicode(trim_unicode_ws(s)); }

bool name_char_ok(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }
bool dot_or_underscore(char c) { return c == '.' || c == '_'; }

}  // namespace

bool is_shop_asset_name(std::string_view name) {
  const std::string_view t = trim_unicode_ws(name);
  return t.find_first_of("!#$/~") == std::string_view::npos && t.size() >= 6 && has_shop_prefix(t);
}

std::string shop_asset_name(std::string_view input) {
  const std::string up = trimmed_upper(input);
  std::string_view rest = up;
  while (has_shop_prefix(rest)) rest.remove_prefix(5);
  std::string out(kShopPrefix);
  for (size_t i = 0; i < rest.size();) {
    const unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // One "_" per character, whatever its length in bytes.
    const size_t len = utf8_prefix(rest.substr(i), 1).size();
    out += '_';
    i += len ? len : 1;
  }
  return out;
}

std::vector<std::string> shop_name_problems(std::string_view full) {
  std::vector<std::string> out;
  if (!full.starts_with(kShopPrefix)) {
    out.emplace_back("새 가게 이름은 QS.S. 로 시작합니다. 다른 종류 글자(QS.M. 등)나 옛 SHOP. 으로는 만들 수 없어요.");
  } else if (const std::string_view rest = full.substr(kShopPrefix.size()); rest.empty()) {
    out.emplace_back("가게 이름을 영문으로 적어 주세요.");
  } else {
    if (!std::all_of(rest.begin(), rest.end(), name_char_ok))
      out.emplace_back("가게 이름에는 영문 대문자·숫자·점(.)·밑줄(_)만 쓸 수 있어요.");
    bool doubled = dot_or_underscore(rest.front()) || dot_or_underscore(rest.back());
    for (size_t i = 1; i < rest.size() && !doubled; ++i)
      doubled = dot_or_underscore(rest[i - 1]) && dot_or_underscore(rest[i]);
    if (doubled) out.emplace_back("점·밑줄을 두 번 이어 쓰거나, 점·밑줄로 시작하거나 끝날 수 없어요.");
    bool banned = false;
    for (size_t start = 0; start <= rest.size();) {
      const size_t dot = std::min(rest.find('.', start), rest.size());
      const std::string_view piece = rest.substr(start, dot - start);
      banned = banned || piece == "RVN" || piece == "DOROD" || piece == "RAVENCOIN";
      start = dot + 1;
    }
    if (banned) out.emplace_back("RVN·DOROD·RAVENCOIN 은 가게 이름에 쓸 수 없어요.");
  }
  if (full.size() > 30) out.emplace_back("전체 이름은 30자를 넘을 수 없어요.");
  return out;
}

std::string shop_history_name(std::string_view input) {
  std::string up = trimmed_upper(input);
  if (has_shop_prefix(up)) return up;
  return std::string(kOldShopPrefix) + up;
}

std::vector<std::string> owned_shop_asset_names(const std::vector<Json>& answers) {
  std::vector<std::string> names;
  for (const Json& answer : answers) {
    if (!answer.is_object()) continue;
    for (auto it = answer.begin(); it != answer.end(); ++it) {
      const std::string& key = it.key();
      if (key.empty() || key.back() != '!') continue;
      std::string name = key.substr(0, key.size() - 1);
      if (is_shop_asset_name(name)) names.push_back(std::move(name));
    }
  }
  std::stable_sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace qs::shop
