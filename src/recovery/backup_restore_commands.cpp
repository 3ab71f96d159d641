/*
 * Binds the restore functions to their command names. Survey and the two commands for a stopped
 * restore run at once, while restore_apply, whose work blocks, runs as a task.
 */
#include "recovery/backup_restore_commands.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "commands/registry.h"
#include "crypto/secure.h"
#include "recovery/backup_restore.h"
#include "recovery/restore_preview.h"
#include "recovery/restore_progress.h"

namespace qs::recovery {

namespace {

// The view borrows the text inside `pass`, so `pass` must stay alive and unwiped until the called
// function has returned; no password gives an empty view.
std::string_view password_of(const std::optional<std::string>& pass) { return pass ? std::string_view(*pass) : ""; }

}  // namespace

// The backup password is wiped once the body has used it.
void register_backup_restore_commands(qs::Registry& r) {
  using namespace qs::cmd;
  r.add<SurveyAnswer>("restore_survey", at_once, args(text("folder"), opt_text("pass")),
                      [](std::string folder, std::optional<std::string> pass) {
                        // The answer is kept in a variable so that the wipe comes after the
                        // password's use and before the return, for a refusal as well as a
                        // success.
                        auto answer = describe_backup_contents(folder, password_of(pass));
                        if (pass) secure_wipe(*pass);
                        return answer;
                      });
  r.add<StoppedRestoreAnswer>("restore_stopped", at_once, [] { return stopped_restore(); });
  r.add<StoppedRestoreCleared>("restore_stopped_clear", at_once, [] { return clear_stopped_restore(); });
  r.add<RestoreAnswer>("restore_apply", task, args(text("folder"), text_list("keys"), opt_text("pass")),
                       [](std::string folder, std::vector<std::string> keys, std::optional<std::string> pass) {
                         auto answer = restore_from_backup_folder(folder, keys, password_of(pass));
                         if (pass) secure_wipe(*pass);
                         return answer;
                       });
}

}  // namespace qs::recovery
