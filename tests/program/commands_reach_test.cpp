// Every command the program registers has a way in: a page of the window
// calls it by its name written out, or its entry says why none does
// (`r.uncalled(name, reason)` in its topic's *_commands.cpp). A new command
// that nothing reaches fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "commands/registry.h"
#include "program/subsystems.h"
#include "support/file_text.h"

namespace qs::program {
namespace {

namespace fs = std::filesystem;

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

TEST(CommandsWithAWayIn, EveryCommandIsCalledByAPageOrMarkedWithItsReason) {
  const auto registry = build_command_registry();
  ASSERT_EQ(registry->problems(), std::vector<std::string>{});
  const std::string sources = page_sources();
  ASSERT_TRUE(written_out(sources, "wallet_balance")) << "the pages were not read";
  const auto& marked = registry->uncalled_reasons();
  ASSERT_FALSE(marked.empty()) << "the marks were not read";

  std::string unreached;
  for (std::string_view name : registry->registered_names())
    if (!written_out(sources, name) && !marked.contains(name)) unreached += "\n  " + std::string(name);
  EXPECT_EQ(unreached, "") << "registered and called by no page: give each a screen, or mark its entry with "
                              "r.uncalled(name, the reason nothing calls it)";

  std::string stale;
  for (const auto& [name, reason] : marked) {
    if (!registry->has(name))
      stale += "\n  " + name + ": no longer registered";
    else if (written_out(sources, name))
      stale += "\n  " + name + ": a page calls it now";
  }
  EXPECT_EQ(stale, "") << "r.uncalled marks to take off";
}

TEST(CommandsWithAWayIn, AMarkNeedsItsReasonOnce) {
  Registry r;
  r.uncalled("some_name", "no screen yet (a test)");
  EXPECT_TRUE(r.problems().empty());
  r.uncalled("some_name", "again");
  r.uncalled("other_name", "");
  EXPECT_EQ(r.problems().size(), 2u);
  EXPECT_EQ(r.uncalled_reasons().at("some_name"), "no screen yet (a test)");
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
