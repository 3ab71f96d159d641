#include "ai/form_tasks.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "ai/ai_services.h"
#include "ai/capabilities.h"
#include "ai/chat.h"
#include "ai/prompts.h"
#include "ai/provider_texts.h"
#include "ai/redaction.h"
#include "ai/roster_reading.h"
#include "ai/send_requests.h"
#include "ai/send_sentence.h"
#include "base/image_data.h"
#include "base/json.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "records/json_members.h"
#include "records/text_helpers.h"

namespace qs::ai {

namespace {

bool praising_text(const Json& value) {
  return value.is_string() && has_marketing_word(value.get_ref<const std::string&>());
}

void drop_praising_members(Json& object, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (auto it = object.find(name); it != object.end() && praising_text(*it)) object.erase(it);
}

constexpr size_t kPhrasesKept = 3;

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

bool send_was_asked(const Json& action, std::string_view message, std::string_view own) {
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
const Words kMenuChangeWords = {"메뉴", "품목", "상품",  "가격",  "값",   "재고",   "이용권", "기간",
                                "수정", "바꿔", "바꾸",  "변경",  "팔아", "팔자",   "받아",   "받자",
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

// The words that mark a number as a price: a currency after it ("5000원",
// "4.5 달러", in a shop priced in RVN "4 RVN"), or a price word before it
// ("가격 5000", "가격은 5000"). Where the shop's currency is known only its
// own words mark a price: "4000원" is no price of a shop that sells in RVN.
const Words kCurrencyWords = {"원", "달러", "won", "krw"};
const std::pair<std::string_view, Words> kCurrencyWordsOf[] = {
    {"KRW", {"원", "won", "krw"}}, {"USD", {"달러", "dollars", "dollar", "usd"}}, {"RVN", {"rvn"}},
    {"JPY", {"엔", "yen", "jpy"}}, {"EUR", {"유로", "euros", "euro", "eur"}},
};
constexpr std::string_view kWonSign = "₩";
const Words kPriceWords = {"가격", "값", "price"};
const Words kPriceWordParticles = {"", "은", "는", "을", "를", "이", "가", ":"};

// How the words beside a price mark it, from one price to another.
enum class PriceMark {
  none,
  // The new one: "5500원으로", "to 5500 won".
  to,
  // The old one, a new one to follow: "5000원에서", "원래 5000원인데",
  // "5000원 아니고", "from 5000 won".
  from,
  // The old one only where a new one follows ("5,000원을 5,500원으로"),
  // else the price itself ("5000원을 받아").
  object,
  // The old one, the next price the new one: "5000원 → 5500원".
  arrow,
  // No price but a change by so much: up ("500원 올려", "500원 더",
  // "500 won more"), down ("천 원 내려", "500원 빼서", "500 won less"), or
  // a way the words do not say ("by 500 won" beside no verb that raises
  // or lowers).
  raise,
  lower,
  change,
  // Up by so much for an item there is, the price of a new one ("추가").
  add,
  // The price it is sold at: "5000원에".
  at,
};
const Words kToMarks = {"으로", "로"};
// At a price: "5000원에 팔아", not "5000원에서".
constexpr std::string_view kAtMark = "에", kFromMark = "에서";
const Words kFromMarks = {"에서",   "인데",      "이었는데",  "였는데",   "아니고",
                          "아니라", "이 아니고", "이 아니라", "가 아니고"};
const Words kObjectMarks = {"을", "를"};
const Words kArrows = {"→", "->", "=>", "⇒", "➡", "➔"};

// The words after an amount that change a price by it, the Korean ones as
// stems, borrowed ones as Korean spells them: "500원 올려", "500원 인하",
// "500원 업", "500원 세일", "500 won cheaper".
// Which way a change goes is read from these; a number beside a price
// that no form marks as the price is a change whether or not its way is
// listed, so a word missing here leaves a change undrafted, never a price.
const Words kRaiseWords = {"올려",   "올리",  "올린", "올릴",   "인상",    "비싸게", "높여",     "높이", "높게",
                           "상향",   "할증",  "업",   "플러스", "증가",    "얹어",   "얹",       "보태", "more",
                           "higher", "extra", "up",   "plus",   "pricier", "dearer", "increase", "raise"};
const Words kLowerWords = {"내려",  "내리", "내린",    "내릴", "인하",  "빼",       "뺀",     "깎",       "할인",
                           "싸게",  "낮춰", "낮추",    "낮게", "덜",    "하향",     "다운",   "세일",     "마이너스",
                           "줄여",  "줄이", "저렴",    "차감", "적게",  "감액",     "dc",     "디씨",     "less",
                           "lower", "off",  "cheaper", "down", "minus", "discount", "reduce", "decrease", "cut"};
// "추가" after an amount adds it to an item's price ("라떼 가격 500원 추가")
// and adds a new item at that price ("메뉴에 라떼 5000원 추가해 줘").
const Words kAddWords = {"추가"};
// A share of the price, never a price: "10%", "10 퍼센트", "10프로".
const Words kPercentWords = {"%", "퍼센트", "프로", "퍼", "percent", "pct"};
// A multiple of the price: "2배로", "1.5배".
constexpr std::string_view kTimesWord = "배";
// A sign before the amount, or an arrow after it, says which way it goes.
const Words kUpSigns = {"+", "↑", "▲", "⬆"};
const Words kDownSigns = {"-", "−", "↓", "▼", "⬇"};
// "더" raises, unless a lowering word follows it ("500원 더 싸게").
constexpr std::string_view kMoreWord = "더";
// What may stand between the amount and the change: "500원만", "500원씩",
// "500원을", "500원 정도".
const Words kChangeParticles = {"만", "씩", "을", "를"};
const Words kAboutWords = {"정도", "쯤"};
// English marks stand before the amount: "to 5500 won", "from 5000 won",
// "by 500 won", "add 500 won".
constexpr std::string_view kEnglishTo = "to", kEnglishFrom = "from", kEnglishBy = "by", kEnglishAdd = "add",
                           kEnglishPlus = "plus", kEnglishMinus = "minus";
const Words kEnglishRaiseVerbs = {"raise", "increase", "up", "add"};
const Words kEnglishLowerVerbs = {"lower", "decrease", "reduce", "cut", "drop", "down", "discount"};

struct MarkedPrice {
  size_t begin, end;
  Amount value;
  PriceMark mark = PriceMark::none;
  size_t mark_at = 0;     // where the words after it begin
  bool percent = false;   // a share of the price it changes
  bool multiple = false;  // a multiple of the price it changes
  bool led = false;       // a price word stands right before it
};

bool is_change(PriceMark mark) {
  return mark == PriceMark::raise || mark == PriceMark::lower || mark == PriceMark::change || mark == PriceMark::add;
}

bool is_change(const MarkedPrice& p) { return is_change(p.mark) || p.percent || p.multiple; }

// The text starts with one of the words: a Korean one as a stem, an
// English one whole ("off" is no part of "offer").
bool starts_with_word(std::string_view text, const Words& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    if (!text.starts_with(w)) return false;
    return static_cast<unsigned char>(w[0]) >= 0x80 || text.size() == w.size() ||
           !std::isalnum(static_cast<unsigned char>(text[w.size()]));
  });
}

// Which way the words right after an amount change a price by it.
PriceMark change_after(std::string_view after) {
  for (std::string_view particle : kChangeParticles)
    if (after.starts_with(particle)) {
      after = trim_unicode_ws(after.substr(particle.size()));
      break;
    }
  for (std::string_view about : kAboutWords)
    if (after.starts_with(about)) after = trim_unicode_ws(after.substr(about.size()));
  const bool more = after.starts_with(kMoreWord);
  if (more) after = trim_unicode_ws(after.substr(kMoreWord.size()));
  if (starts_with_word(after, kLowerWords)) return PriceMark::lower;
  if (starts_with_word(after, kRaiseWords) || more) return PriceMark::raise;
  if (starts_with_word(after, kAddWords)) return PriceMark::add;
  return PriceMark::none;
}

// The English word right before the amount, its sign aside.
std::string_view english_word_before(std::string_view before) {
  before = trim_unicode_ws(before);
  size_t at = before.size();
  while (at > 0 && std::isalpha(static_cast<unsigned char>(before[at - 1]))) --at;
  return at > 0 && !std::isspace(static_cast<unsigned char>(before[at - 1])) ? std::string_view() : before.substr(at);
}

// "by 500 won" goes the way the message's verb goes: "raise … by", "cut …
// by"; with neither or both, no way.
PriceMark english_change(std::string_view lower) {
  const bool up = holds_request_word(lower, kEnglishRaiseVerbs), down = holds_request_word(lower, kEnglishLowerVerbs);
  return up == down ? PriceMark::change : up ? PriceMark::raise : PriceMark::lower;
}

// `after` is what follows the price and its currency, `before` what stands
// before its number and sign.
PriceMark price_mark(std::string_view after, std::string_view before, std::string_view lower) {
  const auto starts = [&](const Words& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return after.starts_with(w); });
  };
  if (starts(kArrows)) return PriceMark::arrow;
  if (starts(kFromMarks)) return PriceMark::from;
  if (starts(kToMarks)) return PriceMark::to;
  if (after.starts_with(kAtMark) && !after.starts_with(kFromMark)) return PriceMark::at;
  if (const PriceMark change = change_after(after); change != PriceMark::none) return change;
  if (starts(kObjectMarks)) return PriceMark::object;
  const std::string_view lead = english_word_before(before);
  if (lead == kEnglishTo) return PriceMark::to;
  if (lead == kEnglishFrom) return PriceMark::from;
  if (lead == kEnglishBy) return english_change(lower);
  if (lead == kEnglishAdd || lead == kEnglishPlus) return PriceMark::raise;
  if (lead == kEnglishMinus) return PriceMark::lower;
  return PriceMark::none;
}

bool ends_with_price_word(std::string_view before) {
  before = trim_unicode_ws(before);
  for (std::string_view particle : kPriceWordParticles) {
    if (!before.ends_with(particle)) continue;
    const std::string_view word = trim_unicode_ws(before.substr(0, before.size() - particle.size()));
    if (std::any_of(kPriceWords.begin(), kPriceWords.end(), [&](std::string_view w) { return word.ends_with(w); }))
      return true;
  }
  return false;
}

// The words of a price's currency: those of the shop's own where the
// state names it (`code`), else every currency's the table knows.
struct Currency {
  Words words;
  bool dollar = true, won = true;  // its sign before the number
};

Currency currency_named(std::string_view code) {
  if (code.empty()) return {kCurrencyWords};
  for (const auto& [listed, words] : kCurrencyWordsOf)
    if (listed == code) return {words, code == "USD", code == "KRW"};
  return {{}, false, false};
}

// The currency word at the start of the text, if one stands there whole.
std::optional<std::string_view> currency_at(std::string_view spaced, const Currency& currency) {
  for (std::string_view w : currency.words) {
    if (!spaced.starts_with(w)) continue;
    // An English word stands whole: "won" is no part of "wonder".
    if (static_cast<unsigned char>(w[0]) >= 0x80 || spaced.size() == w.size() ||
        !std::isalnum(static_cast<unsigned char>(spaced[w.size()])))
      return w;
  }
  return std::nullopt;
}

bool starts_with_any(std::string_view text, const Words& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.starts_with(w); });
}

bool letter_or_digit_before(std::string_view text, size_t at) {
  if (at == 0) return false;
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return c >= 0 && u_isalnum(c);
}

// The sign right before the number ("+500원", "-500원"): a hyphen after a
// letter or digit joins a word or a range, no sign.
PriceMark sign_before(std::string_view lower, size_t at) {
  const std::string_view before = trim_unicode_ws(lower.substr(0, at));
  for (const auto& [signs, mark] : {std::pair{&kUpSigns, PriceMark::raise}, std::pair{&kDownSigns, PriceMark::lower}})
    for (std::string_view sign : *signs) {
      if (!before.ends_with(sign)) continue;
      const size_t at_sign = before.size() - sign.size();
      if (!letter_or_digit_before(before, at_sign)) return mark;
    }
  return PriceMark::none;
}

// The prices of the message, in its order: the numbers a currency or a
// price word marks, and the shares and multiples of a price.
std::vector<MarkedPrice> marked_prices(std::string_view lower, const Currency& money) {
  std::vector<MarkedPrice> out;
  for (const TypedNumber& n : typed_numbers(lower)) {
    std::string_view spaced = trim_unicode_ws(lower.substr(n.end));
    const PriceMark sign = sign_before(lower, n.begin);
    // "10% 올려", "2배로": a change by a share or a multiple.
    const bool times = lower.substr(n.end).starts_with(kTimesWord);
    if (times || starts_with_word(spaced, kPercentWords)) {
      const auto word = std::find_if(kPercentWords.begin(), kPercentWords.end(),
                                     [&](std::string_view w) { return spaced.starts_with(w); });
      const std::string_view after = trim_unicode_ws(spaced.substr(times ? kTimesWord.size() : word->size()));
      PriceMark mark = sign != PriceMark::none ? sign : change_after(after);
      if (mark == PriceMark::add) mark = PriceMark::raise;
      MarkedPrice share{n.begin,
                        n.end,
                        n.value,
                        mark == PriceMark::none ? PriceMark::change : mark,
                        static_cast<size_t>(after.data() - lower.data()),
                        !times};
      share.multiple = times;
      out.push_back(share);
      continue;
    }
    const std::optional<std::string_view> currency = currency_at(spaced, money);
    const size_t mark_sign = money.dollar && n.begin > 0 && lower[n.begin - 1] == '$'    ? 1
                             : money.won && lower.substr(0, n.begin).ends_with(kWonSign) ? kWonSign.size()
                                                                                         : 0;
    const std::string_view before = lower.substr(0, n.begin - mark_sign);
    const bool led = ends_with_price_word(before);
    if (!currency && mark_sign == 0 && !led) continue;
    if (currency) spaced = trim_unicode_ws(spaced.substr(currency->size()));
    PriceMark mark = price_mark(spaced, before, lower);
    // "500원↑": the arrow after it.
    if (mark == PriceMark::none || mark == PriceMark::arrow) {
      if (starts_with_any(spaced, kUpSigns)) mark = PriceMark::raise;
      if (starts_with_any(spaced, kDownSigns) && !starts_with_any(spaced, kArrows)) mark = PriceMark::lower;
    }
    if (sign != PriceMark::none) mark = sign;
    MarkedPrice price{n.begin, n.end, n.value, mark, static_cast<size_t>(spaced.data() - lower.data())};
    price.led = led;
    out.push_back(price);
  }
  // "라떼 5000원, 아메리카노 4000원으로": prices listed before one marked
  // 으로 share its mark.
  for (size_t i = out.size(); i-- > 1;) {
    MarkedPrice& listed = out[i - 1];
    if (listed.mark == PriceMark::none && lower.substr(listed.mark_at).starts_with(",") &&
        out[i].mark == PriceMark::to &&
        lower.substr(listed.end, out[i].begin - listed.end).find_first_of(".!?\n") == std::string_view::npos)
      listed.mark = PriceMark::to;
  }
  return out;
}

bool same_price(const Json& value, Amount price) {
  const auto amount = value.is_number() ? amount_from_json(value, AmountRounding::Exact) : std::nullopt;
  return amount && *amount == price;
}

// What ends the clause of a name before its price: a request ("넣어 줘",
// "추가해") or a sentence's mark.
const Words kClauseEnds = {"줘", "줘요", "주세요", "주십시오", "해", "해요"};
// A verb joined to the next clause by 고 ("올리고", "인상하고", "해 주고",
// "내려 두고"): what follows is another request. 고 after another stem
// ("재고", "아니고") joins nothing.
const Words kJoiningVerbEnds = {"리고", "하고", "주고", "두고", "놓고", "추고", "이고", "빼고", "려고", "팔고", "받고"};

bool joins_clauses(std::string_view word) {
  return std::any_of(kJoiningVerbEnds.begin(), kJoiningVerbEnds.end(),
                     [&](std::string_view e) { return word.ends_with(e); });
}

// A topic of its own: a word that 은 or 는 closes ("우유 추가는",
// "원가는", "아이스 라떼는"); a price word so closed ("가격은") is the
// price's own.
const Words kTopicParticles = {"은", "는"};

// Nothing between the two places takes the price to another clause or
// another topic. The word the first place stands in is its own ("라떼는
// 5000원").
bool same_clause(std::string_view lower, size_t from, size_t to) {
  if (to < from) return false;
  const std::string_view between = lower.substr(from, to - from);
  std::vector<std::string_view> words = split_unicode_ws(between);
  if (!words.empty() && words.front().data() == between.data()) words.erase(words.begin());
  for (std::string_view word : words) {
    if (word.find_first_of(".!?") != std::string_view::npos) return false;
    const std::string_view bare = word.substr(0, word.find_last_not_of(",~") + 1);
    if (std::any_of(kClauseEnds.begin(), kClauseEnds.end(), [&](std::string_view e) { return bare.ends_with(e); }) ||
        joins_clauses(bare))
      return false;
    for (std::string_view particle : kTopicParticles) {
      if (bare.size() <= particle.size() || !bare.ends_with(particle)) continue;
      const std::string_view noun = bare.substr(0, bare.size() - particle.size());
      if (std::find(kPriceWords.begin(), kPriceWords.end(), noun) == kPriceWords.end()) return false;
    }
  }
  return true;
}

// The clause of the price is its own, opened by a price word right after
// the request for the item ("라떼 넣어 줘. 가격은 4500원"): it gives the
// price of that item.
bool price_clause_follows(std::string_view lower, size_t from, size_t at) {
  const std::vector<std::string_view> words = split_unicode_ws(lower.substr(from, at - from));
  if (words.size() < 2) return false;
  const std::string_view closing = words[words.size() - 2];
  const std::string_view bare = closing.substr(0, closing.find_last_not_of(",~") + 1);
  const bool closed =
      closing.find_first_of(".!") != std::string_view::npos ||
      std::any_of(kClauseEnds.begin(), kClauseEnds.end(), [&](std::string_view e) { return bare.ends_with(e); });
  const std::string_view opening = words.back();
  return closed && std::any_of(kPriceWords.begin(), kPriceWords.end(), [&](std::string_view w) {
           return opening.starts_with(w) && std::find(kPriceWordParticles.begin(), kPriceWordParticles.end(),
                                                      opening.substr(w.size())) != kPriceWordParticles.end();
         });
}

// A count of two or more ("2잔", "두 개") or a set ("세트", "묶음") between
// the name and the price: the price is of several, not of the item.
const Words kCounters = {"잔", "개", "병",  "컵",    "조각",   "인분",  "팩", "박스", "봉",   "묶음",  "세트",
                         "판", "캔", "cup", "glass", "bottle", "piece", "pc", "box",  "pack", "slice", "serving"};
// Counted, but one thing: "3개월" is a pass's length.
const Words kNotCounters = {"개월"};
const Words kSetWords = {"세트", "묶음", "패키지", "콤보", "set", "bundle", "combo", "pack"};
const Words kCountWords = {"두",  "세",    "네",   "다섯", "여섯", "일곱",  "여덟",  "아홉", "열",
                           "two", "three", "four", "five", "six",  "seven", "eight", "nine", "ten"};

bool several_between(std::string_view lower, size_t from, size_t to) {
  const std::vector<std::string_view> words = split_unicode_ws(lower.substr(from, to - from));
  const auto counter_at = [](std::string_view rest) {
    const auto starts = [&](std::string_view w) { return rest.starts_with(w); };
    return std::any_of(kCounters.begin(), kCounters.end(), starts) &&
           std::none_of(kNotCounters.begin(), kNotCounters.end(), starts);
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (std::any_of(kSetWords.begin(), kSetWords.end(), [&](std::string_view w) { return word.starts_with(w); }))
      return true;
    std::string_view rest = word;
    size_t count = 0;
    const size_t digits = std::min(word.find_first_not_of("0123456789"), word.size());
    if (digits > 0) {
      std::from_chars(word.data(), word.data() + digits, count);
      rest = word.substr(digits);
    } else if (auto native = std::find_if(kCountWords.begin(), kCountWords.end(),
                                          [&](std::string_view w) { return word.starts_with(w); });
               native != kCountWords.end()) {
      count = 2;  // every word of the list counts two or more
      rest = word.substr(native->size());
    } else {
      continue;
    }
    if (rest.empty() && i + 1 < words.size()) rest = words[i + 1];
    if (count >= 2 && counter_at(rest)) return true;
  }
  return false;
}

// Where the clause that holds `at` begins: after the last word before it
// that ends a clause ("라떼 가격 올리고 아메리카노 …"), or at the start.
size_t clause_start(std::string_view lower, size_t at) {
  size_t start = 0;
  for (std::string_view word : split_unicode_ws(lower.substr(0, at))) {
    const size_t from = static_cast<size_t>(word.data() - lower.data());
    if (from + word.size() >= at) break;  // the word at `at` is the clause's own
    if (const size_t mark = word.find_last_of(".!?"); mark != std::string_view::npos) start = from + mark + 1;
    const std::string_view bare = word.substr(0, word.find_last_not_of(",~") + 1);
    if (std::any_of(kClauseEnds.begin(), kClauseEnds.end(), [&](std::string_view e) { return bare.ends_with(e); }) ||
        joins_clauses(bare))
      start = from + word.size();
  }
  return start;
}

// Where the clause that goes on at `from` ends: after the word that ends
// it (a request, a verb joined to the next clause, a sentence's mark), or
// at the end of the text.
size_t clause_end(std::string_view lower, size_t from) {
  const std::string_view rest = lower.substr(from);
  for (std::string_view word : split_unicode_ws(rest)) {
    const size_t at = static_cast<size_t>(word.data() - lower.data());
    if (const size_t mark = word.find_first_of(".!?"); mark != std::string_view::npos) return at + mark;
    const std::string_view bare = word.substr(0, word.find_last_not_of(",~") + 1);
    if (std::any_of(kClauseEnds.begin(), kClauseEnds.end(), [&](std::string_view e) { return bare.ends_with(e); }) ||
        joins_clauses(bare))
      return at + word.size();
  }
  return lower.size();
}

// The words of the clause in [from, to) say which way it changes a price:
// up, down, or neither or both (`change`). "더" raises unless a lowering
// word stands with it ("더 싸게").
PriceMark clause_way(std::string_view lower, size_t from, size_t to) {
  bool up = false, down = false, more = false;
  for (std::string_view word : split_unicode_ws(lower.substr(from, to - from))) {
    up = up || starts_with_word(word, kRaiseWords) || starts_with_word(word, kEnglishRaiseVerbs);
    down = down || starts_with_word(word, kLowerWords) || starts_with_word(word, kEnglishLowerVerbs);
    more = more || word == kMoreWord;
  }
  if (up == down && !(more && !down)) return PriceMark::change;
  return down ? PriceMark::lower : PriceMark::raise;
}

// The clause in [from, to) changes a price: a word of a change, a sign, a
// share or a multiple stands in it. 추가 is a change only of an item there
// is (of a new one it adds the item).
bool clause_changes(std::string_view lower, size_t from, size_t to, const std::vector<MarkedPrice>& prices,
                    bool existing) {
  for (const MarkedPrice& p : prices)
    if (p.begin >= from && p.end <= to && is_change(p) && (existing || p.mark != PriceMark::add)) return true;
  for (std::string_view word : split_unicode_ws(lower.substr(from, to - from)))
    if (word == kMoreWord || starts_with_word(word, kRaiseWords) || starts_with_word(word, kLowerWords) ||
        starts_with_word(word, kEnglishRaiseVerbs) || starts_with_word(word, kEnglishLowerVerbs) ||
        (existing && starts_with_word(word, kAddWords)))
      return true;
  return false;
}

// What may follow "가격 5500원" in its clause for the number to be the
// price: its particle, a verb that sets or takes a price, the request's
// ending. Any other word may change the price by the number, so the
// number is no price there.
// A particle stands alone there ("5000원 을"); the rest are the stems of
// their words ("바꿔 줘", "변경해 주세요", "받을게"): a word that only starts
// like a particle ("가산", "이상") is none of them.
const Words kSettingParticles = {"으로", "로", "을", "를", "은", "는", "이", "가", "만", "에", "요", "좀"};
const Words kSettingWords = {"바꿔", "바꾸", "바꿈",   "변경", "수정", "설정", "정해", "정하", "맞춰",   "맞추",
                             "책정", "해",   "하자",   "할게", "할께", "할래", "하기", "줘",   "주세요", "주십시오",
                             "주라", "줄래", "부탁",   "메뉴", "지금", "바로", "이제", "부터", "오늘",   "내일",
                             "받아", "받자", "받을",   "팔아", "팔자", "팔게", "등록", "적어", "change", "set",
                             "make", "it",   "please", "now",  "is",   "to",   "for",  "the"};

bool only_setting_words(std::string_view lower, size_t from, size_t to) {
  if (to <= from) return true;
  for (std::string_view word : split_unicode_ws(lower.substr(from, to - from))) {
    const std::string_view bare = word.substr(0, word.find_last_not_of(",.!~?") + 1);
    if (!bare.empty() &&
        std::find(kSettingParticles.begin(), kSettingParticles.end(), bare) == kSettingParticles.end() &&
        !starts_with_word(bare, kSettingWords))
      return false;
  }
  return true;
}

// `base` changed by the price's amount, share or multiple the way `way`
// says; none where the way or the base is unknown, a share or multiple of
// it comes to no whole amount, or the price goes below nothing.
std::optional<Amount> changed_price(std::optional<Amount> base, const MarkedPrice& change, PriceMark way) {
  if (!base) return std::nullopt;
  // "2배로": a multiple needs no word of its way, and lowers nothing.
  if (change.multiple) {
    if (way == PriceMark::lower) return std::nullopt;
    const __int128 times = static_cast<__int128>(base->sats()) * change.value.sats();
    if (times % Amount::kPerRvn != 0 || times / Amount::kPerRvn > INT64_MAX) return std::nullopt;
    return Amount::from_sats(static_cast<int64_t>(times / Amount::kPerRvn));
  }
  if (way == PriceMark::change) return std::nullopt;
  Amount by = change.value;
  if (change.percent) {
    constexpr __int128 kWhole = static_cast<__int128>(100) * Amount::kPerRvn;
    const __int128 share = static_cast<__int128>(base->sats()) * change.value.sats();
    if (share % kWhole != 0) return std::nullopt;
    by = Amount::from_sats(static_cast<int64_t>(share / kWhole));
  }
  const Amount price = way == PriceMark::lower ? *base - by : *base + by;
  if (price.is_negative()) return std::nullopt;
  return price;
}

// The item's clause, where the words about its price stand.
struct ItemClause {
  size_t begin, end;
  bool existing;  // an item there is, or a new one
};

// Of a price and those after it in its clause, the one the owner gives the
// item. A number is the new price only in a form that says it is: marked
// 으로/로, 에 or "to", after an arrow or "A에서", or after a price word
// ("가격 5500원") in a clause with no change in it and nothing after it but
// what sets a price; a new item's price beside no change. Any other number
// beside a price is a change, made to the price named before it or else to
// `current`, the item's price now, where its way is known; never the price
// itself.
std::optional<Amount> new_price(const std::vector<MarkedPrice>& prices, size_t i, std::string_view lower,
                                std::optional<Amount> current, const ItemClause& clause) {
  bool after_arrow = false;
  for (std::optional<Amount> base = current;; ++i) {
    const MarkedPrice& p = prices[i];
    // A new item's price is the amount added with it; a share is of no
    // price but one there is.
    if (p.mark == PriceMark::add && !clause.existing && !p.percent && !p.multiple) return p.value;
    const MarkedPrice* next =
        i + 1 < prices.size() && same_clause(lower, p.end, prices[i + 1].begin) ? &prices[i + 1] : nullptr;
    const auto change = [&] {
      if (next && next->mark == PriceMark::to) return std::optional<Amount>(next->value);
      const PriceMark way = p.mark == PriceMark::change || p.mark == PriceMark::none
                                ? clause_way(lower, clause.begin, clause.end)
                                : p.mark;
      return changed_price(base, p, way);
    };
    if (p.percent || p.multiple) return change();
    switch (p.mark) {
      case PriceMark::arrow:
        if (!next) return std::nullopt;
        base = p.value;
        after_arrow = true;
        continue;
      case PriceMark::from:
      case PriceMark::object:
        if (next && next->mark == PriceMark::to) return next->value;
        if (next && is_change(*next)) {
          base = p.value;
          continue;
        }
        if (p.mark == PriceMark::from) return std::nullopt;
        break;
      case PriceMark::raise:
      case PriceMark::lower:
      case PriceMark::change:
      case PriceMark::add: return change();
      case PriceMark::to:
      case PriceMark::at: return p.value;
      case PriceMark::none: break;
    }
    if (after_arrow) return p.value;
    const bool changes = clause_changes(lower, clause.begin, clause.end, prices, clause.existing);
    if (!clause.existing) return changes ? std::nullopt : std::optional<Amount>(p.value);
    if (p.led && !changes && only_setting_words(lower, p.mark_at, clause.end)) return p.value;
    return change();
  }
}

bool new_price_is(const Json& value, const std::vector<MarkedPrice>& prices, size_t i, std::string_view lower,
                  std::optional<Amount> current, const ItemClause& clause) {
  const std::optional<Amount> price = new_price(prices, i, lower, current, clause);
  return price && same_price(value, *price);
}

// The price the owner gave the item named at [begin, end): the first price
// marked after its name in the name's own clause (or in a clause a price
// word opens right after), from one price to another the new one; else
// the message's only one, before the name. A price of several is none.
// `current` is the item's price now, for a change by an amount; an item
// not `existing` is a new one.
bool price_for_item(const Json& value, std::string_view lower, const Currency& money, size_t name_begin,
                    size_t name_end, std::optional<Amount> current, bool existing) {
  const std::vector<MarkedPrice> prices = marked_prices(lower, money);
  for (size_t i = 0; i < prices.size(); ++i) {
    const MarkedPrice& p = prices[i];
    if (p.begin < name_end) continue;
    if (!same_clause(lower, name_end, p.begin) && !price_clause_follows(lower, name_end, p.begin)) return false;
    const ItemClause clause{clause_start(lower, name_begin), clause_end(lower, p.end), existing};
    return !several_between(lower, name_end, p.begin) && new_price_is(value, prices, i, lower, current, clause);
  }
  if (prices.size() != 1) return false;
  const ItemClause clause{clause_start(lower, prices.front().begin), clause_end(lower, name_end), existing};
  return prices.front().end <= name_begin && same_clause(lower, prices.front().end, name_begin) &&
         !several_between(lower, prices.front().end, name_begin) &&
         new_price_is(value, prices, 0, lower, current, clause);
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

// "5000원 말고 5500원으로": 말고 right after a price that a new one follows
// in its clause names the old price, as 아니고 does, and takes no request
// back. Elsewhere it still does ("라떼 말고 …").
constexpr std::string_view kInsteadWord = "말고", kNotWord = "아니고";

std::string with_prices_corrected(std::string lower, const Currency& money) {
  const std::vector<MarkedPrice> prices = marked_prices(lower, money);
  for (size_t i = prices.size(); i-- > 1;) {  // from the end: the places before stay
    const MarkedPrice &old = prices[i - 1], &next = prices[i];
    if (lower.compare(old.mark_at, kInsteadWord.size(), kInsteadWord) == 0 && next.mark == PriceMark::to &&
        same_clause(lower, old.end, next.begin))
      lower.replace(old.mark_at, kInsteadWord.size(), kNotWord);
  }
  return lower;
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
const Words kNameFrameWords = {"메뉴",   "menu", "그",  "저", "우리", "오늘", "지금",
                               "그리고", "또",   "the", "a",  "an",   "and"};
const Words kNameFrameParticles = {"에서", "에",   "의", "은", "는", "을", "를", "이", "가",
                                   "랑",   "하고", "와", "과", "도", "만", ",",  ":"};

bool frames_a_name(std::string_view lower, size_t at) {
  const std::string_view before = trim_unicode_ws(lower.substr(0, at));
  if (before.empty()) return true;
  const size_t space = before.find_last_of(" \t\n");
  const std::string_view word = space == std::string_view::npos ? before : before.substr(space + 1);
  if (std::find(kNameFrameWords.begin(), kNameFrameWords.end(), word) != kNameFrameWords.end() || joins_clauses(word))
    return true;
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

// The currency of the shop's prices as the state names it (upper case),
// or of the item's own where it has one ("RVN" for an item sold in RVN);
// empty where the state names none.
std::string currency_code(const Json* holder) {
  const Json* code = holder && holder->is_object() ? json_member(*holder, "currency") : nullptr;
  return code && code->is_string() ? to_upper_unicode(trim_unicode_ws(code->get_ref<const std::string&>()))
                                   : std::string();
}

Currency shop_money(const Json& state) {
  return currency_named(currency_code(state.is_object() ? json_member(state, "shop") : nullptr));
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
bool chat_action_asked(const Json& action, std::string_view type, std::string_view typed, const Json& state,
                       std::string_view own) {
  const std::string message = owner_words(typed);
  const Currency money = shop_money(state);
  const std::string lower = with_prices_corrected(to_lower_unicode(message), money);
  const auto has = [&](const Words& words) { return holds_request_word(lower, words); };
  if (type == "go" || type == "point") return true;
  if (type == "report") return has(kProblemWords);
  // A send stands on the one request sentence of its own form and nothing else.
  if (type == "send_prepare") return send_was_asked(action, typed, own);
  if (!message_is_owners_request(lower)) return false;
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
    return (has(kMenuChangeWords) || has(kRaiseWords) || has(kLowerWords)) &&
           menu_set_asked(action, state, message, lower);
  if (type == "menu_remove") return has(kRemoveWords) && item_named(action, state, lower).has_value();
  if (type == "menu_clear")
    return has(kRemoveWords) && every_item_meant(lower) && whole_menu_named(lower) &&
           clearing_is_whole_request(lower) && named_items(state, lower).empty();
  if (type == "theme") return has(kThemeWords);
  // A button of the owner's own bears the owner's words: asked for by name,
  // or the request it shortens written again.
  if (type == "tile_add") return member_written(action, "label", message, lower);
  if (type == "tile_remove") return has(kTileWords) && has(kRemoveWords);
  if (type == "refund_prepare") return has(kRefundWords);
  if (type == "image_prepare") return has(kImageWords);
  if (type == "map_register_prepare") return has(kMapWords);
  return false;
}

}  // namespace

std::string_view strip_code_fence(std::string_view text) {
  const std::string_view trimmed = trim_unicode_ws(text);
  if (!trimmed.starts_with("```")) return trimmed;
  std::string_view rest = trimmed.substr(3);
  if (rest.starts_with("json")) rest.remove_prefix(4);
  const size_t close = rest.find("```");
  if (close == std::string_view::npos) return trimmed;
  return trim_unicode_ws(rest.substr(0, close));
}

void drop_praise_texts(Json& value) {
  if (!value.is_object()) return;
  drop_praising_members(value, {"description_ko", "description", "description_en", "reply"});
  if (auto phrases = value.find("phrases"); phrases != value.end() && phrases->is_array()) {
    Json kept = Json::array();
    for (const Json& phrase : *phrases) {
      if (kept.size() == kPhrasesKept) break;
      if (!phrase.is_string()) continue;
      const std::string_view text = trim_unicode_ws(phrase.get_ref<const std::string&>());
      if (text.empty() || has_marketing_word(text)) continue;
      kept.push_back(std::string(text));
    }
    *phrases = std::move(kept);
  }
  if (auto items = value.find("items"); items != value.end() && items->is_array())
    for (Json& item : *items)
      if (item.is_object()) drop_praising_members(item, {"description", "description_ko"});
}

Result<Json> ai_json_task(std::string_view provider, std::string_view task, std::string_view input) {
  if (task == "cert_roster_photo") return fail(std::string(kRosterPhotoNeedsImageText));
  if (trim_unicode_ws(input).empty()) return fail(std::string(kFormInputEmptyText));
  // An empty stored key still goes out: the provider's refusal says why.
  auto key = provider_call_key(provider);
  if (!key) return std::move(key).take_error();
  auto system = ai_task_prompt(task);
  if (!system) return std::move(system).take_error();
  ChatShape shape;
  shape.anthropic_max_tokens = kFormTaskTokens;
  shape.json_reply = true;
  shape.raw_reply = true;  // the key is hidden in texts only: a member name keeps it
  auto reply = ai_chat_with_key(provider, std::move(*key), *system, input, shape);
  if (!reply) return std::move(reply).take_error();
  auto parsed = json_parse(strip_code_fence(reply->text));
  if (!parsed) return fail(redact_api_key(std::string(kUnreadableAnswerText) + reply->text, reply->key));
  drop_praise_texts(*parsed);
  redact_json_strings(*parsed, reply->key);
  return std::move(*parsed);
}

void drop_unasked_chat_actions(Json& answer, std::string_view message, const Json& state) {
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

Result<Json> owner_chat_turn(std::string_view provider, std::string_view message, const Json& state,
                             const Json& history) {
  auto answer = ai_json_task(provider, "chat", owner_chat_input(message, state, history));
  if (answer) drop_unasked_chat_actions(*answer, message, state);
  return answer;
}

std::string owner_chat_input(std::string_view message, const Json& state, const Json& history) {
  std::string out = "BACKGROUND KNOWLEDGE (for answering questions; never invent beyond it):\n";
  out += kAiBackground;
  out += "\n";
  out += kOwnerStance;
  out += "\n\nCURRENT STATE:\n";
  out += json_write_pretty(state);
  out += "\n\nRECENT CONVERSATION:\n";
  out += json_write(history);
  out += "\n\nOWNER SAYS:\n";
  out += trim_unicode_ws(message);
  return out;
}

Result<RosterTable> ai_read_image_task(std::string_view provider, std::string_view task, std::string_view image) {
  if (task != "cert_roster_photo") return fail(std::string(kUnknownTaskText));
  auto picture = image_data_url(image, kRosterPhotoBytes);
  if (!picture) return std::move(picture).take_error();
  const std::string data = base64_encode(picture->bytes);
  auto key = provider_call_key(provider);
  if (!key) return std::move(key).take_error();

  const Json anthropic = Json::array(
      {Json{{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", picture->type}, {"data", data}}}},
       Json{{"type", "text"}, {"text", std::string(kRosterInstruction)}}});
  const Json gemini = Json::array({Json{{"inline_data", {{"mime_type", picture->type}, {"data", data}}}},
                                   Json{{"text", std::string(kRosterInstruction)}}});
  const Json openai = roster_openai_content("data:" + picture->type + ";base64," + data);
  const UserParts parts{anthropic, gemini, openai};
  ChatShape shape;
  shape.anthropic_max_tokens = kRosterTokens;
  shape.json_reply = true;
  shape.parts = &parts;
  shape.timeout = ai_service_settings().request_timeout;
  shape.raw_reply = true;
  auto reply = ai_chat_with_key(provider, std::move(*key), kRosterPhotoTaskPrompt, kRosterInstruction, shape);
  if (!reply) return std::move(reply).take_error();

  auto parsed = json_parse(strip_code_fence(reply->text));
  std::optional<RosterTable> table = parsed ? roster_table_from_json(*parsed) : std::nullopt;
  if (!table) return fail(roster_failure_text(reply->text, reply->key));
  const auto hide = [&](std::string& text) { text = redact_api_key(text, reply->key); };
  for (RosterRow& row : table->rows)
    for (std::string* text : {&row.recipient, &row.course, &row.grade, &row.date, &row.number, &row.note}) hide(*text);
  hide(table->why);
  return std::move(*table);
}

}  // namespace qs::ai
