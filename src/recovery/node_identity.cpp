#include "recovery/node_identity.h"

#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "home/paths.h"
#include "recovery/save_error.h"
#include "shop/shop_profile.h"

namespace qs::recovery {

namespace {

// One load-or-create at a time: two first loads of a damaged file must not
// both move "node.json" aside (the second would move the fresh record).
std::mutex g_node_file_mu;

// Never destroyed: an identity check on a runtime thread may still read it as the process ends.
Slot<std::vector<fs::path>>& machine_files_slot() {
  static NeverDestroyed<Slot<std::vector<fs::path>>> value;
  return *value;
}

std::vector<fs::path> machine_id_files() {
  std::vector<fs::path> files = machine_files_slot().get().value_or(std::vector<fs::path>());
  if (!files.empty()) return files;
  return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

struct NodeFileLoad {
  Json value;
  // A damaged file that could not be moved aside is still in place: nothing
  // started from a new record may replace it.
  bool damaged_in_place = false;
};

Json new_node_record() {
  Json record = Json::object();
  record["id"] = node_id_for(machine_identifier(), path_text(home_dir()));
  record["name"] = "";
  return record;
}

NodeFileLoad load_node_file_locked() {
  const fs::path path = app_home_path(kNodeFile);
  // The record read; nothing when a new one is to be written.
  std::optional<NodeFileLoad> kept =
      read_file(path, kSettingsMost)
          .match(
              [&](std::string_view bytes) -> std::optional<NodeFileLoad> {
                if (auto parsed = json_parse(bytes)) return NodeFileLoad{std::move(*parsed), false};
                // Damaged: set aside, then written anew, unless the move fails.
                if (!move_aside(path, ".bad-" + std::to_string(now_unix())))
                  return NodeFileLoad{new_node_record(), true};
                return std::nullopt;
              },
              [] { return std::optional<NodeFileLoad>(); },
              // A file that could not be read is neither replaced nor moved aside.
              [](std::string) {
                return std::optional<NodeFileLoad>(NodeFileLoad{new_node_record(), true});
              });
  if (kept) return std::move(*kept);
  NodeFileLoad out{new_node_record(), false};
  // A failure here leaves no file; the record is built again next time.
  (void)ensure_owner_only_dir(app_home_dir());
  (void)write_file_atomic(path, json_write_pretty(out.value));
  return out;
}

}  // namespace

std::string node_id_for(std::string_view machine_id, std::string_view home_text) {
  std::string source(machine_id);
  source += '-';
  source += home_text;
  const Hash256 digest = sha256(bytes_of(source));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 6));
}

std::string machine_identifier() {
  for (const fs::path& file : machine_id_files()) {
    using Text = std::optional<std::string>;
    Text read = read_file(file, kSettingsMost)
                    .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
                           [](std::string) { return Text(); });
    if (!read) continue;
    // Bytes that are not UTF-8 become U+FFFD, as the path text does.
    const std::string text = path_text(fs::path(std::move(*read)));
    const std::string_view id = trim_unicode_ws(text);
    if (!id.empty()) return std::string(id);
  }
  return {};
}

void set_machine_id_files_for_tests(std::vector<fs::path> files) { machine_files_slot().put(std::move(files)); }

Json load_or_create_node_json() {
  std::lock_guard lock(g_node_file_mu);
  return load_node_file_locked().value;
}

Result<Json> rename_node(std::string_view name) {
  std::lock_guard lock(g_node_file_mu);
  NodeFileLoad loaded = load_node_file_locked();
  if (loaded.damaged_in_place) return unreadable_not_saved();
  Json& record = loaded.value;
  if (record.is_object()) record["name"] = std::string(trim_unicode_ws(name));
  std::string text;
  try {
    text = json_write_pretty(record);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (auto saved = save_error_text(write_file_atomic(app_home_path(kNodeFile), text)); !saved)
    return std::move(saved).take_error();
  return std::move(record);
}

std::optional<std::string> shop_name_short() {
  const Json shop = shop::load_shop_json();
  auto it = shop.find("name");
  if (it == shop.end() || !it->is_string()) return std::nullopt;
  return std::string(utf8_prefix(trim_unicode_ws(it->get_ref<const std::string&>()), 20));
}

BOOST_DESCRIBE_STRUCT(AgeStamp, (), (at, secs))
const RecordForm<AgeStamp>& record_form(Tag<AgeStamp>) {
  static const RecordForm<AgeStamp> form = described_form<AgeStamp>("AgeStamp");
  return form;
}

}  // namespace qs::recovery
