#include "creation/creation_commands.h"

#include "commands/registry.h"
#include "creation/history_steps.h"

namespace qs::creation {

namespace {

void register_creation_commands(Registry& r) {
  using namespace cmd;
  r.add<std::string>("create_history_begin", at_once, args(value("entry")),
                     [](Json entry) { return begin_create_history(entry); });
  r.add<FreeJson>("create_history_get", at_once, args(text("id")),
                  [](std::string id) { return get_create_history_entry(id); });
  r.add<FreeJson>("create_history_list", at_once, [] { return list_create_history(); });
  r.add<FreeJson>("create_unresolved", at_once, [] { return find_unresolved_creation(); });
  r.add<std::vector<std::string>>("create_fingerprints", at_once, [] { return list_created_fingerprints(); });
}

}  // namespace

Subsystem creation_subsystem() { return {.name = "creation", .register_commands = register_creation_commands}; }

}  // namespace qs::creation
