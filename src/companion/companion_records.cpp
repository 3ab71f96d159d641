/*
 * Defines how the settings are read and written as a record, which values are allowed, and how a
 * time becomes a local day. The checks come in two steps: the record form deals with keys and
 * field widths, then companion_settings_in_range judges the values, so a reader of stored settings
 * needs both. The layout has a form and a separate JSON writer, whose field lists must be kept
 * alike by hand.
 */
#include "companion/companion_records.h"

#include "base/record_describe.h"

namespace qs::assistant {

// The quoted names are the keys in the stored file. Since unknown keys are refused, renaming or
// removing one makes existing files that hold it unreadable as Settings; a new field needs a row
// here to be stored at all.
const RecordForm<Settings>& record_form(Tag<Settings>) {
  using S = Settings;
  static const RecordForm<S> form{"Settings",
                                  {{"always_visible", &S::always_visible, defaulted},
                                   {"quiet_start", &S::quiet_start, defaulted},
                                   {"quiet_end", &S::quiet_end, defaulted},
                                   {"daily_limit", &S::daily_limit, defaulted},
                                   {"timezone", &S::timezone, defaulted},
                                   {"locale", &S::locale, defaulted},
                                   {"notice_seen", &S::notice_seen, defaulted},
                                   {"alert_day", &S::alert_day, defaulted},
                                   {"alert_count", &S::alert_count, defaulted},
                                   {"muted_day", &S::muted_day, defaulted},
                                   {"size", &S::size, defaulted},
                                   {"greeting", &S::greeting, defaulted},
                                   {"sound", &S::sound, defaulted},
                                   {"reduced", &S::reduced, defaulted},
                                   {"battery", &S::battery, defaulted},
                                   {"resident_start", &S::resident_start, defaulted},
                                   {"simple_window", &S::simple_window, defaulted},
                                   {"shortcut", &S::shortcut, defaulted},
                                   {"x", &S::x, defaulted},
                                   {"y", &S::y, defaulted}},
                                  companion_settings_default(),
                                  refuse_unknown_keys};
  return form;
}

Settings companion_settings_default() { return Settings{}; }

bool companion_settings_in_range(const Settings& s) {
  const bool size_ok = s.size == 120 || s.size == 160 || s.size == 200;
  const bool shortcut_ok =
      s.shortcut == "Alt+Space" || s.shortcut == "Alt+Shift+Space" || s.shortcut == "Control+Shift+Space";
  const bool locale_ok = s.locale == "ko" || s.locale == "en" || s.locale == "ja" || s.locale == "zh";
  // The hours and the limit are unsigned, so an upper bound is enough. The timezone allows 14
  // hours either way. The window position and the day counters are not judged here.
  return size_ok && shortcut_ok && locale_ok && s.quiet_start < 24 && s.quiet_end < 24 && s.daily_limit <= 20 &&
         s.timezone >= -840 && s.timezone <= 840;
}

// The offset is UTC minus local time, so it is subtracted: at 54000 seconds (15:00 UTC) with -540
// minutes, local time is 54000 + 32400 = 86400, which is day 1.
int64_t local_day_number(int64_t unix_seconds, int32_t timezone_minutes) {
  // Wide enough for any pair of inputs.
  const __int128 local = static_cast<__int128>(unix_seconds) - static_cast<__int128>(timezone_minutes) * 60;
  __int128 day = local / 86400;
  // Division truncates toward zero, so a negative remainder needs one day less: -1 second gives
  // quotient 0 and remainder -1, hence day -1.
  if (local % 86400 < 0) --day;
  return static_cast<int64_t>(day);
}

BOOST_DESCRIBE_STRUCT(Layout, (), (x, y, width, height, bird, bird_left, bird_top, bubble_width, bubble_height, below))
const RecordForm<Layout>& record_form(Tag<Layout>) {
  using L = Layout;
  static const RecordForm<L> form = described_form<L>("Layout");
  return form;
}

// A field added to Layout must be named here and in the description above; nothing ties the two
// lists together.
Json layout_json(const Layout& l) {
  Json o = Json::object();
  o["x"] = l.x;
  o["y"] = l.y;
  o["width"] = l.width;
  o["height"] = l.height;
  o["bird"] = l.bird;
  o["bird_left"] = l.bird_left;
  o["bird_top"] = l.bird_top;
  o["bubble_width"] = l.bubble_width;
  o["bubble_height"] = l.bubble_height;
  o["below"] = l.below;
  return o;
}

}  // namespace qs::assistant
