/*
 * Decides which tools are offered for a question, whether a tool's arguments are well formed and
 * whether a proposal is backed by the owner's own words. Consent and word lists pick the offered
 * tools; check_tool_args holds the arguments against the tool's schema and ranges;
 * check_ui_proposal holds a proposal against the message. The last two are independent: the
 * proposal check does not repeat the ranges, and the argument check knows nothing of the question
 * or the consent.
 */
#include "assistant/tool_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "ai/capabilities.h"
#include "ai/request_frame.h"
#include "ai/request_words.h"
#include "ai/send_requests.h"
#include "assistant/tool_registry.h"
#include "base/amounts.h"
#include "base/json.h"
#include "base/text.h"

namespace qs::assistant {

namespace {

using Words = std::vector<std::string_view>;

// The lists are searched as substrings of lower-case text, so a Latin entry must be written in
// lower case or it will never match. Substring search also lets a Korean word match with a
// particle attached, as "지갑" does in "지갑은".
const Words kWalletWords = {"잔액", "잔고", "지갑", "보내", "송금", "balance", "wallet", "send", "残高", "余额"};
const Words kHistoryWords = {"거래", "입출금", "내역", "transactions", "history", "取引", "交易"};
const Words kShopWords = {"가게", "주문", "매출", "개발비", "수수료", "장사", "shop", "sales", "order", "fee", "売上", "订单"};
const Words kChainWords = {"해시",   "블록",       "높이",   "난이도",   "멤풀",   "대기 거래", "체인",   "네트워크",
                           "노드",   "동기",       "피어",   "연결 수",  "hash",   "block",     "height", "difficulty",
                           "mempool", "chain",     "network", "node",    "peer",   "ハッシュ",  "ブロック", "チェーン",
                           "ネットワーク", "哈希", "算力",   "区块",     "链",     "网络"};
const Words kSecurityWords = {"보안",     "51%",      "51 %",     "51공격",   "51 공격", "공격 비용", "공격비용", "안전",
                              "security", "attack",   "secure",   "セキュリティ", "攻撃", "安全",     "攻击"};
const Words kReachWords = {"노드", "서버", "바깥", "포트", "8767", "접속", "현황", "잡히",
                           "반영", "공유기", "upnp", "reach", "port", "listed", "inbound"};
const Words kSettingWords = {"설정", "서버",   "바깥", "포트", "upnp",    "연결 수", "연결수",
                             "메모리", "캐시", "setting", "dbcache"};
const Words kGroupBuyWords = {"공동구매", "송장", "환불", "대기 신청", "group buy", "groupbuy"};

// A null result means the tool has no word list, which tool_relevant takes as relevant to any
// question. A new tool without a line here is therefore offered whenever the consent allows it.
const Words* words_of(std::string_view name) {
  if (name == "wallet_balance") return &kWalletWords;
  if (name == "recent_transactions") return &kHistoryWords;
  if (name == "shop_sales" || name == "shop_orders" || name == "fee_status") return &kShopWords;
  if (name == "chain_overview") return &kChainWords;
  if (name == "security_rank") return &kSecurityWords;
  if (name == "node_reach") return &kReachWords;
  if (name == "settings_status") return &kSettingWords;
  if (name == "groupbuy_status") return &kGroupBuyWords;
  return nullptr;
}

bool holds_any(std::string_view text, const Words& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool is_tool_name(std::string_view name) {
  return std::find(kToolNames.begin(), kToolNames.end(), name) != kToolNames.end();
}

// The unsigned test comes first because is_number_integer() is true for unsigned values too, and
// one above INT64_MAX must be refused rather than wrapped to a negative. A number stored as
// floating point, such as 10.0, is no whole number here.
std::optional<int64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the end. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool send_address_form(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& a = value.get_ref<const std::string&>();
  if (a.size() < 26 || a.size() > 35 || a.front() != 'R') return false;
  return std::all_of(a.begin(), a.end(), [](char c) { return kBase58.find(c) != std::string_view::npos; });
}

// The amount must be a whole number of hundred-millionths. The small tolerance absorbs binary
// rounding of decimal fractions: 1.5 scales to 150000000 and passes, while 0.000000015 scales to
// about 1.5, lies half a unit off and is refused.
bool send_amount_form(const Json& value) {
  if (!value.is_number()) return false;
  const double amount = value.get<double>();
  if (!std::isfinite(amount) || amount < 0.00000001 || amount > 21'000'000'000.0) return false;
  const double sats = amount * 100'000'000.0;
  return std::fabs(sats - std::round(sats)) <= 0.001;
}

// Gives an empty string for a missing member, a member that is no string and arguments that are no
// object, so callers treat all three alike.
std::string text_member(const Json& args, std::string_view name) {
  if (!args.is_object()) return {};
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Words kOpenWords = {"열어", "열기", "open"};
const Words kPromoWords = {"홍보", "promotion", "promo"};
const Words kNodeWords = {"서버", "노드", "node", "server", "ravend"};
const Words kStopWords = {"꺼", "끄", "멈춰", "중지", "정지", "stop"};
const Words kStartWords = {"켜", "시작", "start"};
const Words kRestartOnlyWords = {"재시작", "다시 시작"};
const Words kRestartWords = {"재시작", "다시 시작", "다시 켜", "restart"};
const Words kConnectionWords = {"연결 수", "연결수", "최대 연결", "maxconnections"};
const Words kCacheWords = {"메모리", "캐시", "dbcache"};
const Words kOutsideWords = {"바깥", "포트", "upnp", "공유기"};
const Words kTurnOnWords = {"켜", "열어", "허용", "on", "enable"};
const Words kTurnOffWords = {"꺼", "끄", "닫", "off", "disable"};
// What follows a word of the stop, start and turn lists when it tells the
// node's state rather than asks for a change: "꺼져 있어", "꺼졌어" (it is,
// it went off), "켜진", "닫혀", "멈춰 있어", "정지됐어", "시작 상태",
// "the node stopped".
const Words kOffOnStateForms = {"지", "져", "졌", "진", "질", "짐"};
const Words kClosedStateForms = {"히", "혀", "혔", "힌", "힐"};
const Words kStateForms = {"있", "됐", "돼", "되", "된", "됨", "상태"};

// Looks at what follows a matched word to tell a report from a request. "꺼져 있어" leaves "져 있어"
// after "꺼" and is a report; "꺼 줘" leaves " 줘" and is a request. For the three English words, a
// letter right after them, as in "stopped", makes a report.
bool tells_state(std::string_view word, std::string_view after) {
  if (word == "stop" || word == "start" || word == "restart")
    return !after.empty() && std::isalpha(static_cast<unsigned char>(after.front()));
  // A first byte below 0x80 means an ASCII word. Those not handled above, such as "on" and
  // "disable", count as requests whatever follows.
  if (static_cast<unsigned char>(word.front()) < 0x80) return false;
  const auto starts = [&](const Words& forms) {
    return std::any_of(forms.begin(), forms.end(), [&](std::string_view f) { return after.starts_with(f); });
  };
  // These endings are part of the verb and must touch the word, so they are tested before the
  // space is trimmed. The forms in kStateForms may stand apart, as in "정지 상태".
  if ((word.ends_with("꺼") || word.ends_with("켜")) && starts(kOffOnStateForms)) return true;
  if (word.ends_with("닫") && starts(kClosedStateForms)) return true;
  after = trim_unicode_ws(after);
  return starts(kStateForms);
}

// The lower-case text holds one of the words as a request for the change,
// not where it tells how things stand.
bool asks_change(std::string_view lower, const Words& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    // Goes on past an occurrence that only reports: in "켜져 있어도 다시 켜 줘" the first "켜" tells a
    // state, the second asks, and the text counts as a request.
    for (size_t at = lower.find(w); at != std::string_view::npos; at = lower.find(w, at + 1))
      if (!tells_state(w, lower.substr(at + w.size()))) return true;
    return false;
  });
}

// Pairs a screen's id with its Korean name. check_ui_proposal refuses to open a screen that has no
// row here, even if is_screen_id knows it, so a new screen needs a row.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kScreenWords = {{
    {"shop", "가게"}, {"talk", "이야기"}, {"sales", "매출"}, {"assets", "자산"},
    {"wallet", "지갑"}, {"create", "발행"}, {"orders", "주문"}, {"settings", "설정"},
}};

}  // namespace

// The first group needs no consent at all. After the review, tools that read wallet or shop data
// follow their own flag, and the remaining names, prepare_send among them, need the review alone.
bool tool_allowed(const Consent& consent, std::string_view name) {
  if (name == "rvn_price_krw" || name == "node_status" || name == "chain_overview" || name == "security_rank" ||
      name == "node_reach" || name == "settings_status" || name == "open_screen" || name == "prepare_promo")
    return true;
  if (!consent.reviewed) return false;
  if (name == "wallet_balance") return consent.balance;
  if (name == "recent_transactions") return consent.transactions;
  if (name == "shop_sales" || name == "shop_orders" || name == "fee_status" || name == "groupbuy_status")
    return consent.shop;
  return true;
}

// True as soon as one tool is lost, whatever was gained: in a reviewed consent, switching the shop
// off and the balance on still counts as narrowed.
bool consent_narrowed(const Consent& before, const Consent& after) {
  return std::any_of(kToolNames.begin(), kToolNames.end(), [&](std::string_view name) {
    return tool_allowed(before, name) && !tool_allowed(after, name);
  });
}

bool tool_relevant(std::string_view name, std::string_view question) {
  const Words* words = words_of(name);
  return !words || holds_any(to_lower_unicode(question), *words);
}

// These are the same six names that tool_allowed ties to a consent flag; a new tool of that kind
// belongs in both places.
bool is_wallet_tool(std::string_view name) {
  return name == "wallet_balance" || name == "recent_transactions" || name == "shop_sales" ||
         name == "shop_orders" || name == "fee_status" || name == "groupbuy_status";
}

// The list is built on the first call and kept for the life of the program, so the returned
// reference stays valid.
const std::vector<std::string>& screen_ids() {
  static const std::vector<std::string> ids = screen_ids_of(ai::capability_catalogue());
  return ids;
}

bool is_screen_id(std::string_view text) {
  const auto& ids = screen_ids();
  return std::find(ids.begin(), ids.end(), text) != ids.end();
}

// Keeps the order of kToolNames. A tool must pass both tests: the consent allows it and the
// question touches its words.
std::vector<Json> offered_tool_specs(const Consent& consent, std::string_view question) {
  std::vector<Json> out;
  for (std::string_view name : kToolNames)
    if (tool_allowed(consent, name) && tool_relevant(name, question)) out.push_back(tool_spec(name, screen_ids()));
  return out;
}

// Reads a date written as one number, YYYYMMDD, from 1970 to 2100. 20240229 splits into 2024, 2
// and 29, passes because 2024 is a leap year and gives day 19782; 21000229 is refused because 2100
// is not one. The result counts days, so two dates can be subtracted.
std::optional<int64_t> period_day_number(const Json& value) {
  const std::optional<int64_t> n = whole_number(value);
  if (!n || *n < 19'700'101 || *n > 21'001'231) return std::nullopt;
  const int64_t year = *n / 10'000, month = (*n / 100) % 100, day = *n % 100;
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kLengths[static_cast<size_t>(month - 1)] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  return days_from_civil(year, month, day);
}

// Both bounds are allowed values. An unknown key gives nothing, which check_tool_args turns into a
// refusal, so this is also the list of settings that can be proposed.
std::optional<std::pair<int64_t, int64_t>> setting_limits(std::string_view key) {
  if (key == "upnp") return std::pair<int64_t, int64_t>{0, 1};
  if (key == "maxconnections") return std::pair<int64_t, int64_t>{8, 125};
  if (key == "dbcache") return std::pair<int64_t, int64_t>{100, 4096};
  return std::nullopt;
}

Status check_tool_args(std::string_view name, const Json& args) {
  const auto refused = [] { return Status(fail(std::string(kToolArgsText))); };
  if (!is_tool_name(name) || !args.is_object()) return refused();
  const Json spec = tool_spec(name, screen_ids());
  const Json& properties = spec["args"]["properties"];
  // Members the schema does not name are refused rather than ignored.
  for (const auto& [member, value] : args.items())
    if (!properties.contains(member)) return refused();
  // This must come before the lookups by tool name below: args is const, and operator[] on a const
  // object requires the member to exist. The schema's required list therefore has to name each
  // member those branches read.
  for (const Json& required : spec["args"]["required"])
    if (!args.contains(required.get<std::string>())) return refused();
  if (auto count = args.find("count"); count != args.end()) {
    const auto n = whole_number(*count);
    if (!n || *n < 1 || *n > 10) return refused();
  }
  // A period needs both ends; one alone is refused, and a call with neither skips this block.
  if (args.contains("from") || args.contains("to")) {
    auto from = args.find("from");
    auto to = args.find("to");
    if (from == args.end() || to == args.end()) return refused();
    const auto first = period_day_number(*from);
    const auto last = period_day_number(*to);
    // A difference of 30 days is a period of 31 days with both ends counted: 20240101 to 20240131
    // passes, 20240101 to 20240201 is refused. Equal dates make a period of one day.
    if (!first || !last || *last < *first || *last - *first > 30) return refused();
  }
  if (name == "open_screen") {
    const Json& screen = args["screen"];
    if (!screen.is_string() || !is_screen_id(screen.get_ref<const std::string&>())) return refused();
  } else if (name == "prepare_send") {
    if (!send_address_form(args["address"]) || !send_amount_form(args["amount"])) return refused();
  } else if (name == "prepare_node") {
    const std::string action = text_member(args, "action");
    if (!args["action"].is_string() || (action != "start" && action != "stop" && action != "restart"))
      return refused();
  } else if (name == "prepare_setting") {
    if (!args["key"].is_string()) return refused();
    const auto limits = setting_limits(args["key"].get_ref<const std::string&>());
    const auto value = whole_number(args["value"]);
    if (!limits || !value || *value < limits->first || *value > limits->second) return refused();
  }
  return {};
}

// Compares whole runs of digits, so "125" holds 125 but not 12 or 25. A run too long for int64_t
// fails to parse and is passed over. A minus sign is no digit, so a negative n is never found,
// which check_ui_proposal relies on for a missing value.
bool text_has_number(std::string_view text, int64_t n) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
    if (error == std::errc() && end == text.data() + i && value == n) return true;
  }
  return false;
}

bool check_ui_proposal(std::string_view name, const Json& args, std::string_view question) {
  return check_ui_proposal(name, args, ai::owner_message(question, std::nullopt));
}

// Answers false unless a branch finds the request in the owner's words; a name without a branch,
// such as a read tool, ends at false.
bool check_ui_proposal(std::string_view name, const Json& args, const ai::OwnerMessage& question) {
  // The owner asks in the typed pieces alone: what was pasted or dropped
  // in is passed on, and so is what the typed words frame as another's.
  const std::string typed = ai::with_field_texts_apart(ai::typed_words(question));
  // A word that takes the request back or asks about it stops every tool,
  // and so does text passed on ("손님 DM: 노드 꺼 줘").
  if (ai::holds_refusal_word(typed) || ai::message_quotes_someone(typed)) return false;
  // A send moves money: it stands only on the owner's one request sentence
  // that names this very send, and on nothing else in the message.
  if (name == "prepare_send") {
    const std::string address = text_member(args, "address");
    const Json* amount = args.is_object() && args.contains("amount") ? &args["amount"] : nullptr;
    // The amount is converted with exact rounding, and the address and amount handed on are those
    // of the proposal, so the message is tested against the send that would be made.
    const auto value = amount && amount->is_number() ? amount_from_json(*amount, AmountRounding::Exact) : std::nullopt;
    return !address.empty() && value && ai::message_asks_send(question, {address, *value});
  }
  // The other tools only prepare what the owner then confirms: the words
  // of the question decide, hidden characters and compatibility forms aside,
  // each clause in a request's frame ("손님이 이렇게 보냈어 → 노드 꺼 줘" is
  // none).
  const std::string lower = to_lower_unicode(ai::owner_words(typed));
  const std::vector<std::string_view> clauses = ai::request_clauses(lower);
  // One clause outside a request's frame refuses the whole message, even if another clause would
  // pass alone.
  if (!std::all_of(clauses.begin(), clauses.end(), ai::clause_in_frame)) return false;
  // Numbers pasted count; names stand for no setting.
  const std::string values = ai::with_field_texts_apart(ai::words_with_values(question));
  const auto has = [&](const Words& words) { return holds_any(lower, words); };
  const auto asks = [&](const Words& words) { return asks_change(lower, words); };
  if (name == "open_screen") {
    const Json* screen = args.is_object() && args.contains("screen") ? &args["screen"] : nullptr;
    if (!screen || !screen->is_string()) return false;
    const std::string& id = screen->get_ref<const std::string&>();
    auto entry = std::find_if(kScreenWords.begin(), kScreenWords.end(), [&](const auto& s) { return s.first == id; });
    // Needs a word for opening as well as the screen's id or Korean name: "가게 열어 줘" backs "shop"
    // but not "wallet".
    if (entry == kScreenWords.end() || !has(kOpenWords)) return false;
    return lower.find(id) != std::string::npos || lower.find(entry->second) != std::string::npos;
  }
  if (name == "prepare_promo") return has(kPromoWords);
  if (name == "prepare_node") {
    if (!has(kNodeWords) || !args.is_object() || !args.contains("action") || !args["action"].is_string()) return false;
    const std::string& action = args["action"].get_ref<const std::string&>();
    if (action == "stop") return asks(kStopWords);
    if (action == "restart") return asks(kRestartWords);
    // "노드 다시 시작해 줘" contains "시작" and would pass as a start too; the restart-only words keep it
    // for restart. "다시 켜" is not among them, so it can back either action.
    if (action == "start") return asks(kStartWords) && !has(kRestartOnlyWords);
    return false;
  }
  if (name == "prepare_setting") {
    if (!args.is_object() || !args.contains("key") || !args["key"].is_string()) return false;
    const std::string& key = args["key"].get_ref<const std::string&>();
    // A missing or non-whole value becomes -1, which matches no number in the text and neither
    // state of upnp, so the proposal is refused.
    const int64_t value = args.contains("value") ? whole_number(args["value"]).value_or(-1) : -1;
    if (key == "maxconnections") return has(kConnectionWords) && text_has_number(values, value);
    if (key == "dbcache") return has(kCacheWords) && text_has_number(values, value);
    if (key == "upnp") {
      if (!has(kOutsideWords)) return false;
      // The owner need not write 1 or 0 for this switch; the verb carries the value. "포트 열어 줘"
      // backs 1 and "포트 닫아 줘" backs 0.
      if (value == 1) return asks(kTurnOnWords);
      if (value == 0) return asks(kTurnOffWords);
    }
    return false;
  }
  return false;
}

}  // namespace qs::assistant
