#include "ai/usage_counters.h"

#include "home/paths.h"
#include "base/files.h"

namespace qs::ai {

const RecordForm<AiUsage>& record_form(Tag<AiUsage>) {
  static const RecordForm<AiUsage> form{"Usage",
                                        {{"day", &AiUsage::day},
                                         {"customer", &AiUsage::customer},
                                         {"owner", &AiUsage::owner},
                                         {"last_customer", &AiUsage::last_customer}},
                                        refuse_unknown_keys};
  return form;
}

namespace {

bool sound(const AiUsage& u) {
  return u.day >= 0 && u.day % kAiDaySeconds == 0 && u.last_customer >= 0 && u.customer <= kAiDailyUses &&
         u.owner <= kAiDailyUses;
}

}  // namespace

AiUsageState load_ai_usage(const std::filesystem::path& path) {
  AiUsageState state;
  state.path = path;
  const FileRead file = read_file(path);
  if (file.missing()) return state;
  if (file.ok() && file.content.size() <= kAiUsageFileMax) {
    if (auto usage = read_text<AiUsage>(file.content); usage.ok() && sound(*usage)) {
      state.usage = *usage;
      return state;
    }
  }
  state.storage_failed = true;
  return state;
}

AiUsageCounters& ai_usage_counters() {
  // Never released: other threads may still hold it while the program ends.
  static AiUsageCounters* const counters = [] {
    auto* c = new AiUsageCounters;
    c->state = load_ai_usage(app_home_dir() / "ai-usage.json");
    return c;
  }();
  return *counters;
}

}  // namespace qs::ai
