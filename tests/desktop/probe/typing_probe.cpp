// A window of the desktop shell whose whole page is one text field, in a
// process of its own: the locale and input method GTK picks are fixed when
// a process opens its display, so each one the typing test tries needs its
// own. Runs until it is ended.
//
//   typing_probe <storage>
#include <cstring>
#include <string>
#include <string_view>

#include "platform_gtk/desktop_shell.h"

namespace {

// No caret: it blinks, and the test reads a change of the pixels as a key
// drawn.
constexpr std::string_view kPage =
    "<!doctype html><meta charset=utf-8><title>typing</title>"
    "<style>html,body{margin:0;height:100%;background:#fff}"
    "textarea{box-sizing:border-box;width:100%;height:100%;border:0;outline:0;resize:none;"
    "font:32px sans-serif;color:#000;caret-color:transparent}</style>"
    "<textarea>typed:</textarea>";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ::setenv("NO_AT_BRIDGE", "1", 1);
  if (!qs::open_desktop_display()) return 3;
  qs::DesktopOptions options;
  options.storage_dir = argv[1];
  qs::DesktopShell shell(options);
  shell.set_asset_provider([](std::string_view path) {
    if (path != "/typing.html") return qs::AssetResponse{404, {}, {}};
    return qs::AssetResponse{
        200, {{"Content-Type", "text/html; charset=utf-8"}}, std::vector<std::uint8_t>(kPage.begin(), kPage.end())};
  });
  shell.set_setup_hook([](qs::Shell& app) -> qs::Status {
    qs::WindowSpec window;
    window.label = "typing";
    window.url = "typing.html";
    window.title = "typing probe";
    window.width = 480;
    window.height = 240;
    return app.create_window(window);
  });
  return shell.run();
}
