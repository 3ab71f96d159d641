/*
 * Binds the AI command names to the functions that do the work, and gives the program the AI hooks
 * for settings and the key warm-up. Each command lists its arguments and a lambda that takes them
 * in the same order; the lambda runs the work through rt_run_blocking and returns its result. The
 * lambdas check nothing themselves, so bad input is for the called functions to handle. The setup
 * and exit hooks are a pair: one starts the move of old key files, the other stops it and waits
 * for it.
 */
#include "ai/ai_commands.h"

#include "ai/ai_keys.h"
#include "ai/answer_commands.h"
#include "ai/model_lists.h"
#include "ai/ai_services.h"
#include "ai/api_keys.h"
#include "ai/form_tasks.h"
#include "ai/models.h"
#include "ai/pictures.h"
#include "ai/provider_order.h"
#include "ai/roster_reading.h"
#include "base/json.h"
#include "commands/registry.h"
#include "runtime/runtime.h"

namespace qs::ai {

namespace {

// The key commands block on files, the key lock and the session bus: they
// run on the blocking pool, never on a runtime worker.
void register_ai_commands(Registry& r) {
  using namespace cmd;
  // Carries while_locked, as do model_settings and ai_order_read; the commands that save, delete
  // or ask a provider do not.
  r.add<ApiKeyStatus>("api_key_status", task | while_locked,
                      [] { return rt_run_blocking([] { return api_key_status(); }); });
  // Provider and key are both strings, so swapping them in args or in the lambda would still
  // compile. The names in quotes are what the sender must use; their order is what ties them to
  // the parameters.
  r.add<KeyWarning>("save_api_key", task, args(text("provider"), text("key")),
                    [](std::string provider, std::string key) {
                      // The [&] capture refers to this lambda's own parameters, so it relies on
                      // rt_run_blocking not returning before the work has ended. The same holds
                      // for each [&] below.
                      return rt_run_blocking([&] { return save_api_key(provider, key); });
                    });
  // consent is handed on as sent, also when it is false; this layer does not refuse. custom may be
  // left out and then arrives as an empty optional.
  r.add<void>("save_device_api_key", task,
              args(text("provider"), text("key"), boolean("consent"), opt_read<DeviceCustomConfig>("custom")),
              [](std::string provider, std::string key, bool consent, std::optional<DeviceCustomConfig> custom) {
                return rt_run_blocking([&] { return save_device_api_key(provider, key, consent, custom); });
              });
  // Four strings in a row: label, baseUrl, model, key. A new argument must go into the same place
  // in args, in the parameters and in the call.
  r.add<KeyWarning>("save_custom_provider", task, args(text("label"), text("baseUrl"), text("model"), text("key")),
                    [](std::string label, std::string base_url, std::string model, std::string key) {
                      return rt_run_blocking([&] { return save_custom_provider(label, base_url, model, key); });
                    });
  r.add<void>("delete_api_key", task, args(text("provider")), [](std::string provider) {
    return rt_run_blocking([&] { return delete_api_key(provider); });
  });
  r.add<void>("move_api_key_to_keychain", task, args(text("provider")), [](std::string provider) {
    return rt_run_blocking([&] { return move_api_key_to_keychain(provider); });
  });

  // The model and order files are small reads and writes of the data home.
  r.add<Members<ModelSetting>>("model_settings", task | while_locked,
                               [] { return rt_run_blocking([] { return model_settings(); }); });
  // The model name is passed on as typed, without a comparison to the known models here.
  r.add<void>("save_model", task, args(text("provider"), text("model")), [](std::string provider, std::string model) {
    return rt_run_blocking([&] { return save_model(provider, model); });
  });
  r.add<AiOrders>("ai_order_read", task | while_locked, [] { return rt_run_blocking([] { return ai_order_read(); }); });
  // One command saves either order; the customer flag says which one the list is for.
  r.add<AiOrders>("ai_order_save", task, args(boolean("customer"), text_list("order")),
                  [](bool customer, std::vector<std::string> order) {
                    return rt_run_blocking([&] { return ai_order_save(customer, order); });
                  });

  // Questions wait on outside providers; none takes a use of the allowance.
  r.add<std::string>("ai_answer", task, args(text("provider"), text("question"), value("shopContext")),
                     [](std::string provider, std::string question, Json shop) {
                       return rt_run_blocking([&] { return ai_answer(provider, question, shop); });
                     });
  // Takes the same arguments as ai_answer but returns an AnyAnswer in place of a bare string, so
  // the two cannot stand in for each other at the receiver.
  r.add<AnyAnswer>("ai_answer_any", task, args(text("provider"), text("question"), value("shopContext")),
                   [](std::string provider, std::string question, Json shop) {
                     return rt_run_blocking([&] { return ai_answer_any(provider, question, shop); });
                   });
  r.add<OwnerAnswer>("ai_ask_owner", task, args(text("provider"), text("question"), opt_value("owner")),
                     [](std::string provider, std::string question, std::optional<Json> owner) {
                       // A missing owner becomes a null pointer. When present, the pointer leads
                       // into this lambda's optional and is good only for the length of the call.
                       return rt_run_blocking(
                           [&] { return ai_ask_owner(provider, question, owner ? &*owner : nullptr); });
                     });
  // Null when the provider took the key, else {kind[, status]}.
  r.add<std::optional<ConnectionErrorAnswer>>("ai_check_connection", task, args(text("provider")),
                                               [](std::string provider) {
                                                 // A failed check is a normal result of this command
                                                 // and not a command error: ai_check_connection
                                                 // returns the failure as an optional, and an empty
                                                 // one means success.
                                                 return rt_run_blocking([&] {
                                                   auto failed = ai_check_connection(provider);
                                                   return failed ? std::optional(connection_error_answer(*failed))
                                                                 : std::nullopt;
                                                 });
                                               });
  // "models-auto.json" as it now stands, as written.
  r.add<FreeJson>("ai_models_refresh", task, [] { return rt_run_blocking([] { return ai_models_refresh(); }); });
  // Form tasks ask exactly the provider named and take no use of the
  // allowance; the answer is whatever JSON the provider gave, cleaned.
  r.add<FreeJson>("ai_fill", task, args(text("provider"), text("task"), text("input")),
                  [](std::string provider, std::string task, std::string input) {
                    return rt_run_blocking([&] { return ai_json_task(provider, task, input); });
                  });
  // `pieces`, where the box sends them, tell which parts the owner typed.
  r.add<FreeJson>("ai_chat", task,
                  args(text("provider"), text("message"), value("state"), value("history"),
                       opt_read<std::vector<MessagePiece>>("pieces")),
                  [](std::string provider, std::string message, Json state, Json history,
                     std::optional<std::vector<MessagePiece>> pieces) {
                    // owner_message combines the text with the pieces first, so the chat turn sees
                    // one message; with no pieces it gets an empty optional. state and history
                    // come from the sender with each call.
                    return rt_run_blocking(
                        [&] { return owner_chat_turn(provider, owner_message(message, pieces), state, history); });
                  });
  r.add<RosterTable>("ai_read_image", task, args(text("provider"), text("task"), text("image")),
                     [](std::string provider, std::string task, std::string image) {
                       return rt_run_blocking([&] { return ai_read_image_task(provider, task, image); });
                     });
  r.add<DrawnPicture>("ai_image", task, args(text("prompt"), opt_text("prefer")),
                      [](std::string prompt, std::optional<std::string> prefer) {
                        return rt_run_blocking([&] {
                          // The view points into prefer, which outlives the call. A missing
                          // preference stays distinct from an empty string, which is passed on as
                          // a present value.
                          return ai_image_task(prompt, prefer ? std::optional<std::string_view>(*prefer) : std::nullopt);
                        });
                      });
  // The owner chose the file; the picture goes there whole or not at all.
  r.add<SavedPicture>("image_save", task, args(text("path"), text("b64")), [](std::string path, std::string b64) {
    return rt_run_blocking([&] { return image_save(path, b64); });
  });
  // Takes no provider, unlike the other question commands above.
  r.add<DebateAnswer>("ai_debate", task, args(text("question")), [](std::string question) {
    return rt_run_blocking([&] { return ai_debate(question); });
  });
}

}  // namespace

// Returns a fresh description each time; nothing runs until the program calls the hooks.
Subsystem ai_subsystem() {
  // Designated initializers must follow the order in which Subsystem declares its members, so
  // these lines cannot be rearranged freely. The exit hook may run even if setup never did:
  // finish_ai_key_warmup then finds nothing to wait for.
  return {.name = "ai",
          .register_commands = register_ai_commands,
          .install = load_ai_service_settings_from_env,
          .setup = start_ai_key_warmup,
          .exit = finish_ai_key_warmup};
}

}  // namespace qs::ai
