/*
 * Builds the forms that read the two change records, each once on first use, from the member lists
 * given here. A member left out of its list would be refused as an unknown key.
 */
#include "display/display_prefs.h"

#include "base/record_describe.h"
#include "commands/args.h"

namespace qs::display {

BOOST_DESCRIBE_STRUCT(DisplayPrefs, (), (mode, hide_dock, tray_text, dim_from, dim_to, shift, locale))
const RecordForm<DisplayPrefs>& record_form(Tag<DisplayPrefs>) {
  static const RecordForm<DisplayPrefs> form = described_form<DisplayPrefs>("Prefs", refuse_unknown_keys);
  return form;
}

BOOST_DESCRIBE_STRUCT(MiniPrefs, (), (size, on_top, mask, capture_guard, sound, os_notify, need, tz, locale, snap))
const RecordForm<MiniPrefs>& record_form(Tag<MiniPrefs>) {
  static const RecordForm<MiniPrefs> form = described_form<MiniPrefs>("Prefs", refuse_unknown_keys);
  return form;
}

}  // namespace qs::display
