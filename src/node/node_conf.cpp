#include "node/node_conf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/node_conf_text.h"
#include "home/paths.h"

namespace qs::node {

namespace {

constexpr std::string_view kWriteFailed = "쓰지 못했습니다: ";

// Number written for a managed member: an integer that fits a signed 64-bit
// value is written as it is, anything else as 0.
std::int64_t written_number(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                     : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return 0;
}


// The managed settings the node takes (conf_node_lines: the first line of a
// key, none from a section, a "#" starting a comment) and every other line
// that is neither blank nor a comment, trimmed.
void conf_parse(std::string_view text, ConfRead& out) {
  for (const qs::ConfLine& l : conf_node_lines(text)) {
    std::string_view t = trim_unicode_ws(l.line);
    if (conf_comment_or_blank(t)) continue;
    if (auto set = conf_line_setting(l); set && is_managed_conf_key(set->key)) {
      const std::string key(set->key);
      if (!out.values.find(key)) out.values.set(key, conf_number(set->value));
      continue;
    }
    out.others.push_back(std::string(t));
  }
}

}  // namespace

BOOST_DESCRIBE_STRUCT(ConfRead, (), (path, exists, values, others))
const RecordForm<ConfRead>& record_form(Tag<ConfRead>) {
  static const RecordForm<ConfRead> form = described_form<ConfRead>("ConfRead");
  return form;
}

BOOST_DESCRIBE_STRUCT(ConfSettingWritten, (), (key, value))
const RecordForm<ConfSettingWritten>& record_form(Tag<ConfSettingWritten>) {
  static const RecordForm<ConfSettingWritten> form = described_form<ConfSettingWritten>("ConfSettingWritten");
  return form;
}

BOOST_DESCRIBE_STRUCT(ConfWritten, (), (wrote, backup, needs_restart))
const RecordForm<ConfWritten>& record_form(Tag<ConfWritten>) {
  static const RecordForm<ConfWritten> form = described_form<ConfWritten>("ConfWritten");
  return form;
}

bool is_managed_conf_key(std::string_view key) {
  return std::find(kManagedConfKeys.begin(), kManagedConfKeys.end(), key) != kManagedConfKeys.end();
}


std::int64_t conf_number(std::string_view value) {
  bool neg = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    neg = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return 0;
  // Magnitude up to 2^63 so that the most negative value reads too.
  const std::uint64_t cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (neg ? 1 : 0);
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (n > (cap - d) / 10) return 0;
    n = n * 10 + d;
  }
  if (neg) return n == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

ConfRead conf_read_at(const fs::path& conf) {
  ConfRead out;
  conf_parse(conf_reader_text(conf), out);
  struct stat st {};
  out.path = path_text(conf);
  out.exists = ::stat(conf.c_str(), &st) == 0;
  return out;
}

ConfRead conf_read() { return conf_read_at(node_conf_path()); }

bool conf_asset_index_on() { return conf_switch_in(conf_reader_text(node_conf_path()), "assetindex"); }
bool conf_address_index_on() { return conf_switch_in(conf_reader_text(node_conf_path()), "addressindex"); }


std::string conf_render(std::string_view old_text, const Json& values, std::vector<ConfSettingWritten>& wrote) {
  // The settings go above the first section: below it the node would read
  // them as that section's, which it never uses.
  std::vector<std::string_view> lines, section_lines;
  for (const qs::ConfLine& l : conf_node_lines(old_text)) {
    if (auto set = conf_line_setting(l); set && is_managed_conf_key(set->key)) continue;
    (l.section.empty() ? lines : section_lines).push_back(l.line);
  }
  std::vector<std::string> appended;
  wrote.clear();
  const Json empty = Json::object();
  const Json& obj = values.is_object() ? values : empty;
  for (std::string_view key : kManagedConfKeys) {
    auto it = obj.find(std::string(key));
    if (it == obj.end() || it->is_null()) continue;
    const std::int64_t n = written_number(*it);
    appended.push_back(std::string(key) + "=" + std::to_string(n));
    wrote.push_back(ConfSettingWritten{std::string(key), n});
  }
  if (appended.empty() && section_lines.empty()) {
    while (!lines.empty() && trim_unicode_ws(lines.back()).empty()) lines.pop_back();
  }
  std::string out;
  for (std::string_view l : lines) {
    out.append(l);
    out += '\n';
  }
  for (const auto& l : appended) {
    out += l;
    out += '\n';
  }
  for (std::string_view l : section_lines) {
    out.append(l);
    out += '\n';
  }
  if (out.empty()) out = "\n";
  return out;
}

Result<ConfWritten> conf_write_at(const fs::path& conf, const Json& values) {
  fs::path bak = conf;
  bak += ".bak";
  // A file that is there but cannot be read is never replaced by one
  // started from nothing: its lines would be lost.
  using Old = Result<std::optional<std::string>>;  // nothing: no file yet
  const Old old = read_file(conf, kSettingsMost)
                      .match([](std::string text) -> Old { return std::optional(std::move(text)); },
                             []() -> Old { return std::optional<std::string>(); },
                             [](std::string why) -> Old { return fail(std::string(kWriteFailed) + why); });
  if (!old) return old.error();

  // Owner-only, or the file's own mode when that is stricter still.
  mode_t keep_mode = 0600;
  struct stat st {};
  if (*old && ::stat(conf.c_str(), &st) == 0) keep_mode = st.st_mode & 0600;

  if (*old) {
    WriteOptions bo;
    bo.owner_only = true;
    // A failed backup copy does not stop the write.
    if (write_file_atomic(bak, **old, bo)) {
      if (keep_mode != 0600) ::chmod(bak.c_str(), keep_mode);
    }
  }

  std::vector<ConfSettingWritten> wrote;
  const std::string text = conf_render(*old ? std::string_view(**old) : std::string_view(), values, wrote);
  WriteOptions wo;
  wo.temp_name = conf.filename().string() + ".tmp";
  wo.owner_only = true;
  Status w = write_file_atomic(conf, text, wo);
  if (!w) return fail(std::string(kWriteFailed) + w.message());
  if (keep_mode != 0600) ::chmod(conf.c_str(), keep_mode);

  return ConfWritten{std::move(wrote), path_text(bak), true};
}

Result<ConfWritten> conf_write(const Json& values) { return conf_write_at(node_conf_path(), values); }

Json conf_values_with(const Json& current_values, const Json& changes) {
  Json out = current_values.is_object() ? current_values : Json::object();
  if (!changes.is_object()) return out;
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().is_null())
      out.erase(it.key());
    else
      out[it.key()] = it.value();
  }
  return out;
}

}  // namespace qs::node
