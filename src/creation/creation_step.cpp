/*
 * Checks one wizard step and builds the node call for it, without sending anything. The brand and
 * fingerprint checks shared by the steps come first; then the branch for the step checks its names
 * and returns its own call. Parameters are positional, so empty texts and nulls hold the places of
 * values not given.
 */
#include "creation/creation_step.h"

#include <algorithm>
#include <set>

#include "creation/create_history.h"

namespace qs::creation {

namespace {

bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The names refused by the second line would otherwise pass the form: 3 to 12 characters of A-Z
// and 0-9.
bool brand_ok(std::string_view brand) {
  if (brand.size() < 3 || brand.size() > 12 || !std::all_of(brand.begin(), brand.end(), upper_or_digit)) return false;
  return brand != "RAVENCOIN" && brand != "DOROD" && brand != "RVN";
}

}  // namespace

Result<IssueCall> check_creation_step(std::string_view step, std::string_view brand,
                                      const std::vector<std::string>& names, std::uint64_t quantity,
                                      const std::optional<std::string>& fingerprint,
                                      const std::optional<std::string>& change_address) {
  if (!brand_ok(brand)) return fail(std::string(kBrandText));
  if (fingerprint && !is_fingerprint_form(*fingerprint)) return fail(std::string(kFingerprintFormText));
  const std::string change = change_address.value_or(std::string());
  const std::string prefix_ticket = std::string(brand) + "/";
  const std::string prefix_work = std::string(brand) + "#";

  if (step == "brand") {
    if (!names.empty() || fingerprint) return fail(std::string("이름 등록에는 다른 것을 붙이지 않습니다."));
    // Issued as a single unit without decimals, reissuable, with no fingerprint attached; quantity
    // is not read in this step.
    return IssueCall{.method = "issue", .params = Json::array({std::string(brand), 1, "", "", 0, true, false, ""})};
  }
  if (step == "ticket") {
    if (names.size() != 1) return fail(std::string("티켓 이름은 하나여야 합니다."));
    const std::string& name = names[0];
    if (!name.starts_with(prefix_ticket)) return fail(std::string("티켓 이름이 브랜드 아래에 있지 않습니다."));
    const std::string_view sub = std::string_view(name).substr(prefix_ticket.size());
    // The limits meet at the longest brand: 12 characters, the slash and 17 more make 30.
    if (sub.empty() || sub.size() > 17 || name.size() > 30 || !std::all_of(sub.begin(), sub.end(), upper_or_digit))
      return fail(std::string("티켓 이름 모양을 확인해 주세요."));
    if (quantity < 1 || quantity > kTicketLimit)
      return fail("티켓은 1~" + std::to_string(kTicketLimit) + "장까지 만들 수 있습니다.");
    // The seventh value says whether a fingerprint follows in the eighth, so both come from the
    // same optional.
    return IssueCall{.method = "issue",
                     .params = Json::array({name, quantity, "", change, 0, true, fingerprint.has_value(),
                                            fingerprint.value_or(std::string())})};
  }
  if (step == "uniques") {
    if (names.empty() || names.size() > kWorksLimit)
      return fail("한 번에 1~" + std::to_string(kWorksLimit) + "장까지 만들 수 있습니다.");
    Json tags = Json::array();
    std::set<std::string, std::less<>> seen;
    for (const std::string& name : names) {
      if (!name.starts_with(prefix_work)) return fail(std::string("작품 이름이 브랜드 아래에 있지 않습니다."));
      const std::string_view tag = std::string_view(name).substr(prefix_work.size());
      // The longest brand gives 12 + 1 + 18 = 31. A hyphen may stand inside a tag but not at
      // either end: "A-1" passes, "-A1" does not.
      const bool shape = !tag.empty() && tag.size() <= 18 && name.size() <= 31 && tag.front() != '-' &&
                         tag.back() != '-' &&
                         std::all_of(tag.begin(), tag.end(), [](char c) { return upper_or_digit(c) || c == '-'; });
      if (!shape) return fail(std::string("작품 이름 모양을 확인해 주세요."));
      if (!seen.emplace(tag).second) return fail(std::string("같은 이름이 두 번 들어 있습니다."));
      // The node joins brand and tag itself, so "ABC#001" is sent as "ABC" and "001".
      tags.push_back(std::string(tag));
    }
    // Stays JSON null without a fingerprint, so the parameters after it keep their positions. With
    // one, every tag needs its own entry: three tags carry the same fingerprint three times.
    Json hashes;
    if (fingerprint) {
      hashes = Json::array();
      for (std::size_t i = 0; i < tags.size(); ++i) hashes.push_back(*fingerprint);
    }
    return IssueCall{.method = "issueunique", .params = Json::array({std::string(brand), tags, hashes, "", change})};
  }
  return fail(std::string("알 수 없는 만들기 단계입니다."));
}

}  // namespace qs::creation
