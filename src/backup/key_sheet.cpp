/*
 * Turns the backup key into a self-contained HTML page, writes that page to one fixed owner-only
 * file, opens it with xdg-open and lets a timer remove it later. Since each print reuses the same
 * path, a shared counter decides which timer may still delete the file. The strings holding the
 * key text are wiped once the next step no longer needs them. Both waits are atomics, read at the
 * moment of use, so a test can change them while the program runs.
 */
#include "backup/key_sheet.h"

#include <array>
#include <atomic>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "platform/process.h"
#include "runtime/runtime.h"

namespace qs::backup {

namespace {

// All members but `code` are passed through html_escape_text on the way into the page, so they
// hold plain text and no markup.
struct SheetTexts {
  std::string_view code, title, line1, line2, warn, tip;
};

// The first entry is the fallback for an unknown language, so Korean must stay at index 0. The ten
// minutes are written out in each `tip`; a changed deletion delay has to be changed here too.
constexpr std::array<SheetTexts, 4> kSheetTexts = {{
    {"ko", "퀼스톤 백업 열쇠", "컴퓨터가 죽으면, 이 52글자가 없으면 백업을 못 엽니다.",
     "종이에 적거나 인쇄해서 복구 단어 12개와 같이 보관하세요. 백업 파일과 같은 클라우드에 두지 마세요.",
     "이 종이와 백업 파일을 둘 다 가진 사람은 지갑 백업을 열 수 있습니다. 남에게 보이지 마세요.",
     "인쇄는 Ctrl+P. 이 파일은 프로그램이 10분 뒤에 지웁니다."},
    {"en", "Quillstone backup key", "If this computer dies, your backup cannot be opened without these 52 characters.",
     "Write it on paper or print it, and keep it with your 12 recovery words. Never store it in the same cloud "
     "folder as the backup.",
     "Anyone who has this paper AND the backup file can open your wallet backup. Keep it private.",
     "To print press Ctrl+P. The app deletes this file in 10 minutes."},
    {"ja", "Quillstone バックアップキー", "このコンピュータが壊れると、この52文字がなければバックアップを開けません。",
     "紙に書くか印刷して、12個の復元ワードと一緒に保管してください。バックアップと同じクラウドには置かないでください。",
     "この紙とバックアップファイルの両方を持つ人は、ウォレットのバックアップを開けます。人に見せないでください。",
     "印刷は Ctrl+P。このファイルはアプリが10分後に削除します。"},
    {"zh", "Quillstone 备份密钥", "电脑损坏后，没有这52个字符就无法打开备份。",
     "请写在纸上或打印，并与12个恢复词一起保管。不要与备份放在同一个云端文件夹。",
     "同时拥有这张纸和备份文件的人可以打开你的钱包备份，请妥善保管。", "按 Ctrl+P 打印。应用会在10分钟后删除此文件。"},
}};

// Goes into the page unescaped. The print rule hides `.tip`, so the hint about Ctrl+P and the
// deletion shows on screen but not on paper.
constexpr std::string_view kSheetStyle =
    "@page{size:A4;margin:18mm}body{font:13pt/1.7 -apple-system,'Apple SD Gothic Neo',sans-serif;color:#000}"
    "h1{font-size:20pt;margin:0 0 4mm}.key{font:700 22pt/1.9 ui-monospace,Menlo,Consolas,monospace;letter-spacing:."
    "06em;border:2px solid #000;padding:6mm 8mm;margin:6mm 0;word-break:break-all}.warn{border:2px solid "
    "#000;padding:4mm 5mm;margin-top:6mm}.tip{margin-top:8mm;font-size:10pt;color:#555}@media "
    "print{.tip{display:none}}";

// Number of the latest print, shared by the prints and their pending deletion timers. 0 means that
// nothing has been printed since the program started.
std::atomic<std::uint64_t>& sheet_generation() {
  static std::atomic<std::uint64_t> g{0};
  return g;
}
// 600000 ms are the 10 minutes promised by the page and by the reply of write_and_open_key_sheet.
std::atomic<std::int64_t> g_sheet_delete_ms{600000};
std::atomic<std::int64_t> g_sheet_open_wait_ms{3000};

// Starts xdg-open with the file; a failed start or a non-zero exit is the
// failure, a child still running after the wait counts as started (the
// process layer reaps it later).
Status open_key_sheet(const std::filesystem::path& file) {
  auto child = spawn_process("xdg-open", {file.string()});
  if (!child) return std::move(child).take_error();
  auto status = child->wait_for(std::chrono::milliseconds(g_sheet_open_wait_ms.load()));
  // No status means the child has not been seen to end within the wait, which counts as opened
  // just like exit code 0.
  if (!status || status->success()) return {};
  if (status->exited) return fail("xdg-open exit status " + std::to_string(status->code));
  return fail("xdg-open signal " + std::to_string(status->signal));
}

}  // namespace

// Starts from the Korean entry and replaces it only on an exact code match, so "en-US" or an empty
// `lang` gives the Korean page. The `lang` attribute takes the table's own code and never the
// argument, which is why it needs no escaping.
std::string key_sheet_html(std::string_view lang, std::string_view paper_key) {
  const SheetTexts* t = &kSheetTexts[0];
  for (const auto& candidate : kSheetTexts)
    if (candidate.code == lang) t = &candidate;
  std::string page;
  page += "<!doctype html><html lang=\"" + std::string(t->code) + "\"><head><meta charset=\"utf-8\"><title>";
  page += html_escape_text(t->title) + "</title><style>" + std::string(kSheetStyle) + "</style></head><body><h1>";
  page += html_escape_text(t->title) + "</h1><p><b>" + html_escape_text(t->line1) + "</b></p><div class=\"key\">";
  page += html_escape_text(paper_key) + "</div><p>" + html_escape_text(t->line2) + "</p><div class=\"warn\">";
  page += html_escape_text(t->warn) + "</div><div class=\"tip\">" + html_escape_text(t->tip) + "</div></body></html>";
  return page;
}

std::filesystem::path key_sheet_path() { return app_home_path("key-sheet.html"); }

void key_sheet_remove() {
  std::error_code ec;
  std::filesystem::remove(key_sheet_path(), ec);
}

BOOST_DESCRIBE_STRUCT(KeySheetOpened, (), (ok, deletes_in_minutes))
const RecordForm<KeySheetOpened>& record_form(Tag<KeySheetOpened>) {
  // Built once on first use; the returned reference stays valid until the program ends.
  static const RecordForm<KeySheetOpened> form = described_form<KeySheetOpened>("KeySheetOpened");
  return form;
}

// Each early return before the timer leaves no deletion scheduled, so the failure paths after a
// successful write must remove the file themselves.
Result<KeySheetOpened> write_and_open_key_sheet(std::string_view lang) {
  std::string page;
  {
    // The first print on a computer may be what creates the backup key. The inner scope ends the
    // life of `key` before any file is written.
    auto key = keystore::load_or_create_backup_key();
    if (!key) return std::move(key).take_error();
    std::string paper = keystore::backup_key_paper_text(*key);
    page = key_sheet_html(lang, paper);
    secure_wipe(paper);
  }
  const auto path = key_sheet_path();
  WriteOptions options;
  options.temp_name = path.filename().string() + ".tmp";
  options.owner_only = true;
  // The result is kept as a bool so that the page, which contains the key, is wiped on failure as
  // well as on success.
  const bool written = static_cast<bool>(write_file_atomic(path, page, options));
  secure_wipe(page);
  if (!written) return fail(std::string(kKeySheetWriteFailedText));
  // fetch_add returns the old value, hence the + 1. The number is taken only after a successful
  // write: a failed print leaves the count alone, and the timer of an earlier print still matches.
  const std::uint64_t generation = sheet_generation().fetch_add(1) + 1;
  if (auto opened = open_key_sheet(path); !opened) {
    key_sheet_remove();
    return fail(std::string(kKeySheetOpenFailedPrefix) + opened.message());
  }
  rt_after(std::chrono::milliseconds(g_sheet_delete_ms.load()), [generation] {
    // With prints at minute 0 (number 1) and minute 5 (number 2), the first timer fires at minute
    // 10, finds 2 and does nothing; the second removes the file at minute 15.
    if (sheet_generation().load() == generation) key_sheet_remove();
  });
  return KeySheetOpened{true, 10};
}

void set_key_sheet_timings_for_tests(std::chrono::milliseconds delete_after, std::chrono::milliseconds open_wait) {
  g_sheet_delete_ms.store(delete_after.count());
  g_sheet_open_wait_ms.store(open_wait.count());
}

}  // namespace qs::backup
