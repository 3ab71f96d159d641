/*
 * Checks the details of a creation entry and copies what it accepts into a fresh JSON object, so
 * keys it does not know never reach the result. Fields are taken in a fixed order, and the first
 * refusal ends the check with a text for the user. The kind decides what is written: recipients
 * are left out for a ticket, while template, photo slot and rows are kept for a certificate.
 */
#include "creation/entry_details.h"

#include <string>
#include <vector>

#include "base/text.h"

namespace qs::creation {

namespace {

// U+0000-U+001F (except a line feed when allowed), U+007F and U+0080-U+009F
// (UTF-8 C2 80 to C2 9F).
bool has_control(std::string_view s, bool allow_line_feed) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n' && allow_line_feed) continue;
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

const Json* member(const Json& object, std::string_view key) {
  // Null covers both a missing key and a parent that is not an object, so callers need no type
  // check first. The pointer reaches into the object and is good only as long as that lives
  // unchanged.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as not given.
bool non_empty_text(const Json* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); }


// Tells whether the number lies in lo..hi; the number itself is not returned. A sign or space
// fails. Callers pass at most four characters, so v cannot overflow.
bool read_number(std::string_view digits, int lo, int hi) {
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v >= lo && v <= hi;
}

// Sets the field when the check gives a text (kept even when empty).
Status put_text(Json& out, const Json& details, const char* key, std::size_t max, std::string_view label) {
  auto checked = check_text_field(member(details, key), max, label);
  if (!checked) return std::move(checked).take_error();
  if (*checked) out[key] = std::move(**checked);
  return {};
}

}  // namespace

Result<std::optional<std::string>> check_text_field(const Json* value, std::size_t max, std::string_view label) {
  if (!value || value->is_null()) return std::optional<std::string>();
  const std::string l(label);
  if (!value->is_string()) return fail(l + "을(를) 확인해 주세요.");
  const std::string& text = value->get_ref<const std::string&>();
  // Runs before trimming, so a line feed at the end is refused and not quietly removed.
  if (has_control(text, false)) return fail(l + "에는 줄바꿈이나 제어 문자를 넣을 수 없어요.");
  const std::string_view trimmed = trim_unicode_ws(text);
  // The limit applies to the trimmed text: " John " fits a max of 4. A text of spaces alone comes
  // back empty, which differs from absent.
  if (utf8_length(trimmed) > max) return fail(l + "은(는) " + std::to_string(max) + "자까지 적을 수 있어요.");
  return std::optional<std::string>(std::string(trimmed));
}

bool is_valid_date(std::string_view t) {
  // The length test comes first because the indexing and substr after it depend on it.
  // "2024-05-09" is split into 2024, 05 and 09, each held to its range.
  return t.size() == 10 && t[4] == '-' && t[7] == '-' && read_number(t.substr(0, 4), 2000, 2200) &&
         read_number(t.substr(5, 2), 1, 12) && read_number(t.substr(8, 2), 1, 31);
}

Result<Json> check_entry_details(const Json& details, std::string_view kind) {
  Json out = Json::object();
  const bool certificate = kind == "certificate";

  // Checked for every kind but written for certificates, where a missing template becomes
  // "course".
  const Json* tmpl = member(details, "template");
  if (non_empty_text(tmpl)) {
    const std::string& t = tmpl->get_ref<const std::string&>();
    if (t != "proof" && t != "course" && t != "thanks") return fail(std::string("양식을 다시 골라 주세요."));
  }
  if (certificate) out["template"] = non_empty_text(tmpl) ? tmpl->get<std::string>() : std::string("course");

  // Blank names in the middle keep their place so that later names do not shift, while trailing
  // blanks are removed: ["Kim", null, "Lee", ""] becomes ["Kim", "", "Lee"]. The limit of 50
  // counts entries before this removal.
  Json names = Json::array();
  if (const Json* list = member(details, "recipients")) {
    if (!list->is_array()) return fail(std::string("받는 사람 목록을 확인해 주세요."));
    if (list->size() > 50) return fail(std::string("받는 사람은 한 번에 50명까지예요."));
    for (const Json& name : *list) {
      auto checked = check_text_field(&name, 60, "받는 사람 이름");
      if (!checked) return std::move(checked).take_error();
      names.push_back(checked->value_or(std::string()));
    }
    while (!names.empty() && names.back().get_ref<const std::string&>().empty()) names.erase(names.size() - 1);
  }
  // A ticket's recipients are checked above yet not written. Other kinds get the array even when
  // it is empty.
  if (kind != "ticket") out["recipients"] = std::move(names);

  const Json* issued_on = member(details, "issued_on");
  if (non_empty_text(issued_on)) {
    if (!is_valid_date(issued_on->get_ref<const std::string&>())) return fail(std::string("발급일을 확인해 주세요."));
    out["issued_on"] = *issued_on;
  }

  if (auto s = put_text(out, details, "issuer", 80, "발급자 이름"); !s) return std::move(s).take_error();
  if (auto s = put_text(out, details, "signer", 60, "서명 이름"); !s) return std::move(s).take_error();
  if (auto s = put_text(out, details, "display_title", 80, "제목"); !s) return std::move(s).take_error();

  // Kept apart from put_text because line feeds are allowed here and an empty text is dropped
  // instead of stored.
  if (const Json* description = member(details, "description"); description && !description->is_null()) {
    if (!description->is_string()) return fail(std::string("설명을(를) 확인해 주세요."));
    const std::string& text = description->get_ref<const std::string&>();
    if (has_control(text, true)) return fail(std::string("설명에는 제어 문자를 넣을 수 없어요."));
    const std::string_view trimmed = trim_unicode_ws(text);
    if (utf8_length(trimmed) > 400) return fail(std::string("설명은(는) 400자까지 적을 수 있어요."));
    if (!trimmed.empty()) out["description"] = std::string(trimmed);
  }

  if (auto s = put_text(out, details, "file_name", 200, "파일 이름"); !s) return std::move(s).take_error();

  if (const Json* lang = member(details, "lang"); lang && lang->is_string()) {
    const std::string& l = lang->get_ref<const std::string&>();
    // Another language code is left out without an error.
    if (l == "ko" || l == "en" || l == "ja" || l == "zh") out["lang"] = l;
  }

  if (!certificate) return out;
  if (const Json* slot = member(details, "photo_slot"); slot && slot->is_boolean()) out["photo_slot"] = *slot;
  if (const Json* rows = member(details, "rows")) {
    if (!rows->is_array()) return fail(std::string("명단 표를 확인해 주세요."));
    if (rows->size() > 50) return fail(std::string("받는 사람은 한 번에 50명까지예요."));
    Json kept = Json::array();
    bool any = false;
    std::size_t n = 0;
    for (const Json& row : *rows) {
      // Counts from 1, as the error text below names the row to the user.
      ++n;
      Json checked = Json::object();
      static constexpr struct {
        const char* key;
        std::size_t max;
        std::string_view label;
      } kFields[] = {{"course", 80, "과정"}, {"grade", 30, "등급"}, {"number", 40, "번호"}, {"note", 120, "비고"}};
      for (const auto& f : kFields)
        if (auto s = put_text(checked, row, f.key, f.max, f.label); !s) return std::move(s).take_error();
      const Json* date = member(row, "date");
      if (non_empty_text(date)) {
        if (!is_valid_date(date->get_ref<const std::string&>()))
          return fail(std::to_string(n) + "번째 줄 발급일을 확인해 주세요.");
        checked["date"] = *date;
      }
      // A field given as an empty text still counts, since put_text stores it.
      any = any || !checked.empty();
      // Empty rows stay so that later rows keep their position: [{}, {"grade": "A"}] is written as
      // two rows, while [{}, {}] leaves any false and writes no rows at all.
      kept.push_back(std::move(checked));
    }
    if (any) out["rows"] = std::move(kept);
  }
  return out;
}

}  // namespace qs::creation
