#pragma once
// The commands of the restore-from-recovery-words screen: preflight, check,
// start, status, rescan, abort, undo and close.
namespace qs {
class Registry;
}

namespace qs::recovery {

void register_words_restore_commands(qs::Registry& r);

}  // namespace qs::recovery
