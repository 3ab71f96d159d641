/*
 * Looks up an address at the public explorer and turns the reply into one of two records. The
 * address is trimmed and its form checked before anything is sent. A lookup past the limit and a
 * failed one are failures with their own texts, while a reply without a usable amount is a normal
 * answer, the no-data record.
 */
#include "assistant/public_address.h"

#include <algorithm>

#include "assistant/deadline.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "chain/outside_services.h"
#include "chain/public_explorer.h"

namespace qs::assistant {

namespace {

constexpr std::string_view kAddressAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool address_form(std::string_view a) {
  return a.size() >= 26 && a.size() <= 35 && a.front() == 'R' &&
         std::all_of(a.begin(), a.end(), [](char c) { return kAddressAlphabet.find(c) != std::string_view::npos; });
}

}  // namespace

BOOST_DESCRIBE_STRUCT(PublicBalance, (), (status, rvn, assets_unknown, source))
const RecordForm<PublicBalance>& record_form(Tag<PublicBalance>) {
  static const RecordForm<PublicBalance> form = described_form<PublicBalance>("PublicBalance");
  return form;
}

BOOST_DESCRIBE_STRUCT(NoPublicData, (), (status))
const RecordForm<NoPublicData>& record_form(Tag<NoPublicData>) {
  static const RecordForm<NoPublicData> form = described_form<NoPublicData>("NoPublicData");
  return form;
}

PublicAddressAnswer public_address_result(const Json& answer, std::string_view source) {
  if (!answer.is_object()) return NoPublicData{};
  auto rvn = answer.find("rvn");
  if (rvn == answer.end() || !rvn->is_number()) return NoPublicData{};
  // -0 counts as 0, anything below it as no balance.
  if (rvn->get<double>() < 0) return NoPublicData{};
  // A number that does not convert to an Amount counts as no data, not as a failure.
  const std::optional<Amount> value = amount_from_json(*rvn);
  if (!value) return NoPublicData{};
  PublicBalance balance;
  balance.rvn = *value;
  balance.source = std::string(source);
  return balance;
}

Result<PublicAddressAnswer> public_address_lookup_within(std::string_view address, std::chrono::milliseconds limit) {
  const std::string trimmed(trim_unicode_ws(address));
  if (!address_form(trimmed)) return fail(std::string(kNotAnAddressText));
  // The work holds its own copy of the address, since it can go on running after this function has
  // returned on the limit.
  auto answer = run_within(limit, [trimmed] { return chain::publicbook_address_balance(trimmed); });
  if (!answer) return fail(std::string(kExplorerSlowText));
  if (!*answer) return fail(std::string(kExplorerFailedText));
  return public_address_result(**answer, chain::url_host_name(chain::public_explorer_base()));
}

}  // namespace qs::assistant
