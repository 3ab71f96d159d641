// The gate by window label in real windows: the program's own gate for its
// commands, the description's grants for the shell's built-in ones.
#include "commands/gate.h"
#include "desktop_fixture.h"

namespace qs::test {
namespace {

using Gate = DesktopTest;

struct GateCase {
  std::string label;
  std::string command;
  std::string args;  // a JS object literal
  // The exact refusal, or empty when the call gets past the gates.
  std::string refusal;
};

TEST_F(Gate, EachWindowReachesOnlyWhatItsLabelIsGranted) {
  use_program_handler();
  const std::string listen = "{event: 'x', handler: 1}";
  const std::vector<GateCase> cases = {
      // The program's own gate.
      {"mini", "mode_get", "{}", std::string(kMiniRefusedText)},
      {"standby", "standby_open", "{}", std::string(kStandbyRefusedText)},
      {"tavik-companion", "mode_get", "{}", std::string(kCompanionRefusedText)},
      {"settings-x", "mode_get", "{}", ""},
      {"main", "mode_get", "{}", ""},
      // Built-ins: the small windows may listen; mini may also drag.
      {"mini", "plugin:event|listen", listen, ""},
      {"mini", "plugin:event|unlisten", "{event: 'x', eventId: 1}", ""},
      {"mini", "plugin:event|emit", "{event: 'x', payload: null}", "Command plugin:event|emit not allowed by ACL"},
      {"standby", "plugin:event|listen", listen, ""},
      {"standby", "plugin:window|start_dragging", "{}", "Command plugin:window|start_dragging not allowed by ACL"},
      {"tavik-companion", "plugin:event|listen", listen, ""},
      {"tavik-companion", "plugin:window|inner_size", "{}", "Command plugin:window|inner_size not allowed by ACL"},
      {"settings-x", "plugin:event|listen", listen, "Command plugin:event|listen not allowed by ACL"},
      // Nobody ends the program through the process set, or updates it.
      {"main", "plugin:process|exit", "{code: 0}", "Command plugin:process|exit not allowed by ACL"},
      {"main", "plugin:updater|check", "{}", "Command plugin:updater|check not allowed by ACL"},
      {"main", "plugin:window|close", "{}", "Command plugin:window|close not allowed by ACL"},
      // Granted to main but not built here.
      {"main", "plugin:menu|new", "{}", "plugin:menu|new is not available on this system"},
      {"main", "plugin:window|set_content_protected", "{value: true}",
       "plugin:window|set_content_protected is not available on this system"},
  };
  drive([&] {
    for (const char* label : {"main", "mini", "standby", "tavik-companion", "settings-x"}) open(label);
    for (const auto& c : cases) {
      Json got = eval(c.label, "try { return {ok: await t.invoke('" + c.command + "', " + c.args +
                                   ")}; } catch (e) { return {err: e}; }");
      if (c.refusal.empty())
        EXPECT_FALSE(got.contains("err") && got["err"].is_string() &&
                     (got["err"].get<std::string>().find("not allowed by ACL") != std::string::npos ||
                      got["err"].get<std::string>().find("할 수 없어요") != std::string::npos))
            << c.label << " " << c.command << ": " << got;
      else
        EXPECT_EQ(got, (Json{{"err", c.refusal}})) << c.label << " " << c.command;
    }
    // Mini's start_dragging passes the gate: it fails only for want of a
    // pressed button.
    Json drag = eval("mini", "try { return {ok: await t.invoke('plugin:window|start_dragging')}; } catch (e) { return {err: e}; }");
    EXPECT_EQ(drag, (Json{{"err", "no pointer button was pressed on the window"}}));
    // A granted query answers from the real window.
    Json size = eval("main", "return await t.invoke('plugin:window|inner_size');");
    EXPECT_GT(size["width"].get<int>(), 0);
    EXPECT_EQ(eval("main", "return await t.invoke('plugin:app|name');"), Json("Quillstone Desktop"));
  });
}

}  // namespace
}  // namespace qs::test
