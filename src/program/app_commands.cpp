#include "program/app_commands.h"

#include <string>

#include "app_config/description.h"
#include "commands/answers.h"
#include "commands/registry.h"
#include "commands/subsystem.h"
#include "home/app_home.h"
#include "home/app_mode.h"
#include "home/paths.h"
#include "home/quit_gate.h"
#include "map/distance.h"
#include "voice/voice_transcribe.h"

namespace qs::program {

namespace {

// The places the program opens outside itself: the local IPFS gateway, the
// AI providers' key pages, local model servers, the miner projects, the
// Ravencoin project and the maker's pages.
constexpr std::string_view kOpenPrefixes[] = {
    "http://127.0.0.1:8080/ipfs/",
    "https://console.groq.com/",
    "https://console.anthropic.com/",
    "https://console.x.ai/",
    "https://developers.meta.com/",
    "https://aistudio.google.com/",
    "https://platform.openai.com/",
    "https://openrouter.ai/",
    "https://ollama.com/",
    "https://lmstudio.ai/",
    "https://github.com/RavenCommunity/kawpowminer/",
    "https://github.com/trexminer/T-Rex/",
    "https://ravencoin.org/",
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

Status open_allowlisted_url(Shell& app, std::string_view url) {
  bool allowed = starts_with(url, std::string(app_config::maker_origin()) + "/");
  for (auto p : kOpenPrefixes) allowed = allowed || starts_with(url, p);
  if (!allowed) return fail("이 주소는 열지 않습니다. 우리가 아는 곳만 엽니다.\n" + std::string(url));
  Status opened = app.open_external(url);
  if (!opened) return fail("Could not open it: " + opened.message());
  return {};
}

namespace {

void register_app_commands(Registry& r) {
  using namespace cmd;
  r.add<DatadirStatus>("datadir_status", at_once | while_locked, [] { return node_datadir_status(); });
  r.add<DatadirStatus>("datadir_set", at_once, args(text("path")),
                       [](std::string path) { return set_node_datadir(path); });
  r.add<AppMode>("mode_get", at_once | while_locked, [] { return read_app_mode(); });
  r.add<AppMode>("mode_set", at_once, args(text("mode")), [](std::string mode) { return set_app_mode(mode); });
  r.add<void>("open_external", task, args(app(), text("url")),
              [](Shell& a, std::string url) { return open_allowlisted_url(a, url); });
  // The page is one the opener does not know: the answer is "permission".
  r.add<void>("voice_open_microphone_settings", task | in_companion, args(app()), [](Shell& a) {
    return open_allowlisted_url(a, assistant::voice_service_settings().microphone_settings_url) ? Status{}
                                                                                                : fail("permission");
  });
  r.add<void>("move_offer", task, args(text("what")),
              [](std::string) { return Status(fail(std::string(kMoveRefusal))); });
  r.add<void>("move_fetch", task, args(text("host"), text("code")),
              [](std::string, std::string) { return Status(fail(std::string(kMoveRefusal))); });
  // Moving by number code is off, so no offer is ever pending.
  r.add<OkAnswer>("move_cancel", at_once, [] { return OkAnswer{}; });
  r.uncalled("distance_m", "helper: a distance between two points, which no page needs");
  r.add<double>(
      "distance_m", at_once, args(f64("lat1"), f64("lon1"), f64("lat2"), f64("lon2")),
      [](double lat1, double lon1, double lat2, double lon2) { return map::distance_metres(lat1, lon1, lat2, lon2); });

  r.add<bool>("tavik_take_close_request", at_once | while_locked, [] { return take_close_request(); });
  r.add<QuitPrepared>("tavik_prepare_quit", task | while_locked, [] { return prepare_quit(); });
  r.add<void>("tavik_cancel_quit", at_once | while_locked, [] { cancel_quit(); });
  r.add<void>("tavik_hide_main", at_once | while_locked, args(app()), [](Shell& a) { return hide_main(a); });
  r.add<void>("tavik_finish_quit", at_once | while_locked, args(app()), [](Shell& a) { return finish_quit(a); });
}

}  // namespace

Subsystem app_subsystem() { return {.name = "app", .register_commands = register_app_commands}; }

}  // namespace qs::program
