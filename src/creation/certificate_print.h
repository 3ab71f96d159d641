#pragma once
// Printouts of finished creation entries: one sheet per issued asset name,
// written into the printouts folder and opened in the default browser; the
// live preview of the wizard's first sheet.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "creation/certificate_sheet.h"

namespace qs::creation {

struct PrintoutFile {
  std::string path;
};
const RecordForm<PrintoutFile>& record_form(Tag<PrintoutFile>);

// "certificate-<id>-<tail>" in the printouts folder.
std::filesystem::path printout_path(std::string_view id, std::string_view tail);
// The entry, refused unless its status is "done".
Result<Json> load_done_entry(std::string_view id);
// "en" 1, "ja" 2, "zh" 3, anything else 0; the entry's own `lang` wins.
int certificate_lang_index(const Json& entry, std::string_view lang);

struct RenderedPages {
  std::string sheets;
  int lang = 0;
  std::size_t count = 0;
};
Result<RenderedPages> render_certificate_pages(const Json& entry, std::string_view lang, bool preview,
                                               std::optional<std::size_t> index, const CertificateMarks& marks);
Result<std::string> render_certificate_document(const Json& entry, std::string_view lang, bool preview,
                                                std::optional<std::size_t> index);

// The file with the desktop's default program (xdg-open, one argument).
Status open_with_default_program(const std::filesystem::path& file);

Result<PrintoutFile> create_print(std::string_view id, std::string_view lang, std::optional<std::uint64_t> index);
Result<PrintoutFile> create_print_many(const std::vector<std::string>& ids, std::string_view lang);
Result<std::string> create_certificate_preview(const Json& form, std::string_view lang);

}  // namespace qs::creation
