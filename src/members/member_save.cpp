#include "members/member_save.h"

#include <mutex>

#include "base/clock.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "members/member_book.h"
#include "members/member_privacy.h"
#include "records/json_members.h"

namespace qs::members {

namespace {

bool blank(const Json& v) { return v.is_null() || (v.is_string() && trim_unicode_ws(v.get_ref<const std::string&>()).empty()); }

Result<std::string> cleaned_phone(std::string_view typed, const std::string& stored, std::string_view level) {
  const std::string_view p = trim_unicode_ws(typed);
  if (p.empty()) return std::string();
  if (p == stored) return std::string(p);
  if (level == "name_last4") {
    const std::string digits = digits_only(p);
    if (digits.empty()) return fail("전화번호의 숫자를 적어 주세요.");
    return digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
  }
  if (level == "none" || level == "name") return stored;
  bool digit = false, allowed = utf8_length(p) <= 20;
  for (char c : p) {
    digit |= c >= '0' && c <= '9';
    allowed &= (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-';
  }
  if (!allowed || !digit) return fail("전화번호를 확인해 주세요.");
  return std::string(p);
}

}  // namespace

Result<MemberFields> prepare_member_fields(const Json* stored, std::string_view name, std::string_view phone,
                                           const std::optional<Json>& extra, bool consent,
                                           const std::optional<std::string>& consent_version,
                                           std::string_view level) {
  if (consent && consent_version != kConsentVersion)
    return member_refusal("CONSENT_VERSION_STALE", "동의 내용이 바뀌었어요. 다시 읽고 동의해 주세요.");
  Json given = Json::object();
  if (extra && !extra->is_null()) {
    if (!extra->is_object()) return fail("추가 항목을 확인해 주세요.");
    given = *extra;
    given.erase("consent_at");
    given.erase("consent_version");
  }
  if (has_control_char(name) || has_control_char(phone))
    return fail("이름과 전화번호에는 제어문자를 넣을 수 없습니다.");

  const bool fresh = !stored || is_redacted(*stored);
  const std::string stored_name = fresh ? "" : std::string(trim_unicode_ws(member_text(*stored, "name")));
  const std::string stored_phone = fresh ? "" : std::string(trim_unicode_ws(member_text(*stored, "phone")));
  Json stored_extra = Json::object();
  if (!fresh)
    if (const Json* e = json_member(*stored, "extra"); e && e->is_object()) stored_extra = *e;
  const bool stamped = member_i64(stored_extra, "consent_at") && member_str(stored_extra, "consent_version");
  const bool stamp_current = stamped && member_text_is(stored_extra, "consent_version", kConsentVersion);

  MemberFields out{.name = std::string(trim_unicode_ws(name))};
  if (level == "none" && !out.name.empty() && out.name != stored_name)
    return member_refusal("MEMBER_INFO_OFF", "이 가게는 회원 정보를 받지 않습니다(설정 → 회원 정보).");
  auto cleaned = cleaned_phone(phone, stored_phone, level);
  if (!cleaned) return std::move(cleaned).take_error();
  out.phone = std::move(*cleaned);

  Json changes = Json::object();
  bool new_extra = false;
  for (const auto& [key, value] : given.items()) {
    const Json* old_ptr = json_member(stored_extra, key);
    const Json old = old_ptr ? *old_ptr : Json(nullptr);
    if (json_value_equals_2(value, old)) continue;
    if (blank(value)) {
      changes[key] = "";
      continue;
    }
    if (level != "name_phone")
      return member_refusal("MEMBER_FIELD_OFF",
                            "이 가게 설정으로는 생년·성별·비상 연락처를 받지 않아요(설정 → 회원 정보에서 "
                            "「이름·전화 전체」일 때만).");
    changes[key] = value;
    new_extra |= blank(old);
  }
  const bool new_personal = (!out.name.empty() && stored_name.empty()) || (!out.phone.empty() && stored_phone.empty());

  if (consent) {
    if (!stamp_current) {
      changes["consent_at"] = std::max<int64_t>(0, now_unix());
      changes["consent_version"] = std::string(kConsentVersion);
    }
  } else if (fresh || (!stamped && new_personal) || (new_extra && !stamp_current)) {
    return member_refusal("CONSENT_REQUIRED", "새로 적는 개인정보가 있어요. 회원에게 동의를 받았는지 확인해 주세요.");
  }
  if (!changes.empty()) out.extra_changes = std::move(changes);
  return out;
}

Status member_save(const MemberForm& form) {
  auto level = load_member_level();
  if (!level) return std::move(level).take_error();
  std::lock_guard lock(member_book_lock());
  PassBook book = load_passes();
  if (book.unreadable) return fail(std::string(kBookUnreadable));
  auto fields = prepare_member_fields(find_member(book.records, form.asset), form.name, form.phone, form.extra,
                                      form.consent, form.consent_version, *level);
  if (!fields) return std::move(fields).take_error();
  if (Status up = upsert_member(book.records, form.asset, fields->name, fields->phone, form.kind, form.expires,
                                form.visits_total, form.note, form.now, fields->extra_changes);
      !up)
    return up;
  return save_passes(book.records);
}

Status member_save_precheck(std::string_view name, std::string_view phone, const std::optional<Json>& extra,
                            bool consent, const std::optional<std::string>& consent_version) {
  auto level = load_member_level();
  if (!level) return std::move(level).take_error();
  auto fields = prepare_member_fields(nullptr, name, phone, extra, consent, consent_version, *level);
  if (!fields) return std::move(fields).take_error();
  return {};
}

}  // namespace qs::members
