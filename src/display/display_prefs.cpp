#include "display/display_prefs.h"

#include "commands/args.h"

namespace qs::display {

const RecordForm<DisplayPrefs>& record_form(Tag<DisplayPrefs>) {
  static const RecordForm<DisplayPrefs> form{"Prefs",
                                             {
                                                 {"mode", &DisplayPrefs::mode},
                                                 {"hide_dock", &DisplayPrefs::hide_dock},
                                                 {"tray_text", &DisplayPrefs::tray_text},
                                                 {"dim_from", &DisplayPrefs::dim_from},
                                                 {"dim_to", &DisplayPrefs::dim_to},
                                                 {"shift", &DisplayPrefs::shift},
                                                 {"locale", &DisplayPrefs::locale},
                                             },
                                             refuse_unknown_keys};
  return form;
}

const RecordForm<MiniPrefs>& record_form(Tag<MiniPrefs>) {
  static const RecordForm<MiniPrefs> form{"Prefs",
                                          {
                                              {"size", &MiniPrefs::size},
                                              {"on_top", &MiniPrefs::on_top},
                                              {"mask", &MiniPrefs::mask},
                                              {"capture_guard", &MiniPrefs::capture_guard},
                                              {"sound", &MiniPrefs::sound},
                                              {"os_notify", &MiniPrefs::os_notify},
                                              {"need", &MiniPrefs::need},
                                              {"tz", &MiniPrefs::tz},
                                              {"locale", &MiniPrefs::locale},
                                              {"snap", &MiniPrefs::snap},
                                          },
                                          refuse_unknown_keys};
  return form;
}

}  // namespace qs::display
