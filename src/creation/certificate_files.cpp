/*
 * Stores files that arrive as base64 text and opens them with the desktop's default program.
 * certificate_file_save decodes the text and passes the bytes to save_list or save_sample,
 * depending on the kind. Saved samples are noted in a list in memory, guarded by its own mutex,
 * and certificate_sample_open accepts only paths found there. A sample must therefore be saved or
 * remembered in the same run before it can be opened that way.
 */
#include "creation/certificate_files.h"

#include <mutex>
#include <vector>

#include "base/base64_reading.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "creation/certificate_print.h"
#include "creation/create_history.h"
#include "creation/printouts.h"
#include "home/downloads.h"
#include "home/paths.h"

namespace qs::creation {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSampleBase = "증서_명단_샘플";

struct RememberedSamples {
  std::mutex mu;
  std::vector<fs::path> paths;
};
RememberedSamples& remembered_samples() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<RememberedSamples> s;
  return *s;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  // The error_code overload doesn't throw for a missing or unreadable path; it answers false, and
  // sample_folder moves on to its next choice.
  return fs::is_directory(p, ec);
}

// Creates the file only when no file of that name exists and writes it whole.
bool write_new_file(const fs::path& path, std::string_view bytes) {
  WriteOptions options;
  options.create_only = true;
  return write_file_atomic(path, bytes, options).ok();
}

Result<fs::path> save_list(std::string_view name, std::string_view bytes) {
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (ext != "csv" && ext != "xlsx") return fail(std::string("파일 이름이 올바르지 않아요."));
  // The extension check has already refused names without a dot, so dot is a real position here.
  // "x.csv" gives the id "x", which must load as a finished entry before it is used to form a
  // path; the file itself is named "list.csv".
  const std::string_view id = name.substr(0, dot);
  if (auto entry = load_done_entry(id); !entry) return std::move(entry).take_error();
  const fs::path path = printout_path(id, "list." + std::string(ext));
  if (auto written = replace_file_durably(path, bytes); !written) return std::move(written).take_error();
  return path;
}

Result<fs::path> save_sample(std::string_view name, std::string_view bytes) {
  const std::string base(kSampleBase);
  std::string ext;
  if (name == base + ".xlsx") ext = "xlsx";
  else if (name == base + ".csv") ext = "csv";
  else return fail(std::string("샘플 파일 이름이 올바르지 않아요."));
  const fs::path folder = sample_folder();
  for (int n = 1; n <= 99; ++n) {
    const fs::path candidate = folder / (n == 1 ? base + "." + ext : base + " (" + std::to_string(n) + ")." + ext);
    // The second try is named with " (2)", the last with " (99)". Any failed write moves on to the
    // next number, not just a name already taken, so a folder that can't be written to fails after
    // 99 tries.
    if (!write_new_file(candidate, bytes)) continue;
    remember_sample_file(candidate);
    return candidate;
  }
  return fail(std::string("다운로드 폴더에 샘플 파일을 만들지 못했어요."));
}

}  // namespace

BOOST_DESCRIBE_STRUCT(SavedFile, (), (path, where))
const RecordForm<SavedFile>& record_form(Tag<SavedFile>) {
  static const RecordForm<SavedFile> form = described_form<SavedFile>("SavedFile");
  return form;
}

fs::path sample_folder() {
  const fs::path home = home_dir();
  if (auto xdg = xdg_download_dir(home); xdg && is_folder(*xdg)) return *xdg;
  if (is_folder(home / "Downloads")) return home / "Downloads";
  return home;
}

void remember_sample_file(const fs::path& path) {
  auto& s = remembered_samples();
  std::lock_guard lock(s.mu);
  // Once 21 paths are held, the next call empties the list before adding its own, and the earlier
  // samples can no longer be opened through certificate_sample_open.
  if (s.paths.size() > 20) s.paths.clear();
  s.paths.push_back(path);
}

Result<SavedFile> certificate_file_save(std::string_view kind, std::string_view name, std::string_view data,
                                        bool open) {
  // The limit applies to the encoded text, before any decoding work; at four characters for three
  // bytes it admits about 8.39 million bytes.
  if (data.size() > kSavedFileTextLimit) return fail(std::string("파일이 너무 커요."));
  const auto bytes = base64_decode(data, Base64Reading::lenient);
  if (!bytes) return fail(std::string("파일을 읽지 못했어요."));
  Result<fs::path> saved = kind == "list"     ? save_list(name, *bytes)
                           : kind == "sample" ? save_sample(name, *bytes)
                                              : Result<fs::path>(fail(std::string("알 수 없는 파일이에요.")));
  if (!saved) return std::move(saved).take_error();
  // The file is already stored at this point, so an error from opening it doesn't mean that saving
  // failed, and the file stays.
  if (open)
    if (auto opened = open_with_default_program(*saved); !opened)
      return fail("파일을 열지 못했어요: " + opened.message());
  SavedFile answer{saved->string(), std::nullopt};
  if (saved->has_parent_path()) answer.where = saved->parent_path().string();
  return answer;
}

Status certificate_sample_open(std::string_view path) {
  const fs::path wanted{std::string(path)};
  bool known = false;
  {
    // The lock covers only the search, so starting the other program doesn't hold up a save that
    // wants to add to the list.
    auto& s = remembered_samples();
    std::lock_guard lock(s.mu);
    for (const auto& p : s.paths) known = known || p == wanted;
  }
  if (!known) return fail(std::string("방금 받은 샘플 파일만 열 수 있어요."));
  if (auto opened = open_with_default_program(wanted); !opened)
    return fail("파일을 열지 못했어요: " + opened.message());
  return {};
}

}  // namespace qs::creation
