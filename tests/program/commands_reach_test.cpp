// Every command the program registers has a way in: a page of the window
// calls it by its name written out, or ui/uncalled-commands.txt says why
// none does. A new command that nothing reaches fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "base/files.h"
#include "commands/registry.h"
#include "program/subsystems.h"

namespace qs::program {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) { return read_file(path).content; }

// The pages' own sources: every script under ui/src and the pages themselves.
std::string page_sources() {
  const fs::path ui = fs::path(QS_SOURCE_DIR) / "ui";
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(ui / "src"))
    if (entry.is_regular_file() && entry.path().extension() == ".js") all += file_text(entry.path()) + "\n";
  for (const auto& entry : fs::directory_iterator(ui))
    if (entry.is_regular_file() && entry.path().extension() == ".html") all += file_text(entry.path()) + "\n";
  return all;
}

// A name written out as a string of the script: 'name', "name" or `name`.
bool written_out(const std::string& sources, std::string_view name) {
  for (const char quote : {'\'', '"', '`'}) {
    const std::string quoted = quote + std::string(name) + quote;
    if (sources.find(quoted) != std::string::npos) return true;
  }
  return false;
}

// name -> reason; the lines of the list that are neither comments nor blank.
std::map<std::string, std::string> uncalled_list(std::string& malformed) {
  std::map<std::string, std::string> out;
  std::istringstream lines(file_text(fs::path(QS_SOURCE_DIR) / "ui" / "uncalled-commands.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t gap = line.find(' ');
    const size_t reason = gap == std::string::npos ? std::string::npos : line.find_first_not_of(' ', gap);
    if (reason == std::string::npos || !out.emplace(line.substr(0, gap), line.substr(reason)).second)
      malformed += "\n  " + line;
  }
  return out;
}

TEST(CommandsWithAWayIn, EveryCommandIsCalledByAPageOrListedWithItsReason) {
  const auto registry = build_command_registry();
  const std::string sources = page_sources();
  ASSERT_TRUE(written_out(sources, "wallet_balance")) << "the pages were not read";
  std::string malformed;
  const auto listed = uncalled_list(malformed);
  EXPECT_EQ(malformed, "") << "lines of ui/uncalled-commands.txt without a reason, or twice";

  std::string unreached;
  for (std::string_view name : registry->registered_names())
    if (!written_out(sources, name) && !listed.contains(std::string(name))) unreached += "\n  " + std::string(name);
  EXPECT_EQ(unreached, "") << "registered, called by no page and not in ui/uncalled-commands.txt: give each a "
                              "screen, or list it with the reason nothing calls it";

  std::string stale;
  for (const auto& [name, reason] : listed) {
    if (!registry->has(name))
      stale += "\n  " + name + ": no longer registered";
    else if (written_out(sources, name))
      stale += "\n  " + name + ": a page calls it now";
  }
  EXPECT_EQ(stale, "") << "entries of ui/uncalled-commands.txt to take off";
}

TEST(CommandsWithAWayIn, ANameCountsOnlyWrittenOutWhole) {
  const std::string sources = "invoke('lan_sync_status'); commandButton(\"reward_now\", x); `${probe}` t`shop_load`";
  for (std::string_view name : {"lan_sync_status", "reward_now", "shop_load"})
    EXPECT_TRUE(written_out(sources, name)) << name;
  for (std::string_view name : {"lan_sync", "sync_status", "reward", "probe_x"})
    EXPECT_FALSE(written_out(sources, name)) << name;
}

}  // namespace
}  // namespace qs::program
