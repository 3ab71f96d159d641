#include "ai/price_forms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "ai/request_frame.h"
#include "ai/request_words.h"
#include "ai/typed_numbers.h"
#include "base/json.h"
#include "base/text.h"
#include "records/text_helpers.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace price_form {
namespace {

using Words = std::vector<std::string_view>;

// The words that mark a number as a price: a currency after it ("5000원",
// "4.5 달러", in a shop priced in RVN "4 RVN"), or a price word before it
// ("가격 5000", "가격은 5000"). Where the shop's currency is known only its
// own words mark a price: "4000원" is no price of a shop that sells in RVN.
struct CurrencyOf {
  std::string_view code;
  Currency currency;
};
const CurrencyOf kCurrencies[] = {
    {"KRW", {{"원", "won", "krw"}, {"₩"}}},
    {"USD", {{"달러", "dollars", "dollar", "usd"}, {"$"}}},
    {"RVN", {{"rvn", "레이븐코인", "레이븐"}, {}}},
    {"JPY", {{"엔", "yen", "jpy"}, {"¥"}}},
    {"EUR", {{"유로", "euros", "euro", "eur"}, {"€"}}},
};
// What a thing costing so much is: "만원짜리로" is "to one of 만원".
constexpr std::string_view kWorthWord = "짜리";
// A half of the price: "반값으로".
constexpr std::string_view kHalfPrice = "반값";
// The native counts of a multiple: "두 배".
constexpr std::pair<std::string_view, int64_t> kCountsOfTimes[] = {{"두", 2}, {"세", 3}, {"네", 4}, {"다섯", 5}};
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

// What may follow "가격 5500원" in its clause for the number to be the
// price: its particle, a verb that sets or takes a price, the request's
// ending. Any other word may change the price by the number, so the
// number is no price there.
// A particle stands alone there ("5000원 을"); the rest are the stems of
// their words ("바꿔 줘", "변경해 주세요", "받을게"): a word that only starts
// like a particle ("가산", "이상") is none of them.
const Words kSettingParticles = {"으로", "로", "을", "를", "은", "는", "이", "가", "만", "에", "요", "좀"};
const Words kSettingWords = {"바꿔", "바꾸", "바꿈", "변경",   "수정", "설정", "정해", "정하", "맞춰",   "맞추",
                             "책정", "해",   "하자", "할게",   "할께", "할래", "하기", "줘",   "주세요", "주십시오",
                             "주라", "줄래", "부탁", "메뉴",   "지금", "바로", "이제", "부터", "오늘",   "내일",
                             "받아", "받자", "받을", "팔아",   "팔자", "팔게", "등록", "적어", "좋겠",   "change",
                             "set",  "make", "it",   "please", "now",  "is",   "to",   "for",  "the"};

// The marks a price's number may take glued: a particle of the price's
// forms ("5000으로", "5000에", "5000을").
bool marks_a_price(std::string_view rest) {
  return starts_with_any(rest, kToMarks) || starts_with_any(rest, kFromMarks) || rest.starts_with(kAtMark) ||
         starts_with_any(rest, kObjectMarks) || starts_with_any(rest, kChangeParticles) ||
         starts_with_any(rest, kSettingParticles);
}

// "배" stands for a multiple right after the number, glued or apart, as a
// word of its own or with a particle ("2배로", "2 배만"): "2 배달" is none.
bool times_word_at(std::string_view spaced) {
  if (!spaced.starts_with(kTimesWord)) return false;
  const std::string_view rest = spaced.substr(kTimesWord.size());
  return rest.empty() || !letter_or_digit_at(rest, 0) || marks_a_price(rest);
}

// A half or a multiple in words, not figures: "반값으로", "두 배로". Each
// comes in its place among the prices read.
void add_spoken_multiples(std::string_view lower, std::vector<MarkedPrice>& out) {
  const auto add = [&](size_t begin, size_t end, Amount value) {
    const std::string_view after = trim_unicode_ws(lower.substr(end));
    const PriceMark mark = change_after(after);
    MarkedPrice multiple{begin, end, value,
                         mark == PriceMark::none || mark == PriceMark::add ? PriceMark::change : mark,
                         static_cast<size_t>(after.data() - lower.data())};
    multiple.multiple = true;
    out.insert(
        std::upper_bound(out.begin(), out.end(), begin, [](size_t at, const MarkedPrice& p) { return at < p.begin; }),
        multiple);
  };
  for (const std::string_view word : split_unicode_ws(lower)) {
    const auto begin = static_cast<size_t>(word.data() - lower.data());
    if (word.starts_with(kHalfPrice)) add(begin, begin + kHalfPrice.size(), Amount::from_sats(Amount::kPerRvn / 2));
    for (const auto& [count, value] : kCountsOfTimes) {
      if (!word.starts_with(count)) continue;
      // Glued ("두배로") or the next word ("두 배로").
      const std::string_view rest =
          word.size() > count.size() ? word.substr(count.size()) : trim_unicode_ws(lower.substr(begin + count.size()));
      if (times_word_at(rest))
        add(begin, static_cast<size_t>(rest.data() - lower.data()) + kTimesWord.size(),
            Amount::from_sats(value * Amount::kPerRvn));
    }
  }
}

// The prices of the message, in its order: the numbers a currency or a
// price word marks, and the shares and multiples of a price.
std::vector<MarkedPrice> marked_prices(std::string_view lower, const Currency& money) {
  std::vector<MarkedPrice> out;
  for (const TypedNumber& n : typed_numbers(lower)) {
    std::string_view spaced = trim_unicode_ws(lower.substr(n.end));
    const PriceMark sign = sign_before(lower, n.begin);
    // "10% 올려", "2배로", "2 배로": a change by a share or a multiple.
    const bool times = times_word_at(spaced);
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
    const auto money_sign = std::find_if(money.signs.begin(), money.signs.end(),
                                         [&](std::string_view s) { return lower.substr(0, n.begin).ends_with(s); });
    const size_t mark_sign = money_sign == money.signs.end() ? 0 : money_sign->size();
    const std::string_view before = lower.substr(0, n.begin - mark_sign);
    const bool led = ends_with_price_word(before);
    if (!currency && mark_sign == 0 && !led) continue;
    // A number glued to a word of no price ("1할", "5달러" where won is the
    // shop's) is no amount of its money.
    if (!currency && mark_sign == 0 && letter_or_digit_at(lower, n.end) && !marks_a_price(lower.substr(n.end)))
      continue;
    if (currency) spaced = trim_unicode_ws(spaced.substr(currency->size()));
    if (spaced.starts_with(kWorthWord)) spaced = spaced.substr(kWorthWord.size());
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
  add_spoken_multiples(lower, out);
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

// A verb in [from, to) takes or sells at the price: "받아", "팔자".
const Words kPriceTakingVerbs = {"받", "팔"};

bool takes_the_price(std::string_view lower, size_t from, size_t to) {
  if (to <= from) return false;
  const std::vector<std::string_view> words = split_unicode_ws(lower.substr(from, to - from));
  return std::any_of(words.begin(), words.end(),
                     [](std::string_view w) { return starts_with_any(w, kPriceTakingVerbs); });
}

// `base` changed by the price's amount, share or multiple the way `way`
// says; none where the way or the base is unknown, a share or multiple of
// it comes to no whole amount, or the price goes below nothing.
std::optional<Amount> changed_price(std::optional<Amount> base, const MarkedPrice& change, PriceMark way) {
  if (!base) return std::nullopt;
  // "2배로", "반값": a multiple needs no word of its way, and goes no way
  // against one.
  if (change.multiple) {
    const bool up = change.value.sats() > Amount::kPerRvn;
    if ((way == PriceMark::lower && up) || (way == PriceMark::raise && !up)) return std::nullopt;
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
    // Taken or sold at it, with nothing but what sets a price: "라떼 만원 받자".
    if (!changes && only_setting_words(lower, p.mark_at, clause.end) && takes_the_price(lower, p.mark_at, clause.end))
      return p.value;
    return change();
  }
}

bool new_price_is(const Json& value, const std::vector<MarkedPrice>& prices, size_t i, std::string_view lower,
                  std::optional<Amount> current, const ItemClause& clause) {
  const std::optional<Amount> price = new_price(prices, i, lower, current, clause);
  return price && same_price(value, *price);
}

}  // namespace
}  // namespace price_form

Currency currency_named(std::string_view code) {
  for (const auto& [listed, currency] : price_form::kCurrencies)
    if (listed == code) return currency;
  return {};
}

bool price_for_item(const Json& value, std::string_view lower, const Currency& money, size_t name_begin,
                    size_t name_end, std::optional<Amount> current, bool existing) {
  using namespace price_form;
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

bool names_price_change(std::string_view lower) {
  return holds_request_word(lower, price_form::kRaiseWords) || holds_request_word(lower, price_form::kLowerWords);
}

std::string with_prices_corrected(std::string lower, const Currency& money) {
  using namespace price_form;
  constexpr std::string_view kInsteadWord = "말고", kNotWord = "아니고";
  const std::vector<MarkedPrice> prices = marked_prices(lower, money);
  for (size_t i = prices.size(); i-- > 1;) {  // from the end: the places before stay
    const MarkedPrice &old = prices[i - 1], &next = prices[i];
    if (lower.compare(old.mark_at, kInsteadWord.size(), kInsteadWord) == 0 && next.mark == PriceMark::to &&
        same_clause(lower, old.end, next.begin))
      lower.replace(old.mark_at, kInsteadWord.size(), kNotWord);
  }
  return lower;
}

}  // namespace qs::ai
