/*
 * Cleans the asset name and link an owner types, joins an announcement, and asks the node how many
 * addresses hold an asset. fan_holders normalizes the name, queries the node and sorts the reply
 * into three outcomes: a count, an error when the asset index is off, or an uncounted record that
 * explains itself. Both kinds of record carry the same fixed texts about what a room can and
 * cannot do. Nothing is kept between calls.
 */
#include "members/fan_club.h"

#include <cmath>
#include <limits>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::members {

namespace {

constexpr std::string_view kIndexOff =
    "자산 색인이 꺼져 있어 몇 분이 가졌는지 셀 수 없습니다. 「이 컴퓨터 → 고급 → 자산 전체 색인」을 켜고 노드를 다시 "
    "시작하세요. 이미 다 받아 놓은 컴퓨터라면 처음부터 다시 훑느라 몇 시간 걸립니다 — 밤에 켜세요.";
constexpr std::string_view kNotANumber = "노드가 숫자로 답하지 않았습니다.";

// Lower case is refused here because normalize_asset_name has already upper-cased the text.
bool name_char_allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("._!/#~^").find(c) != std::string_view::npos;
}

// Whether the first character of the text is Unicode white space.
bool starts_with_space(std::string_view s) { return trim_unicode_ws(utf8_prefix(s, 1)).empty(); }

// The node can report the missing index as a text in a successful result, so checking the call for
// an error is not enough.
bool index_notice(const Json& result) {
  return result.is_string() && node_says(result.get_ref<const std::string&>(), NodeSaying::IndexOff);
}

// Brings a JSON number into int64_t without overflow; the caller must have checked that it is a
// number. Fractions are cut toward zero, so 2.9 gives 2, and values beyond the range stop at its
// ends.
int64_t count_of(const Json& number) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Unsigned goes first because is_number_integer is true for it as well, and reading
  // 18446744073709551615 as int64_t would give -1.
  if (number.is_number_unsigned()) {
    const uint64_t u = number.get<uint64_t>();
    return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
  }
  if (number.is_number_integer()) return number.get<int64_t>();
  const double d = number.get<double>();
  if (std::isnan(d)) return 0;
  // As a double this constant is 2 to the 63rd, one above the largest int64_t, so >= is needed:
  // casting that value would be undefined.
  if (d >= 9223372036854775807.0) return kMax;
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(d));
}

}  // namespace

BOOST_DESCRIBE_STRUCT(FanRoomLimits, (), (no_expiry, read_is_open, other_apps, room_claim))
const RecordForm<FanRoomLimits>& record_form(Tag<FanRoomLimits>) {
  static const RecordForm<FanRoomLimits> form = described_form<FanRoomLimits>("FanRoomLimits");
  return form;
}

const RecordForm<FanHolders>& record_form(Tag<FanHolders>) {
  // holders has no omit_absent, so the key stays in an uncounted answer too, while the other
  // optional fields disappear when unset.
  static const RecordForm<FanHolders> form{"FanHolders",
                                           {{"asset", &FanHolders::asset},
                                            {"holders", &FanHolders::holders},
                                            {"counted", &FanHolders::counted, omit_absent},
                                            {"say", &FanHolders::say},
                                            {"caveat", &FanHolders::caveat, omit_absent},
                                            {"privacy", &FanHolders::privacy, omit_absent},
                                            {"why", &FanHolders::why, omit_absent},
                                            {"ok_without", &FanHolders::ok_without, omit_absent},
                                            {"limits", &FanHolders::limits}}};
  return form;
}

FanRoomLimits fan_room_limits() {
  // The texts are matched to the fields by position: no_expiry, read_is_open, other_apps,
  // room_claim. All four are strings, so a changed order would still compile and put the wrong
  // text under a name.
  return {"「1년 회원권」처럼 기간을 정할 수는 없습니다. 자산은 한 번 보내면 그분 것이고, 우리가 도로 가져올 수 "
          "없습니다. 해마다 끊고 싶으시면 새 자산(예: FANCLUB.2026 → FANCLUB.2027)을 내고 그 해의 방을 새 자산으로 "
          "거는 방법뿐입니다.",
          "자산으로 잠근 방은 「쓰기」만 막습니다. 「읽기」는 누구나 됩니다 — 자산이 없는 분도 이 방의 글을 전부 볼 수 "
          "있습니다. 팬을 모으는 데는 그게 나을 수 있지만, 비밀 이야기는 여기 쓰시면 안 됩니다.",
          "이 규칙은 우리 앱과 우리 릴레이가 지킵니다. 다른 Nostr 프로그램으로는 자산 없이도 그 방에 글을 쓸 수 "
          "있습니다. 「비밀방」이 아니라 「단골 방」입니다.",
          "방에 붙은 자산 이름은 그 방을 만든 분이 스스로 적은 것입니다. 남이 같은 자산 이름으로 방을 하나 더 만들 수도 "
          "있으니, 보내시기 전에 방 이름을 확인해 주세요."};
}

Result<std::string> normalize_asset_name(std::string_view name) {
  // The length and character checks run on this upper-cased form, the one sent to the node: "
  // fanclub.2026 " becomes "FANCLUB.2026".
  const std::string upper = to_upper_unicode(trim_unicode_ws(name));
  if (upper.empty()) return fail("자산 이름이 비어 있습니다.");
  if (utf8_length(upper) > 80) return fail("자산 이름이 너무 깁니다: " + std::string(utf8_prefix(upper, 20)));
  // Walks by character instead of by byte, so the message can show a refused Hangul letter whole.
  // A character longer than one byte is never in the allowed set.
  for (std::string_view rest = upper; !rest.empty();) {
    const std::string_view ch = utf8_prefix(rest, 1);
    if (ch.size() != 1 || !name_char_allowed(ch[0]))
      return fail("자산 이름에 쓸 수 없는 글자가 있습니다: " + std::string(ch) +
                  "\n자산 이름은 영문 대문자와 숫자, 그리고 . _ ! / # ~ ^ 만 됩니다. 빼기표(-)와 띄어쓰기, 한글은 쓸 수 "
                  "없습니다.\n넣으신 것: " +
                  upper);
    rest.remove_prefix(ch.size());
  }
  return upper;
}

Result<std::string> normalize_fan_link(std::string_view link) {
  const std::string_view trimmed = trim_unicode_ws(link);
  // The link is optional: a blank one succeeds as an empty string, which compose_fan_announcement
  // takes as no link.
  if (trimmed.empty()) return std::string();
  if (utf8_length(trimmed) > 500) return fail("링크가 너무 깁니다. 500자 아래로 줄여 주세요.");
  bool spaced = has_control_char(trimmed);
  // Looks at every character for Unicode white space, which has_control_char alone would not
  // cover; an ordinary space is one example. The loop ends at the first hit.
  for (std::string_view rest = trimmed; !spaced && !rest.empty(); rest.remove_prefix(utf8_prefix(rest, 1).size()))
    spaced = starts_with_space(rest);
  if (spaced) return fail("링크에 띄어쓰기나 줄바꿈이 들어 있습니다. 주소만 붙여넣어 주세요.");
  // Lower-cased only to compare the beginning. The link is returned as typed, since upper and
  // lower case can matter in the rest of it.
  const std::string lower = to_lower_ascii(trimmed);
  if (!lower.starts_with("http://") && !lower.starts_with("https://"))
    return fail("링크는 http:// 또는 https:// 로 시작해야 합니다.\n넣으신 것: " + std::string(trimmed));
  return std::string(trimmed);
}

std::string compose_fan_announcement(std::string_view text, std::string_view link) {
  std::string body(trim_unicode_ws(text));
  if (!link.empty()) body += "\n" + std::string(link);
  return body;
}

// Cannot fail: if the node gives no progress either, the explanation only loses its percentage.
FanHolders fan_holders_uncounted(const std::string& name, std::string_view reason) {
  std::string why(reason);
  auto info = node_rpc("getblockchaininfo", Json::array());
  const std::optional<double> p = info ? member_f64(*info, "verificationprogress") : std::nullopt;
  if (p) {
    // Progress is a fraction: 0.456 reads as 46%. The cap keeps a value slightly over 1 from
    // showing more than 100%.
    const long long percent = std::llround(std::min(*p * 100.0, 100.0));
    why += " 지금 장부를 " + std::to_string(percent) + "%까지 훑었습니다. 다 훑으면 셀 수 있습니다.";
  } else {
    why += " 노드가 장부를 다 훑으면 셀 수 있습니다.";
  }
  return FanHolders{.asset = name,
                    .holders = std::nullopt,
                    .counted = false,
                    .say = name + " — 몇 분이 가졌는지는 아직 못 셌습니다.",
                    .why = std::move(why),
                    .ok_without = "이 숫자가 없어도 공지를 보내는 데는 지장이 없습니다.",
                    .limits = fan_room_limits()};
}

Result<FanHolders> fan_holders(std::string_view asset) {
  auto name = normalize_asset_name(asset);
  if (!name) return std::move(name).take_error();
  auto answer = node_rpc("listaddressesbyasset", Json::array({*name, true}));
  if (!answer) {
    // A switched-off index is an error because the owner has to change a setting; other failures
    // still return a record, so the page has something to show.
    if (answer.error_kind() == ErrorKind::Unavailable) return fail(std::string(kIndexOff));
    return fan_holders_uncounted(*name, "노드가 답하지 않았습니다: " + answer.message());
  }
  if (index_notice(*answer)) return fail(std::string(kIndexOff));
  int64_t count = 0;
  // A bare number is the count itself. An object is counted by its entries, so one with three keys
  // gives 3. Any other shape goes to the uncounted form.
  if (answer->is_number())
    count = count_of(*answer);
  else if (answer->is_object())
    count = static_cast<int64_t>(answer->size());
  else
    return fan_holders_uncounted(*name, kNotANumber);
  const std::string say = count == 0 ? *name + " 을(를) 가진 주소가 아직 없습니다."
                                     : *name + " 을(를) 가진 주소가 " + std::to_string(count) + "곳입니다.";
  // counted, why and ok_without are left unset, and the record form then drops them from the
  // answer.
  return FanHolders{.asset = *name,
                    .holders = count,
                    .say = say,
                    .caveat = "주소의 개수입니다. 한 분이 여러 주소에 나눠 가질 수 있고, 거래소 주소 하나가 여러 분의 몫을 "
                              "들고 있을 수도 있습니다. 사람 수와 정확히 같지는 않습니다.",
                    .privacy = "누가 가졌는지 주소 목록은 보여 드리지 않습니다. 주소 하나가 그분의 모든 거래 내역이라, "
                               "팬의 사생활입니다.",
                    .limits = fan_room_limits()};
}

}  // namespace qs::members
