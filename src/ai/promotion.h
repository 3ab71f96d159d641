#pragma once
// Promotion drafts: the owner's wish, the facts the model may use (the
// program's fact sheet, the shop's public facts, or only the owner's own
// sentence) and one owner use of the day for four channel drafts. The
// drafts are shown for the owner to copy; nothing is posted. Blocking: run
// it on the blocking pool.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/usage_counters.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

inline constexpr std::size_t kPromoRequestChars = 10'000;
inline constexpr std::size_t kPromoDraftChars = 10'000;
extern const std::string_view kPromoSystemPrompt;

// "app" for a word about the program, "shop" for a blank request or a word
// about the shop, else "custom".
std::string guess_promo_target(std::string_view request);

// The program's public web address for a language: the site itself for
// "ko", else followed by "/<language>/".
std::string promo_public_url(std::string_view language);

// An absolute http(s) address without a user name or password, of at most
// 500 bytes, in normal form (scheme and host lower case, default port
// dropped, "/" for an empty path); nothing otherwise.
std::optional<std::string> normal_order_url(std::string_view text);

// {target, language, request, public_url, then app_facts or shop}; fails
// with "Register your menu first" for a shop without a usable menu item.
Result<Json> build_promo_input(std::string_view target, std::string_view language, std::string_view request,
                               const Json& profile);

struct PromoDrafts {
  std::string x;
  std::string instagram;
  std::string kakao;
  std::string local;
};
const RecordForm<PromoDrafts>& record_form(Tag<PromoDrafts>);

// Checks, then the owner's providers in order under one owner use; the
// profile is read only once the language, request and target passed.
Result<PromoDrafts> ai_promo(AiUsageCounters& usage, std::string_view provider, std::string_view language,
                             std::string_view request, const std::optional<std::string>& target,
                             const std::function<Json()>& load_profile);

}  // namespace qs::ai
