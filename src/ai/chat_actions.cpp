#include "ai/chat_actions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/capabilities.h"
#include "ai/price_forms.h"
#include "ai/refund_sentence.h"
#include "ai/request_frame.h"
#include "ai/request_words.h"
#include "ai/send_requests.h"
#include "ai/typed_numbers.h"
#include "base/json.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "records/json_members.h"
#include "records/text_helpers.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace chat_form {
namespace {

const std::string* text_at(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The owner's own receiving address as the chat's state gives it.
std::string_view own_receive_address(const Json& state) {
  const Json* at = &state;
  for (std::string_view name : {"owner", "wallet"}) {
    if (!at->is_object()) return {};
    auto it = at->find(name);
    if (it == at->end()) return {};
    at = &*it;
  }
  const std::string* address = text_at(*at, "my_receive_address");
  return address && whole_rvn_address(*address) ? std::string_view(*address) : std::string_view();
}

// The unit a send names: "asset" missing, empty or "RVN" in any case is
// RVN, which no asset's name can be. Nothing when "asset" is no text.
std::optional<std::string> send_unit(const Json& action) {
  auto asset = action.find("asset");
  if (asset == action.end()) return "RVN";
  if (!asset->is_string()) return std::nullopt;
  const std::string& name = asset->get_ref<const std::string&>();
  return name.empty() || to_lower_unicode(name) == "rvn" ? std::string("RVN") : name;
}

bool send_was_asked(const Json& action, const OwnerMessage& message, std::string_view own) {
  const std::string* to = text_at(action, "to");
  auto amount_at = action.find("amount");
  if (!to || amount_at == action.end() || !amount_at->is_number()) return false;
  const auto amount = amount_from_json(*amount_at, AmountRounding::Exact);
  const std::optional<std::string> unit = send_unit(action);
  if (!amount || !unit) return false;
  if (message_asks_send(message, {*to, *amount, *unit})) return true;
  return !own.empty() && *to == own && message_asks_send(message, {{}, *amount, *unit});
}

// Two actions that do the same: equal, or sends of the same amount of the
// same unit to the same address (RVN named or not).
bool same_action(const Json& a, const Json& b) {
  if (a == b) return true;
  const std::string *type_a = text_at(a, "type"), *type_b = text_at(b, "type");
  if (!type_a || !type_b || *type_a != "send_prepare" || *type_b != "send_prepare") return false;
  return a.value("to", Json()) == b.value("to", Json()) && a.value("amount", Json()) == b.value("amount", Json()) &&
         send_unit(a) == send_unit(b);
}

using Words = std::vector<std::string_view>;

// The words by which the owner asks for each change of the set-up chat.
// The shop's own name, description and place: "이름" or "주소" alone may
// be a menu item's or a wallet's.
const Words kNameWords = {"가게 이름", "가게이름", "가게명", "가게 명",   "매장 이름", "매장이름",
                          "매장명",    "상호",     "간판",   "shop name", "store name"};
const Words kDescriptionWords = {"소개", "가게 설명", "description", "about us", "about the shop"};
const Words kLocationWords = {"위치", "가게 주소", "매장 주소", "찾아오", "location", "shop address", "store address"};
const Words kPhoneWords = {"전화", "번호", "연락처", "phone", "tel"};
const Words kAssetWords = {"자산", "토큰", "asset", "token"};
const Words kPickupWords = {"포장", "픽업", "테이크아웃", "pickup", "pick-up", "takeout", "take-out"};
const Words kDeliveryWords = {"배달", "배송", "delivery", "deliver"};
const Words kClosedWords = {"휴무", "쉬", "쉴", "쉽", "쉼", "닫", "마감", "영업", "열", "closed", "close", "open"};
const Words kPromoWords = {"홍보", "광고", "promotion", "promo", "advert", "ad"};
const Words kMenuAddWords = {"메뉴", "품목", "상품", "추가", "넣어", "등록", "menu", "item", "add"};
const Words kMenuChangeWords = {"메뉴", "품목", "상품",  "가격",  "값",   "재고",   "이용권", "기간", "수정",
                                "바꿔", "바꾸", "변경",  "팔아",  "팔자", "받아",   "받자",   "맞춰", "맞추",
                                "menu", "item", "price", "stock", "pass", "change", "sell"};
const Words kRemoveWords = {"삭제", "지워", "지우", "빼", "없애", "제거", "remove", "delete"};
// "다" is "all" only right before the removal ("다 지워"): "라떼 다
// 팔렸어" is one item.
const Words kEveryWords = {"전부", "모두", "전체", "싹", "all", "every"};
constexpr std::string_view kAllWord = "다";
const Words kThemeWords = {"색", "테마", "컬러", "디자인", "분위기", "color", "colour", "theme", "look"};
const Words kTileWords = {"단추", "버튼", "button", "tile"};
const Words kRefundWords = {"환불", "refund"};
const Words kImageWords = {"그림", "이미지", "사진", "포스터", "picture", "image", "photo", "poster"};
const Words kMapWords = {"지도", "map"};
const Words kProblemWords = {"안 돼",   "안돼", "안 되",  "안되",  "오류", "에러",  "고장",   "문제", "버그", "이상",
                             "아무 일", "멈",   "broken", "error", "bug",  "crash", "report", "신고", "보고"};

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The numbers the owner wrote, each whole (`typed_numbers`): "5,000",
// "4.5", "5천", "1만2천", "만 오천". A part of a longer number is none.
std::vector<double> written_numbers(std::string_view text) {
  std::vector<double> out;
  for (const TypedNumber& n : typed_numbers(text))
    out.push_back(static_cast<double>(n.value.sats()) / static_cast<double>(Amount::kPerRvn));
  return out;
}

// The owner wrote the value: a text within the message (case aside), a
// number as one of the whole numbers it holds ("5,000원" holds 5000, never
// 500).
bool value_written(const Json& value, std::string_view message, std::string_view lower) {
  if (value.is_string()) {
    const std::string wanted = to_lower_unicode(trim_unicode_ws(value.get_ref<const std::string&>()));
    return !wanted.empty() && lower.find(wanted) != std::string_view::npos;
  }
  if (!value.is_number()) return false;
  const double number = value.get<double>();
  const std::vector<double> written = written_numbers(message);
  return std::isfinite(number) && std::find(written.begin(), written.end(), number) != written.end();
}

bool member_written(const Json& action, std::string_view name, std::string_view message, std::string_view lower) {
  auto it = action.find(name);
  return it != action.end() && value_written(*it, message, lower);
}

// A new item's price is the one the owner gave it; none is none. A new
// item has no price to change.
bool price_written(const Json& action, std::string_view lower, const Currency& money) {
  auto it = action.find("price");
  if (it == action.end() || it->is_null()) return true;
  const std::string* name = text_at(action, "name");
  const std::string wanted = name ? to_lower_unicode(trim_unicode_ws(*name)) : std::string();
  const size_t at = wanted.empty() ? std::string_view::npos : lower.find(wanted);
  return at != std::string_view::npos && price_for_item(*it, lower, money, at, at + wanted.size(), std::nullopt, false);
}

// The telephone number is one the owner wrote whole: its digits are all
// the digits of a number in the message, its groups joined by marks
// ("010-1234-5678") or by spaces too ("010 1234 5678"), never one digit or
// one group short.
// The message holds no other telephone number (a run of seven digits or
// more): with an old number and a new one written, which is meant is not
// for the rule to guess.
constexpr size_t kPhoneDigits = 7;

bool phone_written(std::string_view value, std::string_view message) {
  const std::string wanted = digits_only(value);
  if (wanted.empty()) return false;
  bool found = false;
  for (std::string_view joining : {std::string_view("-.()+"), std::string_view("-.()+ ")}) {
    std::string digits;
    for (size_t i = 0; i <= message.size(); ++i) {
      if (i < message.size() && ascii_digit(message[i])) {
        digits += message[i];
        continue;
      }
      if (i < message.size() && joining.find(message[i]) != std::string_view::npos) continue;
      if (digits == wanted)
        found = true;
      else if (digits.size() >= kPhoneDigits && wanted.find(digits) == std::string::npos &&
               digits.find(wanted) == std::string::npos)
        return false;
      digits.clear();
    }
  }
  return found;
}

const Json* menu_of(const Json& state) {
  const Json* shop = state.is_object() ? json_member(state, "shop") : nullptr;
  const Json* menu = shop && shop->is_object() ? json_member(*shop, "menu") : nullptr;
  return menu && menu->is_array() ? menu : nullptr;
}

struct NamedItem {
  size_t index, begin, end;
};

// What may stand right before an item's name without being part of it: a
// word closed by a particle ("메뉴에서 라떼", "라떼랑 모카") or one of
// these. Any other word ("아이스 라떼") is the start of a longer name.
// A word going on from before frames one too ("근데 라떼", "참고로 라떼").
const Words kNameFrameWords = {"메뉴", "menu", "그", "저", "우리", "오늘", "지금", "또", "the", "a", "an", "and"};
const Words kNameFrameParticles = {"에서", "에",   "의", "은", "는", "을", "를", "이", "가",
                                   "랑",   "하고", "와", "과", "도", "만", ",",  ":"};

bool frames_a_name(std::string_view lower, size_t at) {
  const std::string_view before = trim_unicode_ws(lower.substr(0, at));
  if (before.empty()) return true;
  const size_t space = before.find_last_of(" \t\n");
  const std::string_view word = space == std::string_view::npos ? before : before.substr(space + 1);
  if (in_forms(word, kNameFrameWords) || going_on_word(word) || joins_clauses(word)) return true;
  return std::any_of(kNameFrameParticles.begin(), kNameFrameParticles.end(),
                     [&](std::string_view p) { return word.size() > p.size() && word.ends_with(p); });
}

// The menu's items the message names, each by the whole name written: the
// menu's names are matched longest first, and a shorter one inside a
// longer one found ("라떼" in "바닐라 라떼") or glued to a word before it
// names nothing.
std::vector<NamedItem> named_items(const Json& state, std::string_view lower) {
  const Json* menu = menu_of(state);
  if (!menu) return {};
  std::vector<std::pair<std::string, size_t>> names;
  for (size_t i = 0; i < menu->size(); ++i)
    if (const std::string* name = text_at((*menu)[i], "name"))
      if (std::string wanted = to_lower_unicode(trim_unicode_ws(*name)); !wanted.empty())
        names.emplace_back(std::move(wanted), i);
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string masked(lower);
  std::vector<NamedItem> out;
  for (const auto& [name, index] : names)
    for (size_t at = masked.find(name); at != std::string::npos; at = masked.find(name, at + name.size())) {
      if (letter_or_digit_before(lower, at) || !frames_a_name(lower, at)) continue;
      out.push_back({index, at, at + name.size()});
      std::fill(masked.begin() + static_cast<std::ptrdiff_t>(at),
                masked.begin() + static_cast<std::ptrdiff_t>(at + name.size()), '\x01');
    }
  return out;
}

// The item's price now, as the state gives it.
std::optional<Amount> item_price(const Json& state, size_t index) {
  const Json* menu = menu_of(state);
  if (!menu || index >= menu->size() || !(*menu)[index].is_object()) return std::nullopt;
  const Json* price = json_member((*menu)[index], "price");
  return price && price->is_number() ? amount_from_json(*price, AmountRounding::Exact) : std::nullopt;
}

// The currency its profile names, in upper case, where it names one of
// three letters ("RVN" for an item sold in RVN); else none.
std::string currency_code(const Json* holder) {
  const Json* code = holder && holder->is_object() ? json_member(*holder, "currency") : nullptr;
  std::string up = code && code->is_string() ? to_upper_unicode(code->get_ref<const std::string&>()) : std::string();
  return up.size() == 3 ? up : std::string();
}

// A shop whose profile names no currency sells in won, as the shop reads
// its profile.
Currency shop_money(const Json& state) {
  const std::string code = currency_code(state.is_object() ? json_member(state, "shop") : nullptr);
  return currency_named(code.empty() ? "KRW" : code);
}

Currency item_money(const Json& state, size_t index) {
  const Json* menu = menu_of(state);
  const std::string own = menu && index < menu->size() ? currency_code(&(*menu)[index]) : std::string();
  return own.empty() ? shop_money(state) : currency_named(own);
}

// The item at the action's index, as the message names it.
std::optional<NamedItem> item_named(const Json& action, const Json& state, std::string_view lower) {
  const auto index = action.find("index");
  if (index == action.end() || !index->is_number_integer() || index->get<int64_t>() < 0) return std::nullopt;
  const auto at = static_cast<size_t>(index->get<int64_t>());
  for (const NamedItem& item : named_items(state, lower))
    if (item.index == at) return item;
  return std::nullopt;
}

// The whole menu is meant: an every-word, or "다" right before the removal.
bool every_item_meant(std::string_view lower) {
  if (holds_request_word(lower, kEveryWords)) return true;
  const std::vector<std::string_view> words = split_unicode_ws(lower);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!words[i].starts_with(kAllWord)) continue;
    const std::string_view rest =
        words[i] == kAllWord && i + 1 < words.size() ? words[i + 1] : words[i].substr(kAllWord.size());
    if (std::any_of(kRemoveWords.begin(), kRemoveWords.end(), [&](std::string_view w) { return rest.starts_with(w); }))
      return true;
  }
  return false;
}

// The menu itself is what the sentence clears, not a part of it named
// before it ("시즌 메뉴 다 빼 줘"): each word for the menu stands first or
// right after one of these.
const Words kMenuWords = {"메뉴", "menu"};
const Words kWholeMenuLeads = {"타빅아", "타빅", "우리", "가게", "전체", "모든", "지금", "the", "all", "whole", "our"};

bool whole_menu_named(std::string_view lower) {
  const std::vector<std::string_view> words = split_unicode_ws(lower);
  bool named = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (std::none_of(kMenuWords.begin(), kMenuWords.end(), [&](std::string_view m) { return words[i].starts_with(m); }))
      continue;
    if (i > 0 && std::find(kWholeMenuLeads.begin(), kWholeMenuLeads.end(), words[i - 1]) == kWholeMenuLeads.end())
      return false;
    named = true;
  }
  return named;
}

// Clearing is the whole request: every word of the message is one of a
// clearing sentence's ("우리 가게 메뉴 다 지워 줘", "delete all menu
// items"). A clear beside another request ("메뉴 전부 보여 주고 품절된 거
// 빼 줘") or of a part of the menu is none.
const Words kClearWords = {"타빅아", "타빅", "우리", "가게",  "지금", "모든",   "전부", "모두",  "전체",  "싹",
                           "다",     "좀",   "제발", "줘",    "줘요", "주세요", "해",   "해줘",  "해요",  "버려",
                           "버려줘", "줄래", "the",  "whole", "our",  "my",     "all",  "every", "items", "please"};
const Words kClearMenuForms = {"", "를", "는", "도", "에서", "판", "판을", "s"};
const Words kClearEndings = {"",     "줘",       "줘요", "주세요", "해",     "해줘",
                             "해요", "해주세요", "세요", "버려",   "버려줘", "줄래"};

bool clearing_is_whole_request(std::string_view lower) {
  const auto one_of = [](std::string_view word, const Words& forms, std::string_view stem) {
    return word.starts_with(stem) && std::find(forms.begin(), forms.end(), word.substr(stem.size())) != forms.end();
  };
  for (std::string_view word : split_unicode_ws(lower)) {
    word = word.substr(0, word.find_last_not_of(".!~,") + 1);
    if (word.empty() || std::find(kClearWords.begin(), kClearWords.end(), word) != kClearWords.end()) continue;
    if (std::any_of(kMenuWords.begin(), kMenuWords.end(),
                    [&](std::string_view m) { return one_of(word, kClearMenuForms, m); }))
      continue;
    if (std::any_of(kRemoveWords.begin(), kRemoveWords.end(),
                    [&](std::string_view r) { return one_of(word, kClearEndings, r); }))
      continue;
    return false;
  }
  return true;
}

// The field of a menu item the sentence names by its words; a price by a
// price marked too.
const Words kStockWords = {"재고", "수량", "남은", "stock"};
const Words kMonthWords = {"개월", "달", "month"};
const Words kDayWords = {"일", "날", "day"};
const Words kItemNameWords = {"이름", "name"};

bool menu_set_asked(const Json& action, const Json& state, std::string_view message, std::string_view lower) {
  const std::optional<NamedItem> item = item_named(action, state, lower);
  const std::string* field = text_at(action, "field");
  auto value = action.find("value");
  if (!item || !field || value == action.end()) return false;
  const auto has = [&](const Words& words) { return holds_request_word(lower, words); };
  if (*field == "price")
    return price_for_item(*value, lower, item_money(state, item->index), item->begin, item->end,
                          item_price(state, item->index), true);
  if (*field == "stock") return has(kStockWords) && value_written(*value, message, lower);
  if (*field == "pass_months") return has(kMonthWords) && value_written(*value, message, lower);
  if (*field == "pass_days") return has(kDayWords) && value_written(*value, message, lower);
  if (*field == "name" || *field == "name_en") return has(kItemNameWords) && value_written(*value, message, lower);
  return false;
}

// A shop form field the owner names, its value written by the owner where
// it is one to copy (a telephone number, an asset name).
bool shop_field_asked(const Json& action, std::string_view message, std::string_view lower) {
  const std::string* field = text_at(action, "field");
  if (!field) return false;
  if (field->starts_with("name_")) return holds_request_word(lower, kNameWords);
  if (*field == "description") return holds_request_word(lower, kDescriptionWords);
  if (*field == "location") return holds_request_word(lower, kLocationWords);
  const std::string* value = text_at(action, "value");
  if (!value) return false;
  if (*field == "phone") return holds_request_word(lower, kPhoneWords) && phone_written(*value, message);
  if (*field == "asset") return holds_request_word(lower, kAssetWords) && value_written(Json(*value), message, lower);
  return false;
}

// Whether the owner's message asks for this action. A change (a draft of
// the shop, the menu or the home screen, a send, a refund, a paid picture,
// a map card) needs the owner's own request and its words. A screen moved
// to or a button pointed at changes nothing and the problem report is the
// owner's to send, so a question asks for them too.
// The names an action takes, in lower case: its own texts and the name of
// the menu item it changes. A name pasted counts only as one of them.
std::vector<std::string> names_taken(const Json& action, const Json& state) {
  std::vector<std::string> out;
  const auto take = [&](const Json& holder, std::string_view member) {
    if (const std::string* text = text_at(holder, member)) out.push_back(to_lower_unicode(trim_unicode_ws(*text)));
  };
  for (std::string_view member : {"name", "name_en", "label", "value", "ref"}) take(action, member);
  const Json* menu = menu_of(state);
  if (auto index = action.find("index");
      menu && index != action.end() && index->is_number_unsigned() && index->get<uint64_t>() < menu->size())
    take((*menu)[index->get<size_t>()], "name");
  return out;
}

bool chat_action_asked(const Json& action, std::string_view type, const OwnerMessage& said, const Json& state,
                       std::string_view own) {
  // The words that ask are the typed ones; the values they point at may
  // be passed on.
  const Currency money = shop_money(state);
  const std::string message = owner_words(with_field_texts_apart(words_with_values(said, names_taken(action, state))));
  const std::string lower = with_prices_corrected(to_lower_unicode(message), money);
  const std::string asked =
      with_prices_corrected(to_lower_unicode(owner_words(with_field_texts_apart(typed_words(said)))), money);
  const auto has = [&](const Words& words) { return holds_request_word(asked, words); };
  if (type == "go" || type == "point") return true;
  if (type == "report") return has(kProblemWords);
  // A send stands on the one request sentence of its own form and nothing else.
  if (type == "send_prepare") return send_was_asked(action, said, own);
  if (!message_is_owners_request(asked)) return false;
  if (type == "shop_set") return shop_field_asked(action, message, lower);
  if (type == "shop_flag") {
    const std::string* field = text_at(action, "field");
    return field && ((*field == "pickup" && has(kPickupWords)) || (*field == "delivery" && has(kDeliveryWords)));
  }
  if (type == "closed") return has(kClosedWords);
  if (type == "promo_create") return has(kPromoWords);
  if (type == "menu_add")
    return has(kMenuAddWords) && member_written(action, "name", message, lower) && price_written(action, lower, money);
  // A price is changed in so many words ("가격 바꿔") or by its change
  // ("라떼 500원 인상해 줘").
  if (type == "menu_set")
    return (has(kMenuChangeWords) || names_price_change(asked)) && menu_set_asked(action, state, message, lower);
  if (type == "menu_remove") return has(kRemoveWords) && item_named(action, state, lower).has_value();
  if (type == "menu_clear")
    return has(kRemoveWords) && every_item_meant(asked) && whole_menu_named(asked) &&
           clearing_is_whole_request(asked) && named_items(state, lower).empty();
  if (type == "theme") return has(kThemeWords);
  // A button of the owner's own bears the owner's words: asked for by name,
  // or the request it shortens written again.
  if (type == "tile_add") return member_written(action, "label", message, lower);
  if (type == "tile_remove") return has(kTileWords) && has(kRemoveWords);
  // A refund stands on its own clause read whole, as a send does.
  if (type == "refund_prepare") return has(kRefundWords) && message_asks_refund(lower);
  if (type == "image_prepare") return has(kImageWords);
  if (type == "map_register_prepare") return has(kMapWords);
  return false;
}

}  // namespace
}  // namespace chat_form

void drop_unasked_chat_actions(Json& answer, const OwnerMessage& message, const Json& state) {
  using namespace chat_form;
  if (!answer.is_object()) return;
  auto actions = answer.find("actions");
  if (actions == answer.end()) return;
  Json kept = Json::array();
  // Anything proposed that does not stand: the reply announced it, so the
  // owner reads instead that only what was asked is prepared.
  bool dropped = !actions->is_array() && !actions->is_null();
  if (actions->is_array()) {
    const std::string_view own = own_receive_address(state);
    for (Json& action : *actions) {
      const std::string* type = text_at(action, "type");
      if (!type || !is_chat_action_type(*type) || !chat_action_asked(action, *type, message, state, own)) {
        dropped = true;
        continue;
      }
      // The same action twice is one button.
      if (std::none_of(kept.begin(), kept.end(), [&](const Json& k) { return same_action(k, action); }))
        kept.push_back(std::move(action));
    }
  }
  *actions = std::move(kept);
  if (dropped) answer["reply"] = std::string(kOnlyAskedPreparedText);
}

}  // namespace qs::ai
