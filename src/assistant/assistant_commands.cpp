#include "assistant/assistant_commands.h"

#include "ai/promotion.h"
#include "ai/usage_counters.h"
#include "assistant/agent_loop.h"
#include "assistant/consent_audit.h"
#include "assistant/day_summary.h"
#include "assistant/greeting.h"
#include "assistant/lifecycle.h"
#include "assistant/public_address.h"
#include "assistant/tool_checks.h"
#include "assistant/tool_registry.h"
#include "assistant/tool_run.h"
#include "base/json.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "runtime/runtime.h"
#include "shop/shop_profile.h"

namespace qs::assistant {

namespace {

// The consent, the audit and the tool list are small reads and writes of
// the data home: they answer at once.
void register_assistant_commands(Registry& r) {
  using namespace cmd;
  r.add<Consent>("tavik_consent", at_once | while_locked, [] { return load_consent(app_home_dir()); });
  r.add<void>("tavik_consent_save", at_once, args(read<Consent>("consent")),
              [](Consent consent) { return save_consent(app_home_dir(), consent); });
  r.add<std::vector<Audit>>("tavik_audit", at_once, [] { return load_audit(app_home_dir()); });
  // Each spec carries its own argument schema: no fixed shape.
  r.add<FreeJson>("tavik_tool_registry", at_once, [] {
    Json specs = Json::array();
    for (Json& spec : agent_tool_definitions(screen_ids())) specs.push_back(std::move(spec));
    return specs;
  });
  // The lock state asks the node; the tray lookup goes through the shell.
  r.add<LifecycleStatus>("tavik_lifecycle_status", task | while_locked, args(app()),
                         [](Shell& a) { return rt_run_blocking([&] { return lifecycle_status(a); }); });
  // One owner question: at most four model steps, one read tool or one
  // proposal the owner confirms at a time; each tool asked for is posted on
  // `progress`.
  // `pieces`, where the box sends them, tell which parts the owner typed.
  r.add<AgentAnswer>("tavik_agent_chat", task,
                     args(text("provider"), text("message"), i64("tz"), channel("progress"),
                          opt_read<std::vector<ai::MessagePiece>>("pieces")),
                     [](std::string provider, std::string message, int64_t tz, MessageChannel progress,
                        std::optional<std::vector<ai::MessagePiece>> pieces) {
                       return rt_run_blocking([&] {
                         return tavik_agent_chat(
                             provider, message, tz, [progress](const Json& name) mutable { (void)progress.send(name); },
                             kAgentLimit, std::move(pieces));
                       });
                     });
  // The day's facts: the wallet's state and, when open, five tools' facts.
  r.add<FreeJson>("tavik_today", task, args(i64("tz")),
                  [](int64_t tz) { return rt_run_blocking([&] { return tavik_today(tz); }); });
  // One greeting sentence from the day's facts the consent allows.
  r.add<std::string>("tavik_greeting", task, args(text("provider"), i64("tz")), [](std::string provider, int64_t tz) {
    return rt_run_blocking([&] { return tavik_greeting(provider, tz, kGreetingLimit); });
  });
  // One data tool for the interface's own displays; audited.
  r.add<FreeJson>("tavik_tool", task, args(text("name"), value("args"), i64("tz")),
                  [](std::string name, Json tool_args, int64_t tz) {
                    return rt_run_blocking([&] { return direct_tool(name, tool_args, tz, kDirectToolLimit); });
                  });
  // Any address, at the public explorer; the balance only.
  r.add<PublicAddressAnswer>("tavik_public_address", task, args(text("address")), [](std::string address) {
    return rt_run_blocking([&] { return public_address_lookup_within(address, kPublicAddressLimit); });
  });
  // Tavik's promotion drafts, from the shop's public facts among others:
  // one owner use of the day, the providers asked in turn.
  r.add<ai::PromoDrafts>("ai_promo", task,
                         args(text("provider"), text("language"), text("request"), opt_text("target")),
                         [](std::string provider, std::string language, std::string request,
                            std::optional<std::string> target) {
                           return rt_run_blocking([&] {
                             return ai::ai_promo(ai::ai_usage_counters(), provider, language, request, target,
                                                 shop::load_shop_json);
                           });
                         });
}

}  // namespace

Subsystem assistant_subsystem() { return {.name = "assistant", .register_commands = register_assistant_commands}; }

}  // namespace qs::assistant
