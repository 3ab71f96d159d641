/*
 * Reads the application mode from disk on each call and stores a newly chosen one. A non-empty
 * text under "mode" in mode.json wins; otherwise the shop profile may give "shop", marked as
 * inferred. set_app_mode writes the file first and then runs the effects registered through
 * on_app_mode_stored, so an effect that reads the mode finds the new one. The list of effects is
 * shared between threads under g_effects_mu.
 */
#include "home/app_mode.h"

#include <sys/stat.h>

#include <cerrno>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/heap.h"
#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs {

namespace {

constexpr std::string_view kModeFile = "mode.json";
constexpr std::string_view kShopFile = "shop.json";

std::mutex g_effects_mu;
// Hold g_effects_mu while using the returned list.
std::vector<std::function<void(std::string_view)>>& effects() {
  static NeverDestroyed<std::vector<std::function<void(std::string_view)>>> list;
  return *list;
}

// A missing, unreadable or damaged file gives an empty object. Valid JSON of another kind, such as
// an array, is returned as it is, so callers check is_object before looking up members.
Json read_json_object_file(const fs::path& p) {
  return read_file(p, kSettingsMost)
      .match(
          [](std::string_view bytes) {
            auto v = json_parse(bytes);
            if (!v) return Json::object();
            return std::move(*v);
          },
          [] { return Json::object(); }, [](std::string) { return Json::object(); });
}

// Nothing by that name at all; a name that cannot be looked at is read.
QS_HOT_IDLE bool absent(const fs::path& p) {
  // lstat looks at the name itself, so a dangling link is not absent.
  struct stat st {};
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

bool has_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() && !trim_unicode_ws(it->get_ref<const std::string&>()).empty();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(AppMode, (), (mode, chosen, inferred))
const RecordForm<AppMode>& record_form(Tag<AppMode>) {
  static const RecordForm<AppMode> form = described_form<AppMode>("AppMode");
  return form;
}

AppModeFiles app_mode_files() { return AppModeFiles{app_home_path(kModeFile), app_home_path(kShopFile)}; }

AppMode read_app_mode() { return read_app_mode(app_mode_files()); }

QS_HOT_IDLE AppMode read_app_mode(const AppModeFiles& files) {
  if (absent(files.mode) && absent(files.shop)) return AppMode{"", false, false};
  const Json file = read_json_object_file(files.mode);
  if (file.is_object()) {
    auto it = file.find("mode");
    if (it != file.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return AppMode{it->get<std::string>(), true, false};
  }
  // The shop profile as its owner reads it: missing or unreadable is empty.
  const Json shop = read_json_object_file(files.shop);
  if (shop.is_object()) {
    auto menu = shop.find("menu");
    // One filled-in member is enough. A profile with a blank name, no asset and an empty menu
    // infers nothing.
    if (has_text(shop, "name") || has_text(shop, "asset") ||
        (menu != shop.end() && menu->is_array() && !menu->empty()))
      return AppMode{"shop", true, true};
  }
  return AppMode{"", false, false};
}

bool in_wallet_mode() { return read_app_mode().mode == "wallet"; }

Result<AppMode> set_app_mode(std::string_view mode) {
  const std::string m(trim_unicode_ws(mode));
  // The comparison is exact after trimming: " shop " is accepted, "Shop" is refused.
  if (m != "help" && m != "wallet" && m != "shop")
    return fail("고를 수 있는 것은 「돕기」·「지갑」·「장사」 셋뿐입니다.");
  const fs::path path = app_home_path(kModeFile);
  Json file = Json::object();
  // The cases part ways below: an unreadable file stops the change, bytes that do not parse are
  // moved aside first, and a missing file starts from an empty object.
  enum class There { Read, Missing, Unreadable };
  std::optional<Json> parsed;
  const There there = read_file(path, kSettingsMost)
                          .match(
                              [&](std::string_view bytes) {
                                if (auto v = json_parse(bytes)) parsed = std::move(*v);
                                return There::Read;
                              },
                              [] { return There::Missing; },
                              [](std::string_view why) {
                                // Not read is not damaged: nothing replaces it.
                                log_line("home", std::string(kModeFile) + " 을 읽지 못했습니다: " + std::string(why));
                                return There::Unreadable;
                              });
  if (there == There::Unreadable) return unreadable_not_saved();
  if (parsed && parsed->is_object()) {
    // Starting from the parsed object keeps the file's other members when only "mode" changes.
    file = std::move(*parsed);
  } else if (there == There::Read && !parsed) {
    // A damaged file is kept aside, never overwritten unseen.
    if (!move_aside(path)) return unreadable_not_saved();
  }
  file["mode"] = m;
  const fs::path home = app_home_dir();
  (void)ensure_owner_only_dir(home);  // a failure shows in the write below
  Status w = write_file_atomic(home / kModeFile, json_write_pretty(file));
  if (!w) return fail("고르신 것을 저장하지 못했습니다: " + w.message());
  std::vector<std::function<void(std::string_view)>> run;
  {
    std::lock_guard lock(g_effects_mu);
    // Copied so that the effects run without the lock. An effect that itself called
    // on_app_mode_stored or set_app_mode would otherwise wait on a mutex its own thread holds.
    run = effects();
  }
  for (auto& effect : run) effect(m);
  // Read back from disk after the effects, so the answer is what the files say by then.
  return read_app_mode();
}

// Registering does not run the effect for a mode already stored; it first runs at the next
// successful set_app_mode.
void on_app_mode_stored(std::function<void(std::string_view mode)> effect) {
  std::lock_guard lock(g_effects_mu);
  effects().push_back(std::move(effect));
}

}  // namespace qs
