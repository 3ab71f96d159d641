/*
 * Tells the owner what a backup holds without restoring it. describe_backup_contents takes the
 * restore gate, has the source opened as a folder, surveys it into items, removes an unpacked copy
 * and turns the answer into JSON before it lets the gate go. The survey goes by fixed file names
 * and leaves out what it cannot read instead of failing, so a missing item means the file is
 * absent or could not be used.
 */
#include "recovery/restore_preview.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "backup/storage_words.h"
#include "base/json.h"
#include "base/log.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"
#include "platform/held_files.h"
#include "recovery/backup_zip.h"
#include "recovery/copy_verify.h"
#include "recovery/restore_lock.h"
#include "recovery/restore_open.h"

namespace qs::recovery {

namespace {

// Links are followed and any kind of entry counts, even an empty file; the content is not looked
// at.
bool survey_file_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// The file (links followed) read as UTF-8 text and parsed as one JSON
// document; nothing past the most of its kind, which is never read whole.
std::optional<Json> survey_json_file(const fs::path& p) {
  // Non-blocking, so that a FIFO under this name cannot hold the open; the fstat on the same
  // descriptor then turns it away.
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto text = read_open_file_within(fd.get(), backup_file_most(path_text(p.filename())));
  if (!text || !*text || !utf8_valid(**text)) return std::nullopt;
  auto doc = json_parse(**text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

struct CountedItem {
  std::string_view key;
  std::string_view file;
  std::string_view member;
  std::string_view what;
  std::string_view unit;
  std::string_view why;
};

struct PresentItem {
  std::string_view key;
  std::string_view file;
  std::string_view what;
  std::string_view why;
};

}  // namespace

// The form is built from this list, so a field added to the struct but not named here stays out of
// it.
BOOST_DESCRIBE_STRUCT(SurveyItem, (), (key, what, detail, why))
const RecordForm<SurveyItem>& record_form(Tag<SurveyItem>) {
  using S = SurveyItem;
  static const RecordForm<S> form = described_form<S>("SurveyItem");
  return form;
}

BOOST_DESCRIBE_STRUCT(SurveyAnswer, (), (folder, day, items, empty, note))
const RecordForm<SurveyAnswer>& record_form(Tag<SurveyAnswer>) {
  using S = SurveyAnswer;
  static const RecordForm<S> form = described_form<S>("SurveyAnswer");
  return form;
}

// For example "/usb/monday.zip/" gives "monday" and "a.tar.gz" gives "a.tar". A name whose only
// dot is its first character stays whole, and a path ending in ".." or without a usable part gives
// an empty text.
std::string backup_day_of(std::string_view folder) {
  std::string_view last;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(start, end - start);
    start = end + 1;
    // "." parts and trailing separators do not make a final component.
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == "..") return "";
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

// Zero and nothing differ: an empty list gives 0 and is shown, while a missing file, a document
// that is not an object or a member that is not a list gives nothing, and the survey drops the
// item.
std::optional<std::uint64_t> count_json_list(const fs::path& folder, std::string_view file, std::string_view member) {
  auto doc = survey_json_file(folder / file);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find(member);
  if (it == doc->end() || !it->is_array()) return std::nullopt;
  return it->size();
}

std::vector<SurveyItem> survey_backup_folder(const fs::path& folder) {
  std::vector<SurveyItem> items;

  struct stat st {};
  if (::stat((folder / "wallet.dat").c_str(), &st) == 0 && st.st_size != 0) {
    char mb[48];
    // 1572864 bytes show as "1.5 MB", and a wallet of 10000 bytes shows as "0.0 MB".
    std::snprintf(mb, sizeof mb, "%.1f MB", static_cast<double>(st.st_size) / 1048576.0);
    items.push_back({"wallet", "지갑", mb, "잔액과 자산의 열쇠입니다"});
  }

  // Any document that parses makes an item: a name that is missing, empty or not text keeps the
  // placeholder, and a menu that is not a list counts as 0.
  if (auto shop = survey_json_file(folder / "shop.json")) {
    std::string name = "(이름 없음)";
    std::uint64_t menu = 0;
    if (shop->is_object()) {
      if (auto n = shop->find("name"); n != shop->end() && n->is_string() && !n->get_ref<const std::string&>().empty())
        name = n->get<std::string>();
      if (auto m = shop->find("menu"); m != shop->end() && m->is_array()) menu = m->size();
    }
    const bool has_key = survey_file_exists(folder / "shopkey.json");
    items.push_back({"shop", "가게", name + " · 메뉴 " + std::to_string(menu) + "개",
                     has_key ? "간판·메뉴·가격·사진 · 장터에 올리는 열쇠" : "간판·메뉴·가격·사진"});
  }

  static constexpr CountedItem kCounted[] = {
      {"passes", "passes.json", "passes", "회원", "명", "이름·기간·남은 횟수"},
      {"create", "create_history.json", "entries", "만든 기록", "건",
       "증명서 받는 사람 이름·다시 인쇄 — 공개 장부에는 없습니다"},
      {"tickets", "tickets.json", "tickets", "이용권", "장", "카운터에서 판 표 — 잃으면 손님이 산 표가 사라집니다"},
      {"bookings", "bookings.json", "bookings", "예약", "건", "잃으면 손님은 오는데 가게가 모릅니다"},
      {"sessions", "sessions.json", "sessions", "수업", "개 회차", "신청자와 대기자"},
  };
  for (const CountedItem& c : kCounted)
    if (auto n = count_json_list(folder, c.file, c.member))
      items.push_back({std::string(c.key), std::string(c.what), std::to_string(*n) + std::string(c.unit),
                       std::string(c.why)});

  static constexpr PresentItem kPresent[] = {
      {"fills", "fills.json", "발송 기록", "이게 없으면 복구 뒤 같은 자산을 한 번 더 보냅니다"},
      {"orders", "orders.json", "주문 주소", "손님이 적은 받을 주소"},
      {"sweep", "sweep.json", "자동 송금", "금고로 옮기는 설정"},
  };
  for (const PresentItem& p : kPresent)
    if (survey_file_exists(folder / p.file))
      items.push_back({std::string(p.key), std::string(p.what), "있음", std::string(p.why)});
  return items;
}

Result<Json> describe_backup_contents(std::string_view folder, std::string_view password) {
  auto guard = begin_restore();
  if (!guard) return std::move(guard).take_error();
  auto opened = open_backup_source(folder, password);
  if (!opened) return backup::in_owner_words(std::move(opened).take_error(), "restore");

  SurveyAnswer answer;
  answer.folder = std::string(folder);
  // Taken from the text the owner gave, since the opened path of an unpacked file would give the
  // name of the temporary folder.
  answer.day = backup_day_of(folder);
  answer.items = survey_backup_folder(*opened);
  answer.empty = answer.items.empty();
  answer.note = answer.empty ? kSurveyEmptyNote : kSurveyCheckNote;
  // A backup file was unpacked (a locked one's wallet decrypted) for this
  // look alone: a restore opens it afresh, so the copy goes now.
  if (*opened == restore_open_folder()) {
    // This has to happen before the gate is released, or it could delete a copy that the next
    // restore is unpacking. A failed removal is only logged, because the survey is already
    // complete.
    if (auto removed = remove_restore_open_folder(); !removed)
      log_line("restore", "the preview's unpacked copy stayed: " + removed.message());
  }
  Json out = record_json(answer);
  guard->release();
  return out;
}

}  // namespace qs::recovery
