/*
 * Connects the update code to the program: it registers the update and problem report commands and
 * has the floor recorded in the setup step. The handlers hold little logic of their own. They
 * collect the running version, the first endpoint and the configuration text, then pass them to
 * check_update or install_update. The running version is read anew from the program's description
 * at each use.
 */
#include "update/update_commands.h"

#include <cstdio>
#include <string>

#include "app_config/description.h"
#include "base/json.h"
#include "commands/registry.h"
#include "platform/shell.h"
#include "update/problem_reports.h"
#include "update/release_policy.h"
#include "update/update_check.h"
#include "update/update_install.h"

namespace qs::update {

namespace {

// The version of the running program, as its description states it.
std::string running_program_version() {
  // An unreadable description gives an empty text, which parse_version refuses, so no offer can be
  // compared with it.
  auto description = json_parse(app_config::app_description_json());
  if (!description || !description->is_object()) return {};
  return description->value("version", std::string());
}

// A failure is only printed and not returned, so it does not stop the start.
void record_floor_at_start() {
  if (Status recorded = record_minimum_version(running_program_version()); !recorded)
    std::fprintf(stderr, "%s\n", std::string(kFloorStartLine).c_str());
}

void register_update_commands(Registry& r) {
  using namespace cmd;
  r.add<UpdateOffer>("check_update", task | while_locked, args(app()), [](Shell& shell) {
    const auto settings = shell.updater();
    std::optional<std::string> endpoint;
    // Only the first endpoint is ever asked. Without one the value stays unset, and check_update
    // answers with kUpdaterSetupError after it has handled the floor.
    if (settings && !settings->endpoints.empty()) endpoint = settings->endpoints.front();
    return check_update(running_program_version(), endpoint);
  });
  // The record's title is made from the description; `title` is only read.
  // Success restarts the program: the interface gets no answer then.
  r.add<void>("install_update", task, args(app(), text("expectedVersion")), [](Shell& shell, std::string expected) {
    const auto settings = shell.updater();
    // A configuration text in the install settings goes before the application's own; the
    // updater's key is read from whichever is chosen.
    std::string config = install_settings().config_text;
    if (config.empty()) config = std::string(app_config::app_description_json());
    // expected is the version the caller approved. install_update asks the service again and
    // refuses if the offer has changed since.
    InstallRequest request{expected, running_program_version(), std::nullopt, std::move(config), appimage_path()};
    if (settings && !settings->endpoints.empty()) request.endpoint = settings->endpoints.front();
    // The restart must stay behind this test: on failure the old program keeps running and the
    // interface gets the reason.
    if (Status installed = install_update(request); !installed) return installed;
    shell.restart();
    return Status{};
  });
  r.add<ReportSent>("report_send", task,
                    args(text("title"), text("description"), text("category"), text("screen"), opt_value("context"),
                         opt_boolean("attachLog")),
                    [](std::string, std::string description, std::string category, std::string screen,
                       std::optional<Json> context, std::optional<bool> attach_log) {
                      return report_send(description, category, screen, context, attach_log);
                    });
  r.add<ReportsFlushed>("report_flush", task, [] { return report_flush(); });
  r.add<uint64_t>("report_parked", at_once, [] { return report_parked(); });
  r.add<LogPreview>("report_log_preview", at_once, [] { return report_log_preview(); });
}

}  // namespace

Subsystem update_subsystem() {
  return {.name = "update", .register_commands = register_update_commands, .setup = record_floor_at_start};
}

}  // namespace qs::update
