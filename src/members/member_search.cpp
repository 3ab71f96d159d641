#include "members/member_search.h"

#include <algorithm>
#include <mutex>

#include "base/record_describe.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "members/member_book.h"
#include "members/member_groups.h"
#include "members/member_view.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::members {

BOOST_DESCRIBE_STRUCT(MemberRow, (), (code, name, until, kind, visits_left, groups, status))
const RecordForm<MemberRow>& record_form(Tag<MemberRow>) {
  static const RecordForm<MemberRow> form = described_form<MemberRow>("MemberRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(MemberSearch, (), (results, more))
const RecordForm<MemberSearch>& record_form(Tag<MemberSearch>) {
  static const RecordForm<MemberSearch> form = described_form<MemberSearch>("MemberSearch");
  return form;
}

namespace {

constexpr size_t kMaxRows = 30;

bool four_digits(std::string_view q) {
  return q.size() == 4 && std::all_of(q.begin(), q.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<MemberSearch> member_search(std::string_view query, const std::optional<std::string>& group,
                                   const std::optional<std::string>& status, int64_t now) {
  std::lock_guard groups_lock(member_groups_lock());
  auto shop = load_member_groups();
  if (!shop) return std::move(shop).take_error();
  const std::string_view q = trim_unicode_ws(query);
  const size_t length = utf8_length(q);
  const bool refused = has_control_char(query) || (!q.empty() && (length < 2 || length > 20)) ||
                       (group && std::find(shop->begin(), shop->end(), *group) == shop->end()) ||
                       (q.empty() && !group && !status) ||
                       (status && *status != "over" && *status != "active" && *status != "ending");
  if (refused) return member_refusal("QUERY_INVALID", kQueryInvalidReason, ErrorKind::BadInput);

  std::lock_guard book_lock(member_book_lock());
  const PassView book = load_passes_view();
  std::vector<const Json*> records;
  records.reserve(book.records->size());
  for (const Json& r : *book.records) records.push_back(&r);
  std::stable_sort(records.begin(), records.end(),
                   [](const Json* a, const Json* b) { return member_int(*a, "updated") > member_int(*b, "updated"); });
  const std::string lower = to_lower_unicode(q), upper = to_upper_unicode(q);
  const bool by_phone = four_digits(q);
  const int64_t today = utc_yyyymmdd(now);

  MemberSearch out;
  for (const Json* record : records) {
    const Json& r = *record;
    if (is_redacted(r)) continue;
    // The text first: it rules most members out before their groups and status are read.
    if (!q.empty()) {
      const bool match = to_lower_unicode(member_text(r, "name")).find(lower) != std::string::npos ||
                         to_upper_unicode(member_text(r, "asset")).find(upper) != std::string::npos ||
                         (by_phone && digits_only(member_text(r, "phone")).ends_with(q));
      if (!match) continue;
    }
    const std::vector<std::string> groups = member_group_names(r).get<std::vector<std::string>>();
    if (group && std::find(groups.begin(), groups.end(), *group) == groups.end()) continue;
    const std::string_view member_state = member_status(r, today);
    if (status && member_state != *status) continue;
    if (out.results.size() == kMaxRows) {
      out.more = true;
      break;
    }
    const std::string* kind = member_str(r, "kind");
    MemberRow row{.code = std::string(member_text(r, "asset")),
                  .name = std::string(member_text(r, "name")),
                  .until = member_int(r, "expires"),
                  .kind = kind ? *kind : std::string("period"),
                  .visits_left = punch_visits_left(r),
                  .groups = groups,
                  .status = std::string(member_state)};
    out.results.push_back(std::move(row));
  }
  return out;
}

}  // namespace qs::members
