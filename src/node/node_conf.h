#pragma once
// The node's configuration file "dorod.conf": its readers and the one writer
// of its eight managed settings. Every other line of the file is kept as it
// was. The file holds the RPC password, so it and its ".bak" and ".tmp"
// companions are owner-only.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "home/node_conf_text.h"

namespace qs::node {

namespace fs = std::filesystem;

// The managed keys, in the order the writer writes them.
inline constexpr std::array<std::string_view, 8> kManagedConfKeys = {
    "prune", "dbcache", "maxconnections", "maxmempool", "assetindex", "addressindex", "server", "upnp"};
bool is_managed_conf_key(std::string_view key);


// A signed 64-bit decimal with an optional sign; anything else reads 0.
std::int64_t conf_number(std::string_view value);

// The node settings object: managed key to its number, in the file's order
// (a key set twice keeps its first line, as the node reads it).
using ConfValues = Members<std::int64_t>;

// The file as read: the managed settings the node takes (conf_node_lines:
// the first line of a key, none from a section, a "#" starting a comment)
// and every other line that is neither blank nor a comment, trimmed.
struct ConfRead {
  std::string path;
  bool exists = false;
  ConfValues values;
  std::vector<std::string> others;
};
const RecordForm<ConfRead>& record_form(Tag<ConfRead>);

// The file at `conf`. Never fails: a missing, unreadable or non-UTF-8 file
// reads as empty.
ConfRead conf_read_at(const fs::path& conf);
ConfRead conf_read();

// Whether the node reads its asset (address) index switch as on
// (conf_switch_in).
bool conf_asset_index_on();
bool conf_address_index_on();


// One managed setting written.
struct ConfSettingWritten {
  std::string key;
  std::int64_t value = 0;
};
const RecordForm<ConfSettingWritten>& record_form(Tag<ConfSettingWritten>);

struct ConfWritten {
  std::vector<ConfSettingWritten> wrote;
  std::string backup;
  bool needs_restart = true;
};
const RecordForm<ConfWritten>& record_form(Tag<ConfWritten>);

// The new text of the file: `old_text` without the managed settings the
// node reads, then the non-null managed members of `values` in the fixed
// order, then the sections of `old_text` (its lines from the first "[name]"
// on). `wrote` receives the settings written.
std::string conf_render(std::string_view old_text, const Json& values, std::vector<ConfSettingWritten>& wrote);

// The writer: backup copy, new text through "dorod.conf.tmp" renamed over
// the file. Fails with "쓰지 못했습니다: " and the system's text.
Result<ConfWritten> conf_write_at(const fs::path& conf, const Json& values);
Result<ConfWritten> conf_write(const Json& values);

// The managed settings of the file as they are now, with `changes` laid
// over them: a member given as null removes that setting; settings that
// `changes` does not name keep their values.
Json conf_values_with(const Json& current_values, const Json& changes);

}  // namespace qs::node
