/*
 * Puts a recognisable sample shop into the data folder, counts what is already there, and takes
 * the sample out again. A fill starts from the counts of sample_check, refuses over existing
 * entries unless forced, sets copies aside, and then saves the profile, the passes and the
 * sessions in that order. Clearing finds the sample by its marks: the prefixes on pass assets and
 * session ids, and the shop's name. The builders must therefore keep writing exactly those marks,
 * or a filled sample could not be found again. Passes are saved under the member book's lock, and
 * clearing holds the shop file's lock while it replaces the profile.
 */
#include "map/sample_shop.h"

#include <mutex>
#include <system_error>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "classes/class_sessions.h"
#include "home/paths.h"
#include "ledger/book_files.h"
#include "members/member_book.h"
#include "shop/shop_profile.h"

namespace qs::map {

namespace {

// Has to match the opening of the writers' messages letter for letter, since sample_store_failure
// cuts it off by comparison.
constexpr std::string_view kSaveFailedPrefix = "저장하지 못했습니다: ";

// The writers' "저장하지 못했습니다: <reason>" as "<file>: <reason>".
Error sample_store_failure(std::string_view file, const Status& status) {
  // A message without the prefix is kept whole, so no reason is lost. With it, "저장하지 못했습니다: disk
  // full" for passes.json becomes "passes.json: disk full".
  std::string reason = status.message();
  if (reason.starts_with(kSaveFailedPrefix)) reason.erase(0, kSaveFailedPrefix.size());
  return fail(std::string(file) + ": " + reason);
}

// YYYYMMDD of the UTC day of a moment.
int64_t sample_date_number(int64_t unix_seconds) {
  const CivilDate d = utc_date(unix_seconds);
  // The decimal digits line up as a date: 25 August 2026 gives 20260000 + 800 + 25 = 20260825. The
  // year is widened to 64 bits first, so the sum is done in that width.
  return int64_t{d.year} * 10'000 + d.month * 100 + d.day;
}

// The name is the mark sample_clear looks for. The last menu line has neither price nor picture,
// so that the owner can see how such a line is shown; the first step of the walk in sample_fill
// points at it.
Json sample_profile() {
  auto line = [](const char* name, Json price, Json image) {
    Json l = Json::object();
    l["name"] = name;
    l["price"] = std::move(price);
    l["image"] = std::move(image);
    return l;
  };
  Json p = Json::object();
  p["name"] = std::string(kSampleShopName);
  p["name_en"] = "Sample Roastery";
  p["description"] = "샘플입니다 — 실제 가게가 아닙니다";
  p["location"] = "서울 어딘가 1층";
  p["phone"] = "";
  p["pickup"] = true;
  p["delivery"] = false;
  p["payment_address"] = "";
  p["lat"] = 37.498095;
  p["lon"] = 127.02761;
  p["icon"] = "QmZYRLyTXskYN89TSrhELMm5CCHRi3RyXCjSyABz8tRbvK";
  p["currency"] = "KRW";
  p["menu"] = Json::array({line("샘플 아메리카노", 4500, "Qmd23gcQWAZTKZrstpnXTPyUo4VsbtVL5bcuXmks4JQuCC"),
                           line("샘플 카페라떼", 5000, "QmbibWRDaWKyJKQPKjAr7N83ckz3eAyU34vKdWss1eUQF6"),
                           line("샘플 치즈케이크", 6500, "QmZ7vS5KRg9AT3ZkBMCo6TH8AV8gLauokonW3PbMuv1XHd"),
                           line("샘플 오늘의 원두", nullptr, nullptr)});
  return p;
}

// One pass for each state the member screen tells apart: running, about to expire, frozen, and
// counted visits with 8 of 10 used. The asset names carry kSamplePassPrefix, by which drop_marked
// finds them later.
std::vector<Json> sample_passes(int64_t now) {
  struct Row {
    const char* asset;
    const char* name;
    const char* kind;
    int expire_days;  // 0: no date (counted visits)
    int64_t total, used;
    bool frozen;
  };
  const Row rows[] = {{"GYM/M#SAMPLE1", "김샘플", "period", 40, 0, 0, false},
                      {"GYM/M#SAMPLE2", "이곧만료", "period", 3, 0, 0, false},
                      {"GYM/M#SAMPLE3", "박정지", "period", 60, 0, 0, true},
                      {"GYM/M#SAMPLE4", "최횟수", "punch", 0, 10, 8, false}};
  std::vector<Json> out;
  for (const Row& r : rows) {
    Json p = Json::object();
    p["asset"] = r.asset;
    p["name"] = r.name;
    p["phone"] = "";
    p["kind"] = r.kind;
    // The date is worked out from the moment of the fill, so "expires in 3 days" holds whenever
    // the sample is made. The addition saturates, so an extreme clock value cannot overflow. Zero
    // days stays 0, meaning no date.
    p["expires"] = r.expire_days ? sample_date_number(ledger::add_saturating(now, int64_t{r.expire_days} * 86'400)) : 0;
    p["visits_total"] = r.total;
    p["visits_used"] = r.used;
    p["visits"] = Json::array();
    // The member book's freeze mark: the day number of the moment.
    p["frozen_at"] = r.frozen ? day_index(now) : 0;
    p["note"] = "샘플";
    p["issued"] = now;
    p["updated"] = now;
    out.push_back(std::move(p));
  }
  return out;
}

// The first session has free seats. The second is full, because one booking for 2 people takes
// both of its seats, and one person waits; cancelling there lets the owner watch the waiting list
// move up. The start times are fixed texts and do not follow now, which dates just the bookings
// and the update marks.
std::vector<Json> sample_sessions(int64_t now) {
  auto person = [now](const char* name, int64_t people) {
    Json e = Json::object();
    e["name"] = name;
    e["phone"] = "";
    e["people"] = people;
    e["at"] = now;
    return e;
  };
  auto session = [now](const char* id, const char* title, const char* starts, int64_t minutes, int64_t seats,
                       int64_t price, const char* place, Json booked, Json waiting) {
    Json s = Json::object();
    s["id"] = id;
    s["title"] = title;
    s["starts"] = starts;
    s["minutes"] = minutes;
    s["seats"] = seats;
    s["price"] = price;
    s["currency"] = "KRW";
    s["place"] = place;
    s["note"] = "샘플";
    s["booked"] = std::move(booked);
    s["waiting"] = std::move(waiting);
    s["updated"] = now;
    return s;
  };
  return {session("s-sample-1", "샘플 무료 뜨개질 교실", "2026-08-25T19:30", 90, 10, 0, "2층",
                  Json::array({person("김샘플", 1)}), Json::array()),
          session("s-sample-2", "샘플 원두 클래스", "2026-08-27T14:00", 60, 2, 20000, "1층",
                  Json::array({person("이곧만료", 2)}), Json::array({person("박대기", 1)}))};
}

// A copy of the data file beside it; an earlier copy is never replaced, the
// new one then takes a name with the time.
Status keep_copy_aside(std::string_view name, int64_t now) {
  // The read has three outcomes: bytes are copied, a missing file counts as success because there
  // is nothing to keep, and an unreadable one is a failure that stops the fill.
  const fs::path source = app_home_path(name);
  const std::string failed = "덮어쓰기 전 사본을 만들지 못했습니다: " + std::string(name) + ": ";
  return read_file(source, kBookMost)
      .match(
          [&](std::string_view bytes) -> Status {
            std::string aside_name = std::string(name) + std::string(kSampleAsideSuffix);
            std::error_code ec;
            // An error while looking for the earlier copy is treated as if one were there, so
            // doubt leads to the longer name. The first copy of shop.json is "shop.json.덮기전", a
            // later one "shop.json.덮기전-" followed by the Unix seconds.
            if (fs::exists(app_home_path(aside_name), ec) || ec) aside_name += "-" + std::to_string(now);
            Status written = write_file_atomic(app_home_path(aside_name), bytes, {.owner_only = true});
            if (!written) return fail(failed + written.message());
            return {};
          },
          []() -> Status { return {}; }, [&](std::string why) -> Status { return fail(failed + why); });
}

// Passes carry their mark in "asset" and sessions in "id", so one test serves both lists. An
// "asset" member decides alone when present: "id" is looked at just when there is none. An entry
// that is no object, or whose mark is no text, counts as unmarked and is kept.
bool marked(const Json& entry, std::string_view prefix) {
  if (!entry.is_object()) return false;
  const auto asset = entry.find("asset");
  const Json* mark = asset != entry.end() ? &*asset : nullptr;
  if (!mark) {
    const auto id = entry.find("id");
    if (id != entry.end()) mark = &*id;
  }
  return mark && mark->is_string() && mark->get_ref<const std::string&>().starts_with(prefix);
}

// Keeps the entries without the mark; the number removed.
uint64_t drop_marked(std::vector<Json>& entries, std::string_view prefix) {
  const size_t before = entries.size();
  std::erase_if(entries, [prefix](const Json& e) { return marked(e, prefix); });
  // Erasing can only shrink the list, so the unsigned difference cannot wrap: 6 entries with 4
  // marked leave 2 and give 4.
  return before - entries.size();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(SampleCounts, (), (menu, members, sessions, has_real_work))
const RecordForm<SampleCounts>& record_form(Tag<SampleCounts>) {
  static const RecordForm<SampleCounts> form = described_form<SampleCounts>("SampleCounts");
  return form;
}

BOOST_DESCRIBE_STRUCT(SampleFilled, (), (filled, menu, members, sessions, note, walk))
const RecordForm<SampleFilled>& record_form(Tag<SampleFilled>) {
  static const RecordForm<SampleFilled> form = described_form<SampleFilled>("SampleFilled");
  return form;
}

BOOST_DESCRIBE_STRUCT(SampleRemoved, (), (what, count))
const RecordForm<SampleRemoved>& record_form(Tag<SampleRemoved>) {
  static const RecordForm<SampleRemoved> form = described_form<SampleRemoved>("SampleRemoved");
  return form;
}

BOOST_DESCRIBE_STRUCT(SampleCleared, (), (removed))
const RecordForm<SampleCleared>& record_form(Tag<SampleCleared>) {
  static const RecordForm<SampleCleared> form = described_form<SampleCleared>("SampleCleared");
  return form;
}

uint64_t data_file_list_len(std::string_view name, const char* key) {
  return ledger::read_book_list(app_home_path(name), key).items.size();
}

// Counts entries without looking at their marks, so a sample filled earlier also counts as work
// and a second fill needs force. A profile that is no object, or has no menu list, adds 0.
SampleCounts sample_check() {
  SampleCounts c;
  const Json profile = shop::load_shop_json();
  if (profile.is_object())
    if (auto menu = profile.find("menu"); menu != profile.end() && menu->is_array()) c.menu = menu->size();
  c.members = data_file_list_len("passes.json", "passes");
  c.sessions = data_file_list_len("sessions.json", "sessions");
  c.has_real_work = c.menu != 0 || c.members != 0 || c.sessions != 0;
  return c;
}

// The copies for the whole list of files are made before the first save, so a copy that fails ends
// the fill with the shop's data still as it was. The three saves that follow are separate: a
// failure returns at once, and what was saved before it stays.
Result<SampleFilled> sample_fill(int64_t now_unix, bool force) {
  const SampleCounts counts = sample_check();
  if (counts.has_real_work && !force)
    return fail("이미 메뉴 " + std::to_string(counts.menu) + "개, 회원 " + std::to_string(counts.members) + "명, 수업 " +
                std::to_string(counts.sessions) + "개가 있습니다. 샘플을 넣으면 덮어씁니다.");
  for (std::string_view name : {"shop.json", "passes.json", "sessions.json", "tickets.json", "bookings.json"}) {
    // A file that could not be read counts nothing, but may hold real work:
    // it is copied aside as any is before it is written over.
    const bool unread = read_file(app_home_path(name), kBookMost).unreadable();
    // For an unreadable file, keep_copy_aside tries the read once more and, if that fails too, its
    // error ends the fill before anything is written over.
    if (counts.has_real_work || unread)
      if (Status kept = keep_copy_aside(name, now_unix); !kept) return std::move(kept).take_error();
  }
  if (Status saved = shop::save_shop_json(sample_profile()); !saved) return std::move(saved).take_error();
  {
    // The lock covers the replacement of the member book and is released at the end of this block,
    // before the sessions are touched.
    std::lock_guard lock(members::member_book_lock());
    if (Status saved = members::save_passes(sample_passes(now_unix)); !saved)
      return sample_store_failure("passes.json", saved);
  }
  // The stored list is loaded and just its items are exchanged, so whatever else the list carries
  // goes back through the save.
  classes::SessionList sessions = classes::load_sessions();
  sessions.items = sample_sessions(now_unix);
  if (Status saved = classes::save_sessions(sessions); !saved) return sample_store_failure("sessions.json", saved);

  // The numbers reported are the defaults of SampleFilled (4, 4 and 2). They are not counted here,
  // so a change to the sample builders needs the same change there.
  SampleFilled out;
  out.note = "공개 장부와 지갑은 건드리지 않았습니다. 전부 이 컴퓨터의 파일뿐입니다.";
  // Each step names the window's own screen and card.
  out.walk = {"가게 → 메뉴와 재고: 가격 없는 줄이 어떻게 보이나",
              "가게 → 가게 정보: 좌표가 들어갔으니 지도에서 확인이 열리나",
              "회원 → 회원: 정상·곧만료·정지·횟수 네 가지가 다르게 보이나",
              "예약 → 수업: 마감된 회차에서 취소하면 대기자가 올라오나",
              "가게 → 휴대폰 주문 서버: 손님 폰으로 QR을 찍으면 사진 네 장이 실제로 뜨나"};
  return out;
}

// The three parts are cleared one after another, and a part with nothing marked is neither written
// nor listed. Clearing twice is therefore harmless: the second call returns an empty list. A
// failed save returns its error, with the parts before it already cleared.
Result<SampleCleared> sample_clear() {
  SampleCleared out;
  {
    // Held from the load to the save, so that a change made under the same lock cannot fall
    // between the two and be lost.
    std::lock_guard lock(members::member_book_lock());
    members::PassBook book = members::load_passes();
    // A book that did not read is left alone and gives no error: saving what was loaded would
    // write over contents nobody has seen. The damaged session list below is passed over for the
    // same reason.
    if (!book.unreadable) {
      if (const uint64_t n = drop_marked(book.records, kSamplePassPrefix)) {
        if (Status saved = members::save_passes(book.records); !saved)
          return sample_store_failure("passes.json", saved);
        out.removed.push_back({"passes.json", n});
      }
    }
  }
  classes::SessionList sessions = classes::load_sessions();
  if (!sessions.damaged) {
    if (const uint64_t n = drop_marked(sessions.items, kSampleSessionPrefix)) {
      if (Status saved = classes::save_sessions(sessions); !saved) return sample_store_failure("sessions.json", saved);
      out.removed.push_back({"sessions.json", n});
    }
  }
  // Taken before the read and held until the function returns, so the name that was checked
  // belongs to the profile that is replaced. The save is the variant for a caller already holding
  // this lock.
  auto shop_lock = shop::lock_shop_file();
  const shop::ShopFile profile = shop::read_shop_file();
  const Json& p = profile.value;
  if (p.is_object())
    if (auto name = p.find("name"); name != p.end() && *name == std::string(kSampleShopName)) {
      // The name alone decides, compared in full: a profile the owner has renamed is kept, while a
      // match is replaced as a whole by an empty object.
      if (Status saved = shop::save_shop_json_held(Json::object()); !saved) return std::move(saved).take_error();
      out.removed.push_back({"shop.json", 1});
    }
  return out;
}

}  // namespace qs::map
