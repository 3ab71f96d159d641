#include "node_rpc/words_restore.h"

namespace qs {

const RecordForm<WordsRestoreState>& record_form(Tag<WordsRestoreState>) {
  using S = WordsRestoreState;
  // The failure texts name the record "State".
  static const RecordForm<S> form{"State",
                                  {{"v", &S::v},
                                   {"stage", &S::stage},
                                   {"aside", &S::aside},
                                   {"empties", &S::empties, defaulted},
                                   {"first", &S::first},
                                   {"branch", &S::branch},
                                   {"rescan", &S::rescan},
                                   {"held_agent", &S::held_agent, defaulted},
                                   {"log_from", &S::log_from, defaulted},
                                   {"tip", &S::tip, defaulted},
                                   {"started", &S::started},
                                   {"updated", &S::updated},
                                   {"result", &S::result, defaulted},
                                   {"why", &S::why, defaulted}}};
  return form;
}

bool words_restore_aside_ok(std::string_view aside) {
  constexpr std::string_view kPrefix = "wallet.dat.";
  if (aside.size() > 79 || !aside.starts_with(kPrefix)) return false;
  for (const char c : aside) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<WordsRestoreState> load_words_restore_state(const fs::path& data_home) {
  FileRead file = read_file(data_home / kWordsRestoreFile);
  if (!file.ok()) return std::nullopt;
  auto state = read_text<WordsRestoreState>(file.content);
  if (!state) return std::nullopt;
  if (state->aside && !words_restore_aside_ok(*state->aside)) return std::nullopt;
  return std::move(*state);
}

bool words_restore_under_way(const std::optional<WordsRestoreState>& state) {
  if (!state) return false;
  return !(state->stage.empty() || state->stage == "closed" || state->stage == "undone");
}

}  // namespace qs
