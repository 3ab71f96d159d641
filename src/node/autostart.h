#pragma once
// Starting the program when the user signs in.
//
// Linux: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/quillstone.desktop
// (~/.config/autostart when unset), stands in for the per-user Run value;
// it counts while it exists and the user has not hidden it (Hidden=true).
// The older name, quorn-dorod.desktop, counts too until the switch next
// writes or removes the entry. The separate node-only launch agent is a
// macOS launchd arrangement with no Linux counterpart: it is always absent
// here, which every caller already handles.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs::node {

namespace fs = std::filesystem;

fs::path autostart_entry_path();
// The entry's text for a program path; fails for a path that a desktop
// entry cannot carry (a line break in it).
Result<std::string> autostart_entry_text(const fs::path& program);

bool autostart_registered();
// Writes or removes the entry; answers autostart_registered afterwards.
Result<bool> autostart_write(bool on);

// Nothing is left over to tidy here: there is no node-only entry.
struct AutostartTidied {
  bool removed = false;
};
const RecordForm<AutostartTidied>& record_form(Tag<AutostartTidied>);

struct AutostartAudit {
  bool app = false;
  bool node = false;
  bool extra = false;
  std::string why;
};
const RecordForm<AutostartAudit>& record_form(Tag<AutostartAudit>);

struct AutostartStatus {
  bool installed = false;
  std::string path;
};
const RecordForm<AutostartStatus>& record_form(Tag<AutostartStatus>);

// Commands.
inline bool autostart_get() { return autostart_registered(); }
inline Result<bool> autostart_set(bool on) { return autostart_write(on); }
Result<AutostartTidied> autostart_tidy();
AutostartAudit autostart_audit();

// The same entry under the names of the older commands: enable (the node
// program path and data folder are not used), disable (never fails) and
// the status.
Status autostart_enable();
void autostart_disable();
AutostartStatus autostart_status();

// Offers start at log-on once per data home ("autostart-asked"): registers
// the program when it is not registered yet; the note when that worked.
std::optional<std::string> autostart_notice();

}  // namespace qs::node
