/*
 * Judges asset names in three separate steps: whether a new name follows the naming rules, whether
 * typed text is fit for a lookup, and whether the chain already has the name. validate_asset_name
 * works on the text alone, and issue_new_asset runs it before anything is asked of the node.
 * normalize_asset_name is looser, as it only trims and refuses unfit characters. asset_name_status
 * alone calls the node, and it blocks on two calls. No state is kept between calls.
 */
#include "assets/asset_names.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/json.h"
#include "base/record_describe.h"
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
// The chain's further rules, which the node applies to every issue.
constexpr std::string_view kTagCharsText =
    "고유 태그에는 영문자·숫자와 - @ $ % & * ( ) [ ] { } _ . ? : 만 쓸 수 있습니다";
constexpr std::string_view kPunctuationText =
    "점(.)과 밑줄(_)은 이름 조각의 처음이나 끝에 올 수 없고, 둘을 잇달아 쓸 수도 없습니다";
constexpr std::string_view kReservedText = "RVN·RAVEN·RAVENCOIN 은 레이븐코인이 쓰는 이름이라 쓸 수 없습니다";
constexpr std::string_view kTooLongMarkedText = "이 종류의 이름은 표시(#·$)와 태그를 합쳐 32자를 넘을 수 없습니다";
// Bytes, for root and sub names. Their owner token adds "!", so a name of 30 makes a token of 31.
constexpr std::size_t kNameMaxBytes = 30;
constexpr std::size_t kMarkedNameMaxBytes = 32;
constexpr std::size_t kLookupMaxBytes = 64;

// Plain ASCII ranges, so the locale has no say. Lower case, "!" and the bytes of non-ASCII letters
// fail.
bool names_plain_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

// True for empty text; callers report an empty part on their own.
bool names_all_plain(std::string_view s) {
  for (char c : s)
    if (!names_plain_byte(c)) return false;
  return true;
}

// Neither "/" nor "#" is allowed, so a second "#" is caught here: "QUORN#A#B" has the tag "A#B",
// which fails.
bool names_tag_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-@$%&*()[]{}_.?:").find(c) != std::string_view::npos;
}

// A "." or "_" at either end of a part, or two of them side by side.
bool names_bad_punctuation(std::string_view part) {
  const auto mark = [](char c) { return c == '.' || c == '_'; };
  // Must come first: front() and back() on an empty view are undefined. Empty parts get their own
  // text elsewhere.
  if (part.empty()) return false;
  if (mark(part.front()) || mark(part.back())) return true;
  for (std::size_t i = 1; i < part.size(); ++i)
    if (mark(part[i]) && mark(part[i - 1])) return true;
  return false;
}

// The parts of `s` between the "/" marks.
std::vector<std::string_view> names_parts(std::string_view s) {
  // Holds at least one part, so front() on the result is fine: "" gives one empty part, and "A//B"
  // gives "A", "" and "B".
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const auto at = s.find('/', from);
    out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// Control characters and Unicode white space (the name form refuses them).
bool names_refused_code_point(std::uint32_t cp) {
  // Below 33 covers the control characters and the space; 127 to 159 covers DEL and the second
  // control block, U+0085 included.
  if (cp < 33 || (cp >= 127 && cp <= 159)) return true;
  if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
      cp == 0x202F || cp == 0x205F || cp == 0x3000)
    return true;
  return false;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(NameCheck, (), (valid, problems, kind, burn))
const RecordForm<NameCheck>& record_form(Tag<NameCheck>) {
  static const RecordForm<NameCheck> form = described_form<NameCheck>("NameCheck");
  return form;
}

// Gathers the problems instead of stopping at the first, so the user sees them together. Kind and
// burn are filled in even for a bad name; an empty one comes back as an invalid root with 500.
NameCheck validate_asset_name(std::string_view name) {
  std::string kind = "root";
  std::int64_t burn = 500;
  // The order of the tests decides the kind. A leading mark wins, and "#" is looked for before "/"
  // because "QUORN/GAME#LAMP001" holds both and is unique, not sub.
  if (!name.empty() && name.front() == '#') {
    kind = "qualifier";
    burn = 1000;
  } else if (!name.empty() && name.front() == '$') {
    kind = "restricted";
    burn = 1500;
  } else if (name.find('#') != std::string_view::npos) {
    kind = "unique";
    burn = 5;
  } else if (name.find('/') != std::string_view::npos) {
    kind = "sub";
    burn = 100;
  }
  const bool marked = kind == "qualifier" || kind == "restricted";
  // The name without its kind mark, and the part before a unique tag.
  const std::string_view body = name.substr(std::min(name.find_first_not_of("#$"), name.size()));
  // Without a "#", find gives npos and substr keeps the whole body.
  const std::string_view before_tag = body.substr(0, body.find('#'));
  const std::vector<std::string_view> parts = names_parts(before_tag);
  const std::string_view root = marked ? body.substr(0, body.find_first_of("/#")) : parts.front();

  std::vector<std::string> problems;
  if (root.size() < 3) problems.emplace_back(kRootShortText);
  if (!root.empty() && !names_all_plain(root)) problems.emplace_back(kRootCharsText);
  // Collected over the root and the later parts, so the punctuation text appears once however many
  // parts break the rule.
  bool bad_punctuation = names_bad_punctuation(root);
  if (marked) {
    // The search for "#" starts at 1 to pass over a qualifier's own mark.
    if (name.find('/') != std::string_view::npos || name.find('#', 1) != std::string_view::npos)
      problems.emplace_back(kind == "qualifier" ? kQualifierOneText : kRestrictedOneText);
  } else {
    bool empty_part = false;
    bool odd_part = false;
    // Starts at 1 because parts[0] is the root, checked above.
    for (std::size_t i = 1; i < parts.size(); ++i) {
      empty_part = empty_part || parts[i].empty();
      odd_part = odd_part || !names_all_plain(parts[i]);
      bad_punctuation = bad_punctuation || names_bad_punctuation(parts[i]);
    }
    if (empty_part)
      problems.emplace_back(kSubEmptyText);
    else if (odd_part)
      problems.emplace_back(kSubCharsText);
    if (kind == "unique") {
      // A unique name starts with neither mark, so body is the whole name and the "#" is sure to
      // be found.
      const std::string_view tag = body.substr(body.find('#') + 1);
      if (tag.empty())
        problems.emplace_back(kTagEmptyText);
      else if (!std::all_of(tag.begin(), tag.end(), names_tag_byte))
        problems.emplace_back(kTagCharsText);
    }
  }
  if (bad_punctuation) problems.emplace_back(kPunctuationText);
  // Only the root is compared, and as a whole: "#RVN" is refused, while "RAVENS" and "QUORN/RVN"
  // pass this test.
  if (root == "RVN" || root == "RAVEN" || root == "RAVENCOIN") problems.emplace_back(kReservedText);
  const bool with_owner_mark = kind == "root" || kind == "sub";
  // Counts the whole name in bytes, any leading mark included: a sub name of 31 is refused, a
  // unique one of 32 passes.
  if (name.size() > (with_owner_mark ? kNameMaxBytes : kMarkedNameMaxBytes))
    problems.emplace_back(with_owner_mark ? kTooLongText : kTooLongMarkedText);

  const bool valid = problems.empty();
  return NameCheck{valid, std::move(problems), std::move(kind), Amount::from_sats(burn * Amount::kPerRvn)};
}

// Changes nothing but the ends: case is kept, and white space inside the name is refused, not
// removed. Naming rules are not applied, so an owner token such as "QUORN!" passes.
Result<std::string> normalize_asset_name(std::string_view text) {
  const std::string_view t = trim_unicode_ws(text);
  if (t.empty() || !utf8_valid(t) || utf8_length(t) > kLookupMaxBytes) return fail(std::string(kAssetNameCheckText));
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    // The lead byte alone gives the length. This relies on utf8_valid above: no stray continuation
    // byte can stand here, and t[i + k] stays in range.
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The shift keeps the lead byte's payload bits. U+3000 is E3 80 80: 0xE3 & 0x0F is 3, and two
    // steps of six bits make 0x3000, which is refused.
    std::uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    if (names_refused_code_point(cp)) return fail(std::string(kAssetNameCheckText));
    i += len;
  }
  return std::string(t);
}

NameStatus asset_name_status(const std::string& name) {
  // Answered without the node. Unconfirmed rather than Free, so asset_name_taken turns it into a
  // failure and no issue goes ahead.
  if (name.empty() || name.size() > kLookupMaxBytes) return NameStatus::Unconfirmed;
  // A failed call does not end the function: both results, errors included, go to
  // asset_name_verdict, which makes the decision.
  Result<Json> chain = node_rpc("getblockchaininfo", Json::array());
  Result<Json> asset = node_rpc("getassetdata", Json::array({name}));
  return asset_name_verdict(name, chain, asset);
}

}  // namespace qs::assets
