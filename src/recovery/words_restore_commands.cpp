/*
 * Binds the screen's command names to the functions that do the work and decodes their arguments
 * on the way. The words and the passphrase pass through take_secret_arg, which moves them on as
 * SecretArg and wipes the strings they were read from; the other arguments use the plain decoders.
 * Answers and refusals come from the bound functions unchanged.
 */
#include "recovery/words_restore_commands.h"

#include <string_view>

#include "commands/registry.h"
#include "crypto/wipe_json.h"
#include "recovery/words_node_log.h"
#include "recovery/words_preflight.h"
#include "recovery/words_restore_flow.h"

namespace qs::recovery {

namespace {

// Reads a text argument with the usual decoders and their texts, keeps it in
// a wiping buffer, and wipes what the invoke carried.
Result<SecretArg> take_secret_arg(const Invoke& inv, std::string_view key, bool required) {
  SecretArg out;
  if (required) {
    auto r = command_arg_string(inv, key);
    if (!r) return std::move(r).take_error();
    // SecretArg makes its own copy of the text, so the decoded string has to be wiped separately.
    out = SecretArg(*r);
    secure_wipe(*r);
  } else {
    auto r = command_arg_opt_string(inv, key);
    if (!r) return std::move(r).take_error();
    // An absent argument becomes an empty text, so a missing passphrase and an empty one look the
    // same from here on.
    out = SecretArg(r->has_value() ? std::string_view(**r) : std::string_view());
    if (r->has_value()) secure_wipe(**r);
  }
  // The invoke is ours for the length of the command; its copy of the secret
  // goes now rather than whenever the invoke is let go.
  auto& payload = const_cast<Json&>(inv.payload);
  if (payload.is_object()) {
    // Only this key's value is wiped, which leaves the other secret for its own decoder. The same
    // argument can't be read a second time from this invoke.
    auto it = payload.find(std::string(key));
    if (it != payload.end()) wipe_json_value(*it);
  }
  return out;
}

// A parameter's decoder takes just the invoke and the key, so these two wrappers fix whether the
// argument is required.
Result<SecretArg> secret_text_arg(const Invoke& inv, std::string_view key) { return take_secret_arg(inv, key, true); }
Result<SecretArg> opt_secret_text_arg(const Invoke& inv, std::string_view key) {
  return take_secret_arg(inv, key, false);
}

}  // namespace

void register_words_restore_commands(qs::Registry& r) {
  using namespace cmd;
  auto secret_text = [](std::string_view key) { return param<SecretArg>(key, &secret_text_arg); };
  auto opt_secret_text = [](std::string_view key) { return param<SecretArg>(key, &opt_secret_text_arg); };

  r.add<PreflightReport>("words_restore_preflight", task, [] { return words_restore_preflight(); });
  // The handler's parameters follow the order of args(...); both lists have to change together.
  r.add<WordsCheckForms>("words_restore_check", task, args(secret_text("words"), opt_secret_text("passphrase")),
                         [](SecretArg words, SecretArg passphrase) {
                           return words_restore_check(std::move(words), std::move(passphrase));
                         });
  // The answer means only that the task was started. How it goes on is read through
  // words_restore_status.
  r.add<WordsStartedAnswer>(
      "words_restore_start", task,
      args(secret_text("words"), opt_secret_text("passphrase"), opt_text("confirm"), opt_text("rescan"),
           opt_boolean("pruneReindex"), opt_text("channel")),
      [](SecretArg words, SecretArg passphrase, std::optional<std::string> confirm, std::optional<std::string> rescan,
         std::optional<bool> prune_reindex, std::optional<std::string> channel) {
        return words_restore_start(std::move(words), std::move(passphrase), std::move(confirm), std::move(rescan),
                                   prune_reindex, std::move(channel));
      });
  // The one command here that also carries while_locked.
  r.add<WordsStatusAnswer>("words_restore_status", task | while_locked, [] { return words_restore_status(); });
  r.add<WordsStartedAnswer>("words_restore_rescan", task, [] { return words_restore_rescan(); });
  r.add<WordsStoppedAnswer>("words_restore_abort", task, [] { return words_restore_abort(); });
  r.add<WordsUndoAnswer>("words_restore_undo", task, [] { return words_restore_undo(); });
  r.add<WordsClosedAnswer>("words_restore_close", at_once, [] { return close_words_restore(); });
}

}  // namespace qs::recovery
