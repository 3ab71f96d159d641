#include "node/autostart.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/record_describe.h"
#include "home/paths.h"
#include "node/node_process.h"

namespace qs::node {

namespace {

constexpr std::string_view kEntryName = "quillstone.desktop";
// The entry's name before the program had its own: still counted as on, and
// taken away whenever the switch writes or removes the entry, so that only
// one entry ever starts the program.
constexpr std::string_view kOldEntryName = "quorn-dorod.desktop";

// Exec= value: the path quoted as the desktop entry rules ask, then the
// string-level escapes of the file format.
std::string exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

bool regular_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Whether the entry's own group says "Hidden=true": the user's way of
// deleting an entry, which the session then does not start.
bool entry_hidden(std::string_view text) {
  bool in_entry = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trim_blanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (in_entry && eq != std::string_view::npos && trim_blanks(line.substr(0, eq)) == "Hidden")
      return trim_blanks(line.substr(eq + 1)) == "true";
  }
  return false;
}

// An entry that starts the program: a file the user did not hide. One that
// cannot be read counts by its existence.
bool entry_on(const fs::path& p) {
  if (!regular_file(p)) return false;
  return read_file(p, kSettingsMost)
      .match([](std::string_view text) { return !entry_hidden(text); }, [] { return true; },
             [](std::string_view) { return true; });
}

}  // namespace

BOOST_DESCRIBE_STRUCT(AutostartTidied, (), (removed))
const RecordForm<AutostartTidied>& record_form(Tag<AutostartTidied>) {
  static const RecordForm<AutostartTidied> form = described_form<AutostartTidied>("AutostartTidied");
  return form;
}

BOOST_DESCRIBE_STRUCT(AutostartAudit, (), (app, node, extra, why))
const RecordForm<AutostartAudit>& record_form(Tag<AutostartAudit>) {
  using A = AutostartAudit;
  static const RecordForm<A> form = described_form<A>("AutostartAudit");
  return form;
}

BOOST_DESCRIBE_STRUCT(AutostartStatus, (), (installed, path))
const RecordForm<AutostartStatus>& record_form(Tag<AutostartStatus>) {
  static const RecordForm<AutostartStatus> form = described_form<AutostartStatus>("AutostartStatus");
  return form;
}

namespace {

fs::path autostart_folder() {
  if (auto x = env_text("XDG_CONFIG_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x) / "autostart";
  return home_dir() / ".config" / "autostart";
}

fs::path old_entry_path() { return autostart_folder() / std::string(kOldEntryName); }

void remove_old_entry() {
  std::error_code ec;
  fs::remove(old_entry_path(), ec);
}

}  // namespace

fs::path autostart_entry_path() { return autostart_folder() / std::string(kEntryName); }

Result<std::string> autostart_entry_text(const fs::path& program) {
  const std::string& p = program.native();
  if (p.find('\n') != std::string::npos || p.find('\r') != std::string::npos)
    return fail("이 프로그램의 자리를 찾지 못했습니다: " + os_error_text(EINVAL));
  return "[Desktop Entry]\nType=Application\nName=Quillstone\nExec=" + exec_value(p) +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool autostart_registered() { return entry_on(autostart_entry_path()) || entry_on(old_entry_path()); }

Result<bool> autostart_write(bool on) {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("이 프로그램의 자리를 찾지 못했습니다: " + os_error_text(ec.value()));
  const fs::path entry = autostart_entry_path();
  if (on) {
    auto text = autostart_entry_text(program);
    if (!text) return std::move(text).take_error();
    fs::create_directories(entry.parent_path(), ec);
    if (ec) return fail("자동 시작을 바꾸지 못했습니다: " + os_error_text(ec.value()));
    if (Status w = write_file_atomic(entry, *text); !w) return fail("자동 시작을 바꾸지 못했습니다: " + w.message());
  } else {
    // A failed or needless removal is no error: the fresh answer says where
    // things stand.
    fs::remove(entry, ec);
  }
  remove_old_entry();
  return autostart_registered();
}

Status autostart_enable() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("이 프로그램의 자리를 찾지 못했습니다: " + os_error_text(ec.value()));
  auto text = autostart_entry_text(program);
  if (!text) return std::move(text).take_error();
  const fs::path entry = autostart_entry_path();
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return fail("자동시작을 켜지 못했습니다: " + os_error_text(ec.value()));
  if (Status w = write_file_atomic(entry, *text); !w) return fail("자동시작을 켜지 못했습니다.");
  remove_old_entry();
  return {};
}

void autostart_disable() {
  std::error_code ec;
  fs::remove(autostart_entry_path(), ec);
  remove_old_entry();
}

AutostartStatus autostart_status() { return {autostart_registered(), path_text(autostart_entry_path())}; }

std::optional<std::string> autostart_notice() {
  constexpr std::string_view kAsked = "autostart-asked";
  if (marker_exists(kAsked) || autostart_registered()) return std::nullopt;
  (void)marker_write(kAsked);  // asked once, whatever the outcome
  auto r = autostart_write(true);
  if (r && *r && autostart_registered())
    return std::string("컴퓨터를 켜면 이 프로그램도 같이 켜지게 했습니다 — 설정에서 끄실 수 있습니다");
  return std::nullopt;
}

Result<AutostartTidied> autostart_tidy() { return AutostartTidied{false}; }

AutostartAudit autostart_audit() { return {autostart_registered(), false, false, ""}; }

}  // namespace qs::node
