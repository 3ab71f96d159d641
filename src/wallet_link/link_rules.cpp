/*
 * Decides whether a phone's spend request may be paid now, and tests or converts the short texts
 * that come with the wallet link. check_spend_request finds the request and its link, then weighs
 * the day's sum from spent_today, the amount and the fee against the link's limit, adding with
 * saturation throughout. Nothing here loads, saves or locks: callers pass the state in, hold the
 * lock themselves and save what refuse_link_requests changes.
 */
#include "wallet_link/link_rules.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::wallet_link {

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::mutex& wallet_link_lock() {
  // Built once on first use, even with several threads arriving together. The mutex is not
  // recursive, so code that holds it must not call anything that locks it again.
  static std::mutex lock;
  return lock;
}

std::filesystem::path link_home() { return app_home_dir(); }

int64_t link_now_ms() { return std::max<int64_t>(now_unix_ms(), 0); }

uint64_t add_saturating(uint64_t a, uint64_t b) {
  // The subtraction cannot wrap, while a + b could. A sum past the top stays at the top instead of
  // turning into a small number that would fit under a limit.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t spent_today(const WalletLinkState& state, std::string_view link_id, int64_t now_ms,
                     std::string_view leave_out) {
  uint64_t sum = 0;
  for (const auto& [id, spend] : state.spends)
    if (spend.link_id == link_id && spend.at > now_ms - kDayMs && id != leave_out) sum = add_saturating(sum, spend.sats);
  // A payment in flight has no spend entry yet, so its amount and fee are held against the day
  // from the request itself. The contains test keeps a request that already has an entry from
  // counting twice.
  for (const auto& [id, req] : state.requests)
    if (req.link_id == link_id && id != leave_out && !state.spends.contains(id) &&
        (req.status == "sending" || req.status == "unknown"))
      sum = add_saturating(sum, add_saturating(req.sats, req.fee));
  return sum;
}

Result<CheckedRequest> check_spend_request(const WalletLinkState& state, const std::string& id, int64_t now_ms,
                                           uint64_t fee) {
  const auto req = state.requests.find(id);
  if (req == state.requests.end() || req->second.status != "pending") return fail("이미 처리했거나 없는 요청이에요.");
  const auto link = std::find_if(state.links.begin(), state.links.end(),
                                 [&](const Link& l) { return l.link_id == req->second.link_id; });
  if (link == state.links.end() || link->revoked) return fail("연결이 끊긴 폰의 요청이에요.");
  if (req->second.expires < now_ms) return fail("요청 시간(10분)이 지났어요.");
  // The request's own id is left out of the day's sum because its amount and the fee are added
  // here. With 700 spent, an amount of 250 and a limit of 1000, a fee of 50 passes and 51 is
  // refused.
  const uint64_t total =
      add_saturating(add_saturating(spent_today(state, link->link_id, now_ms, id), req->second.sats), fee);
  if (total > link->daily_sats) return fail("수수료까지 합치면 오늘 한도를 넘어요.");
  return CheckedRequest{req->second, *link};
}

bool looks_like_rvn_address(std::string_view text) {
  // The length test comes first, so front() is not reached on an empty text.
  return text.size() >= 26 && text.size() <= 35 && text.front() == 'R' &&
         std::all_of(text.begin(), text.end(), [](char c) { return kBase58.find(c) != std::string_view::npos; });
}

bool all_rvn_addresses(const Json& values) {
  if (!values.is_array()) return false;
  return std::all_of(values.begin(), values.end(), [](const Json& v) {
    return v.is_string() && looks_like_rvn_address(v.get_ref<const std::string&>());
  });
}

const Json* first_p_tag(const Json& tags) {
  if (!tags.is_array()) return nullptr;
  for (const Json& tag : tags)
    if (tag.is_array() && !tag.empty() && tag[0].is_string() && tag[0].get_ref<const std::string&>() == "p") return &tag;
  return nullptr;
}

void refuse_link_requests(WalletLinkState& state, std::string_view link_id) {
  for (auto& [id, req] : state.requests)
    if (req.link_id == link_id && req.status == "pending") {
      req.status = "refused";
      req.refused = "revoked";
      req.result.reset();
    }
}

std::optional<uint64_t> parse_sats_text(std::string_view text) {
  // Eighteen digits stay below 10^18, so the sum below cannot overflow. Refusing a leading zero
  // also refuses "0" itself.
  if (text.empty() || text.size() > 18 || text.front() == '0' || !all_digits(text)) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

std::optional<uint64_t> parse_rvn_amount(std::string_view text) {
  std::string s;
  for (char c : trim_unicode_ws(text))
    if (c != ',') s.push_back(c);
  const auto dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  // A second dot ends up in the fraction and fails the digit test. Eleven integer digits times
  // 10^8 still fit in 64 bits.
  if (whole.empty() || whole.size() > 11 || fraction.size() > 8 || !all_digits(whole) || !all_digits(fraction))
    return std::nullopt;
  // Padding on the right turns the decimals into satoshi: "1,000.5" gives 1000 and "50000000", so
  // 100,050,000,000.
  fraction.resize(8, '0');
  return std::stoull(whole) * 100'000'000ULL + std::stoull(fraction);
}

std::string clean_link_name(std::string_view text, std::string_view fallback) {
  std::string out;
  std::size_t chars = 0;
  const std::string_view s = trim_unicode_ws(text);
  for (std::size_t i = 0; i < s.size() && chars < 40;) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the UTF-8 character, so the limit of 40 counts characters
    // and does not cut one in half.
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view ch = s.substr(i, len);
    i += len;
    const bool c0 = lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F are control characters too, written in UTF-8 as C2 80 to C2 9F.
    const bool c1 = len == 2 && lead == 0xC2 && ch.size() == 2 && static_cast<unsigned char>(ch[1]) <= 0x9F;
    if (c0 || c1) continue;
    out.append(ch);
    ++chars;
  }
  return out.empty() ? std::string(fallback) : out;
}

}  // namespace qs::wallet_link
