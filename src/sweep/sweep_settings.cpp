#include "sweep/sweep_settings.h"

#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/json_file.h"
#include "base/record_file.h"
#include "home/paths.h"

namespace qs::sweep {

namespace {

std::mutex& settings_file_mutex() {
  static std::mutex m;
  return m;
}

std::mutex& hold_mutex() {
  static std::mutex m;
  return m;
}
std::int64_t& hold_value() {
  static std::int64_t until = 0;
  return until;
}

const Json* member_of(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

bool text_is(const Json* v, std::string_view text) {
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

// A JSON integer that fits a signed 64-bit value, else the default.
std::int64_t day_minute(const Json& day, const char* key, std::int64_t fallback) {
  const Json* v = member_of(day, key);
  if (!v || !v->is_number_integer()) return fallback;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return fallback;
  return v->get<std::int64_t>();
}

}  // namespace

std::filesystem::path sweep_settings_path() { return app_home_dir() / "sweep.json"; }

Json load_sweep_config() {
  JsonFileRead r = read_json_file(sweep_settings_path(), kSettingsMost);
  return r.ok() ? std::move(r.value) : Json::object();
}

Result<Json> update_sweep_config(const std::function<void(Json&)>& change) {
  std::lock_guard lock(settings_file_mutex());
  const auto path = sweep_settings_path();
  JsonFileRead r = read_json_file(path, kSettingsMost);
  Json value = Json::object();
  switch (r.kind) {
    case JsonFileKind::Ok: value = std::move(r.value); break;
    case JsonFileKind::Missing: break;
    case JsonFileKind::Damaged: {
      auto aside = path;
      aside += ".bad-" + std::to_string(std::max<std::int64_t>(now_unix(), 0));
      if (auto moved = move_aside_to(path, aside); !moved)
        return fail(std::string(kSaveFailedPrefix) + moved.message());
      break;
    }
    case JsonFileKind::Unreadable: return fail(std::string(kSaveFailedPrefix) + r.error);
  }
  change(value);
  if (auto saved = write_record_file(path, json_write_pretty(value)); !saved)
    return fail(std::string(kSaveFailedPrefix) + saved.message());
  return value;
}

Status hours_save(const Json& hours, std::string_view closed_note) {
  auto saved = update_sweep_config([&](Json& s) {
    if (!s.is_object()) return;
    s["hours"] = hours;
    s["closed_note"] = std::string(closed_note);
  });
  if (!saved) return std::move(saved).take_error();
  return {};
}

Status set_manual(std::string_view state) {
  if (state != "open" && state != "closed" && state != "auto") return fail(std::string(kUnknownStateText));
  auto saved = update_sweep_config([&](Json& s) {
    if (s.is_object()) s["manual"] = state == "auto" ? std::string() : std::string(state);
  });
  if (!saved) return std::move(saved).take_error();
  return {};
}

const RecordForm<OpenNow>& record_form(Tag<OpenNow>) {
  using O = OpenNow;
  static const RecordForm<O> form{"OpenNow",
                                  {{"open", &O::open},
                                   {"why", &O::why, omit_absent},
                                   {"manual", &O::manual, omit_absent},
                                   {"from", &O::from, omit_absent},
                                   {"to", &O::to, omit_absent}}};
  return form;
}

OpenNow is_open(std::int64_t now_minutes, std::uint64_t weekday) {
  const Json s = load_sweep_config();
  const Json* manual = member_of(s, "manual");
  if (text_is(manual, "closed")) {
    const Json* note = member_of(s, "closed_note");
    return OpenNow{.open = false,
                   .why = note && note->is_string() ? note->get<std::string>() : std::string(kNotTakingOrdersText),
                   .manual = true};
  }
  if (text_is(manual, "open")) return OpenNow{.open = true, .manual = true};
  const Json* hours = member_of(s, "hours");
  const Json* day = hours && hours->is_object() ? member_of(*hours, std::to_string(weekday).c_str()) : nullptr;
  if (!day) return OpenNow{.open = true, .why = std::string()};
  const Json* open_flag = member_of(*day, "open");
  if (open_flag && open_flag->is_boolean() && !open_flag->get<bool>())
    return OpenNow{.open = false, .why = std::string(kDayOffText)};
  const std::int64_t from = day_minute(*day, "from", 0);
  const std::int64_t to = day_minute(*day, "to", 1440);
  const bool open = to < from ? (now_minutes >= from || now_minutes < to) : (from <= now_minutes && now_minutes < to);
  return OpenNow{.open = open, .why = open ? std::string() : std::string(kOutsideHoursText), .from = from, .to = to};
}

void sweep_hold(std::int64_t until_unix) {
  std::lock_guard lock(hold_mutex());
  hold_value() = until_unix;
}

std::int64_t sweep_hold_until() {
  std::lock_guard lock(hold_mutex());
  return hold_value();
}

}  // namespace qs::sweep
