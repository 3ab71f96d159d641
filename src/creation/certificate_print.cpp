/*
 * Turns creation entries into HTML certificate documents, either saved and opened in the browser
 * or returned as text for a preview. Printing loads an entry, insists that it is done, draws one
 * sheet per issued name, wraps the sheets with the marks' style and writes the file before opening
 * it. The preview builds a small entry from the form and goes through the same drawing code, but
 * writes nothing. In each path the marks are read once and shared, so the sheets and the style
 * around them agree.
 */
#include "creation/certificate_print.h"

#include "base/record_describe.h"
#include "creation/certificate_document.h"
#include "creation/certificate_marks.h"
#include "creation/create_history.h"
#include "creation/entry_details.h"
#include "creation/history_steps.h"
#include "creation/image_data.h"
#include "creation/printouts.h"
#include "platform/shell.h"
#include "records/json_members.h"

namespace qs::creation {

namespace {

// An empty display title counts as missing, and the plain title is used instead.
std::string document_title(const Json& entry) {
  const std::string* display = member_str(entry, "display_title");
  if (display && !display->empty()) return *display;
  const std::string* title = member_str(entry, "title");
  return title ? *title : std::string();
}

// A missing key or a value that is not a list gives an empty result, which
// render_certificate_pages takes for names as "not issued yet".
std::vector<std::string> string_elements(const Json& entry, std::string_view key) {
  std::vector<std::string> out;
  const Json* list = json_member(entry, key);
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// A string of at most 120 characters without C0, DEL or C1 controls.
bool is_plain_form_text(const std::string& text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // In UTF-8 the C1 controls U+0080 to U+009F are the byte C2 followed by 80 to 9F, so the two
    // bytes have to be looked at together.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    // Continuation bytes are skipped, so the limit counts characters: 120 Hangul syllables pass
    // although they take 360 bytes.
    if ((c & 0xC0) != 0x80) ++chars;
  }
  return chars <= 120;
}

Result<PrintoutFile> write_and_open(const std::filesystem::path& path, std::string_view document) {
  // The file must be complete before the browser is started on it. When the browser cannot be
  // opened the caller gets an error, yet the printout stays in the folder.
  if (auto written = replace_file_durably(path, document); !written) return std::move(written).take_error();
  if (auto opened = open_with_default_program(path); !opened)
    return fail("브라우저를 열지 못했어요: " + opened.message());
  return PrintoutFile{path.string()};
}

}  // namespace

BOOST_DESCRIBE_STRUCT(PrintoutFile, (), (path))
const RecordForm<PrintoutFile>& record_form(Tag<PrintoutFile>) {
  static const RecordForm<PrintoutFile> form = described_form<PrintoutFile>("PrintoutFile");
  return form;
}

std::filesystem::path printout_path(std::string_view id, std::string_view tail) {
  return printouts_dir() / ("certificate-" + std::string(id) + "-" + std::string(tail));
}

Result<Json> load_done_entry(std::string_view id) {
  auto entry = get_create_history_entry(id);
  if (!entry) return entry;
  if (!member_text_is(*entry, "status", "done"))
    return fail(std::string("아직 다 만들지 않았어요. 만들기가 끝난 뒤에 인쇄할 수 있어요."));
  return entry;
}

int certificate_lang_index(const Json& entry, std::string_view lang) {
  const std::string* own = member_str(entry, "lang");
  // An entry without its own language, or with an empty one, follows the language the caller asked
  // for.
  const std::string_view chosen = own && !own->empty() ? std::string_view(*own) : lang;
  if (chosen == "en") return 1;
  if (chosen == "ja") return 2;
  if (chosen == "zh") return 3;
  return 0;
}

Result<RenderedPages> render_certificate_pages(const Json& entry, std::string_view lang, bool preview,
                                               std::optional<std::size_t> index, const CertificateMarks& marks) {
  const std::string_view kind = member_text(entry, "kind");
  if (kind != "work" && kind != "certificate") return fail(std::string("티켓은 인쇄 대신 판매 링크와 QR을 써요."));
  std::string_view template_name = "course";
  // A work is drawn with the "proof" template whatever its template says. For certificates an
  // unknown or missing template falls back to "course".
  if (kind == "work") {
    template_name = "proof";
  } else {
    const std::string_view t = member_text(entry, "template");
    if (t == "thanks" || t == "proof") template_name = t;
  }
  const std::vector<std::string> names = string_elements(entry, "names");
  if (names.empty())
    return fail(std::string("아직 공개 장부 이름이 없어요. 만들기가 끝난 뒤에 인쇄할 수 있어요."));
  const std::vector<std::string> recipients = string_elements(entry, "recipients");
  std::size_t first = 0, end = names.size();
  // A preview draws just the first name and ignores index. Otherwise index counts from 0: with
  // five names, index 2 gives first 2 and end 3, so one sheet, while index 5 is refused.
  if (preview) {
    end = 1;
  } else if (index) {
    if (*index >= names.size()) return fail(std::string("그 차례의 증서가 없어요."));
    first = *index, end = *index + 1;
  }
  RenderedPages pages;
  pages.lang = certificate_lang_index(entry, lang);
  const std::string id(member_text(entry, "id"));
  for (std::size_t i = first; i < end; ++i) {
    // Names and recipients are paired by position, and a name beyond the end of recipients gets an
    // empty text instead of failing.
    CertificatePage page{names[i], i < recipients.size() ? recipients[i] : std::string(), i, std::nullopt};
    // A preview has no saved photo files, so its picture comes from the entry that
    // create_certificate_preview built.
    if (preview) {
      if (const std::string* photo = member_str(entry, "preview_photo")) page.photo = *photo;
    } else {
      page.photo = read_recipient_photo(id, i);
    }
    pages.sheets += render_certificate_page(entry, template_name, pages.lang, page, marks);
    ++pages.count;
  }
  return pages;
}

Result<std::string> render_certificate_document(const Json& entry, std::string_view lang, bool preview,
                                                std::optional<std::size_t> index) {
  // The same marks go to the sheets and to the wrapper: the sheets place elements for a logo or
  // stamp, and the style supplies their pictures.
  const CertificateMarks marks = read_marks_style();
  auto pages = render_certificate_pages(entry, lang, preview, index, marks);
  if (!pages) return std::move(pages).take_error();
  return wrap_certificate_document(pages->lang, document_title(entry), pages->sheets, pages->count, preview,
                                   marks.style);
}

Status open_with_default_program(const std::filesystem::path& file) { return spawn_xdg_open(file.string()); }

Result<PrintoutFile> create_print(std::string_view id, std::string_view lang, std::optional<std::uint64_t> index) {
  auto entry = load_done_entry(id);
  if (!entry) return std::move(entry).take_error();
  const std::optional<std::size_t> sheet = index ? std::optional<std::size_t>(*index) : std::nullopt;
  auto document = render_certificate_document(*entry, lang, false, sheet);
  if (!document) return std::move(document).take_error();
  // File names count sheets from 1, so index 0 of an entry is saved as "certificate-<id>-1.html"
  // and the whole entry as "certificate-<id>.html". Printing the same thing again replaces its
  // file.
  const auto path = index ? printout_path(id, std::to_string(*index + 1) + ".html")
                          : printouts_dir() / ("certificate-" + std::string(id) + ".html");
  return write_and_open(path, *document);
}

Result<PrintoutFile> create_print_many(const std::vector<std::string>& ids, std::string_view lang) {
  if (ids.empty() || ids.size() > 20) return fail(std::string("한 번에 기록 20건까지 묶어 인쇄할 수 있어요."));
  std::vector<Json> entries;
  // Every entry is loaded and checked before any sheet is drawn, so one unfinished entry refuses
  // the whole batch and no file is written.
  for (const auto& id : ids) {
    auto entry = load_done_entry(id);
    if (!entry) return std::move(entry).take_error();
    entries.push_back(std::move(*entry));
  }
  const CertificateMarks marks = read_marks_style();
  std::string sheets;
  std::size_t count = 0;
  int first_lang = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto pages = render_certificate_pages(entries[i], lang, false, std::nullopt, marks);
    if (!pages) return std::move(pages).take_error();
    // The document as a whole takes the language of the first entry, while each entry's sheets
    // keep their own.
    if (i == 0) first_lang = pages->lang;
    sheets += pages->sheets;
    count += pages->count;
  }
  const std::string document =
      wrap_certificate_document(first_lang, document_title(entries.front()), sheets, count, false, marks.style);
  // The batch is named after its first id alone, so a later batch that starts with the same id
  // replaces this file.
  return write_and_open(printout_path(ids.front(), "all.html"), document);
}

Result<std::string> create_certificate_preview(const Json& form, std::string_view lang) {
  const std::string kind(member_text(form, "kind"));
  const Json* details = json_member(form, "details");
  // The checked details become the base of the entry, and the steps below add single fields from
  // the form. A form without details is checked as null.
  auto checked = check_entry_details(details ? *details : Json(), kind);
  if (!checked) return std::move(checked).take_error();
  Json entry = std::move(*checked);
  // A text that fails the check is left out of the preview without an error.
  for (const char* key : {"kind", "title", "fingerprint"})
    if (const std::string* text = member_str(form, key); text && is_plain_form_text(*text)) entry[key] = *text;
  const Json* names = json_member(form, "names");
  const std::string* first = names && names->is_array() && !names->empty() ? json_text(&(*names)[0]) : nullptr;
  // The limit of 40 is in bytes, not characters.
  if (!first || first->empty() || first->size() > 40) return fail(std::string("미리보기 이름을 확인해 주세요."));
  // render_certificate_pages refuses an entry without names, so the preview needs this list of
  // one.
  entry["names"] = Json::array({*first});
  if (const std::string* photo = member_str(form, "preview_photo")) {
    // The decoded picture serves only as a check of type and size; the sheet gets the data URL as
    // it was sent.
    if (auto picture = image_data_url(*photo, kPhotoLimit); !picture) return std::move(picture).take_error();
    entry["preview_photo"] = *photo;
  }
  return render_certificate_document(entry, lang, true, std::nullopt);
}

}  // namespace qs::creation
