/*
 * Turns a ticket into a member record in two steps, each kept in its own book. ticket_to_member
 * checks consent, the shop's privacy level, groups, phone, name and memo, then looks the ticket up
 * and hands a TicketMember to add_member_from_ticket, which saves it under the group and member
 * book locks. Only after that save is the ticket marked promoted. ticket_book_lock is released
 * after the lookup and taken again for the mark, so it is not held while the member locks are
 * taken.
 */
#include "members/ticket_promotion.h"

#include <algorithm>
#include <mutex>

#include "base/clock.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "members/member_book.h"
#include "members/member_groups.h"
#include "members/member_passes.h"
#include "members/member_privacy.h"
#include "members/ticket_book.h"
#include "members/ticket_views.h"
#include "records/json_members.h"

namespace qs::members {

BOOST_DESCRIBE_STRUCT(PromotedTicket, (), (code, name, until))
const RecordForm<PromotedTicket>& record_form(Tag<PromotedTicket>) {
  static const RecordForm<PromotedTicket> form = described_form<PromotedTicket>("PromotedTicket");
  return form;
}

Status add_member_from_ticket(const TicketMember& m) {
  // Held through the save, so the groups checked here are the ones the record is saved against. It
  // is taken before member_book_lock; code that needs both must keep that order.
  std::lock_guard groups_lock(member_groups_lock());
  auto shop = load_member_groups();
  if (!shop) return std::move(shop).take_error();
  auto groups = check_member_groups(m.groups, *shop);
  if (!groups) return std::move(groups).take_error();
  std::lock_guard book_lock(member_book_lock());
  PassBook book = load_passes();
  if (book.unreadable) return fail(std::string(kBookUnreadable));
  if (find_member(book.records, m.asset)) return fail(std::string(kAlreadyMember));
  // Works on the loaded copy, so a refusal here leaves the file as it was.
  if (Status up = upsert_member(book.records, m.asset, m.name, m.phone, m.kind, m.expires, m.visits_total, m.note,
                                m.now, m.extra_changes);
      !up)
    return up;
  // Relies on the upsert having added a new record at the end; a code already in the book was
  // refused above.
  Json& record = book.records.back();
  if (m.memo) record["memos"] = Json::array({Json{{"at", m.now}, {"by", m.memo->first}, {"text", m.memo->second}}});
  record["groups"] = *groups;
  return save_passes(book.records);
}

namespace {

Result<std::string> stored_phone(std::string_view phone, std::string_view level) {
  if (level == "name") return std::string();
  if (level == "name_last4") {
    // "12-3456" has the digits 123456 and is stored as 3456; four digits or fewer are stored
    // whole.
    const std::string digits = digits_only(phone);
    if (digits.empty()) return fail("전화번호의 숫자를 적어 주세요.");
    return digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
  }
  const std::string_view trimmed = trim_unicode_ws(phone);
  // Spaces, '+' and '-' may stand among the digits, but a text made only of those is refused.
  const bool shaped = !has_control_char(phone) && !trimmed.empty() &&
                      std::all_of(trimmed.begin(), trimmed.end(),
                                  [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-'; }) &&
                      !digits_only(trimmed).empty();
  if (!shaped) return fail("전화번호를 확인해 주세요.");
  return std::string(trimmed);
}

}  // namespace

Result<PromotedTicket> ticket_to_member(const TicketMemberForm& form) {
  if (!form.consent) return member_refusal("CONSENT_REQUIRED", "손님의 동의를 확인해 주세요.");
  if (form.consent_version != kConsentVersion)
    return member_refusal("CONSENT_VERSION_STALE", "동의 내용이 바뀌었어요. 다시 읽고 동의해 주세요.");
  auto policy = load_member_privacy();
  if (!policy) return std::move(policy).take_error();
  const std::string& level = policy->level;
  if (level == "none") return member_refusal("MEMBER_INFO_OFF", "이 가게는 회원 정보를 받지 않습니다.");

  std::vector<std::string> groups;
  if (form.groups) {
    auto parsed = parse_member_groups(*form.groups);
    if (!parsed) return std::move(parsed).take_error();
    groups = std::move(*parsed);
  }
  // An early refusal only: add_member_from_ticket checks the groups again under the lock.
  if (auto resolved = resolve_member_groups(groups); !resolved) return std::move(resolved).take_error();

  // The limit counts the phone as typed, before trimming. Level "name" skips it because no phone
  // is stored there.
  if ((level == "name_last4" || level == "name_phone") && utf8_length(form.phone) > 20)
    return fail("전화번호를 확인해 주세요.");
  if (has_control_char(form.name)) return fail("이름에는 제어문자를 넣을 수 없습니다.");
  // The second trim is needed because the cut can end on a space: 39 letters, a space and more
  // text are cut to 40 characters, then trimmed to 39.
  const std::string name(trim_unicode_ws(utf8_prefix(trim_unicode_ws(form.name), 40)));
  auto phone = stored_phone(form.phone, level);
  if (!phone) return std::move(phone).take_error();
  if (name.empty()) return fail("이름을 적어 주세요.");
  const std::string by = form.by == "owner" || form.by == "staff" || form.by == "scanner" ? form.by : "owner";
  std::optional<std::pair<std::string, std::string>> memo;
  if (!trim_unicode_ws(form.memo).empty()) {
    auto text = normalize_member_memo(form.memo);
    if (!text) return std::move(text).take_error();
    memo.emplace(by, std::move(*text));
  }

  const std::string code = normalize_ticket_code(form.code);
  const TicketBook book = load_tickets_locked();
  auto it = std::find_if(book.tickets.begin(), book.tickets.end(),
                         [&](const Json& t) { return member_text_is(t, "code", code); });
  if (it == book.tickets.end()) return fail(std::string(kNoSuchTicket));
  if (const Json* p = json_member(*it, "promoted"); p && p->is_boolean() && p->get<bool>())
    return fail(std::string(kAlreadyMember));
  if (json_member(*it, "voided")) return fail(std::string(kTicketVoided));

  const std::string* item = member_str(*it, "item");
  const int64_t until = member_int(*it, "until");
  TicketMember member{.asset = code,
                      .name = name,
                      .phone = std::move(*phone),
                      .kind = "period",
                      .expires = until,
                      .visits_total = 0,
                      .note = "카운터에서 산 " + (item ? *item : std::string("이용권")),
                      .extra_changes = Json{{"consent_at", std::max<int64_t>(0, now_unix())},
                                            {"consent_version", std::string(kConsentVersion)}},
                      .groups = std::move(groups),
                      .memo = std::move(memo),
                      .now = form.now};
  if (Status added = add_member_from_ticket(member); !added) return std::move(added).take_error();
  // A failed mark is only logged. A retry is then still refused with kAlreadyMember, because the
  // member book already knows the code.
  mark_ticket_promoted(code);
  return PromotedTicket{code, name, until};
}

}  // namespace qs::members
