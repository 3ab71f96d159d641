/*
 * Turns a text table of command sets into the grants that decide which window may call which
 * built-in command. Data runs one way: the table is split into named allow and deny permissions,
 * the grant builder resolves the chosen ones into command keys with window labels, and the two
 * query functions at the end only read the result. Grants are stored under the keys that
 * shell_command_key makes, so a lookup has to use that same form. Nothing is remembered between
 * calls, and the catalogue has to exist before the grants can be built from it.
 */
#include "app_config/permissions.h"

#include <sstream>

namespace qs::app_config {

namespace {

struct SetSource {
  const char* name;
  // Adjacent literals are joined with nothing between them, so each wrapped piece of a list needs
  // its blank at the end; without it the last word of one piece and the first of the next would
  // become one command.
  const char* commands;  // blank-separated
  // Each word here has to occur in commands too. It becomes an "allow-" member that add_grants
  // looks up with at(), which throws once the set's default is granted and the permission is
  // missing.
  const char* defaults;  // commands, in default-set order
};

// The shell-version command is named shell_version throughout.
constexpr SetSource kSets[] = {
    {"core:app",
     "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier name "
     "register_listener remove_data_store remove_listener set_app_theme set_dock_visibility "
     "supports_multiple_windows version shell_version",
     "version name shell_version identifier bundle_type register_listener remove_listener supports_multiple_windows"},
    {"core:event", "emit emit_to listen unlisten", "listen unlisten emit emit_to"},
    {"core:image", "from_bytes from_path new rgba size", "new from_bytes from_path rgba size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
     "set_as_window_menu text set_text is_enabled set_enabled set_accelerator set_as_windows_menu_for_nsapp "
     "set_as_help_menu_for_nsapp is_checked set_checked set_icon"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "resolve_directory resolve normalize join dirname extname basename is_absolute"},
    {"core:resources", "close", "close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible set_temp_dir_path "
     "set_icon_as_template set_icon_with_as_template set_show_menu_on_left_click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews internal_toggle_devtools "
     "print reparent set_webview_auto_resize set_webview_background_color set_webview_focus "
     "set_webview_position set_webview_size set_webview_zoom webview_close webview_hide webview_position "
     "webview_show webview_size",
     "get_all_webviews webview_position webview_size internal_toggle_devtools"},
    {"core:window",
     "activity_name available_monitors center close create current_monitor cursor_position destroy "
     "get_all_windows hide inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable "
     "is_minimized is_resizable is_visible maximize minimize monitor_from_point outer_position outer_size "
     "primary_monitor request_user_attention scale_factor scene_identifier set_always_on_bottom "
     "set_always_on_top set_background_color set_badge_count set_badge_label set_closable "
     "set_content_protected set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible "
     "set_decorations set_effects set_enabled set_focus set_focusable set_fullscreen set_icon "
     "set_ignore_cursor_events set_max_size set_maximizable set_min_size set_minimizable set_overlay_icon "
     "set_position set_progress_bar set_resizable set_shadow set_simple_fullscreen set_size "
     "set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
     "set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title toggle_maximize "
     "unmaximize unminimize",
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen "
     "is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable "
     "is_closable is_visible is_enabled title current_monitor primary_monitor monitor_from_point "
     "available_monitors cursor_position theme is_always_on_top activity_name scene_identifier "
     "internal_toggle_maximize"},
    {"dialog", "message open save", "message save open"},
    {"opener", "open_path open_url reveal_item_in_dir", "open_url reveal_item_in_dir"},
    {"process", "exit restart", "exit restart"},
    {"updater", "check download download_and_install install", "check download install download_and_install"},
};

// Extraction skips runs of white space, so doubled or trailing blanks give no empty words and an
// empty text gives an empty vector.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Permission identifiers use dashes where commands use underscores: set_always_on_top becomes
// set-always-on-top.
std::string dashed(std::string_view command) {
  std::string s(command);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// Matched against the whole URL from its first byte and with case kept, so the scheme has to
// arrive in lower case.
const char* const kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Every command of a resolved permission list, by set.
void add_grants(GrantTable& table, const PermissionCatalogue& cat, const std::string& set,
                const std::string& permission, const std::string& window) {
  // Both at() calls throw std::out_of_range on an unknown name, so a misspelt grant stops the
  // build of the table instead of quietly leaving a window without its command.
  const PermissionSet& s = cat.at(set);
  const Permission& p = s.permissions.at(permission);
  for (const auto& command : p.allow) {
    // The first grant of a command creates its label list. A repeated grant would add the label
    // again, which changes no answer of grant_allows.
    auto& labels = table.allowed[shell_command_key(set, command)];
    labels.push_back(window);
  }
  // The empty() test takes the patterns once, so granting the scope to a second window does not
  // double them. They carry no window label: the list holds for the whole table.
  if (set == "opener" && !p.scope_allow.empty() && table.opener_urls.empty())
    for (const auto& u : p.scope_allow) table.opener_urls.push_back(u.at("url").get<std::string>());
}

// Fits sets whose default members are their own permissions. The members of "core" name other
// sets, so passing "core" here would throw in add_grants.
void add_default(GrantTable& table, const PermissionCatalogue& cat, const std::string& set,
                 const std::string& window) {
  for (const auto& member : cat.at(set).default_members) add_grants(table, cat, set, member, window);
}

// Matches greedily and backtracks to the latest star only: star is its place in the pattern, mark
// the place in the text up to which it has swallowed characters.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Only a trailing "*" occurs in the patterns; a general match keeps it
  // honest for any placement.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before plain equality, so a star in the pattern keeps its special meaning even where
    // the text has a star at that place.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // What is left of the pattern may only be stars, which can stand for nothing: "tel:*" matches
  // "tel:" but not "tel".
  return p == pattern.size();
}

}  // namespace

// ("core:window", "set_size") gives "plugin:window|set_size" and ("dialog", "open") gives
// "plugin:dialog|open". The view is a copy, so cutting the prefix leaves the caller's text alone.
std::string shell_command_key(std::string_view set, std::string_view command) {
  if (set.substr(0, 5) == "core:") set.remove_prefix(5);
  std::string key = "plugin:";
  key.append(set);
  key += '|';
  key.append(command);
  return key;
}

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue cat;
  PermissionSet core;  // no permissions of its own
  // Each entry must be the name of a set from kSets followed by ":default", since
  // build_grant_table cuts that many characters off the end without checking them.
  core.default_members = {"core:path:default",    "core:event:default",     "core:window:default",
                          "core:webview:default", "core:app:default",       "core:image:default",
                          "core:resources:default", "core:menu:default",    "core:tray:default"};
  cat["core"] = std::move(core);

  for (const auto& s : kSets) {
    PermissionSet set;
    for (const auto& c : words(s.commands)) {
      // The identifier is dashed but the stored command keeps its underscores, because the command
      // goes into the key unchanged: "allow-set-icon" allows set_icon.
      set.permissions["allow-" + dashed(c)] = Permission{{c}, {}, {}};
      set.permissions["deny-" + dashed(c)] = Permission{{}, {c}, {}};
    }
    for (const auto& c : words(s.defaults)) set.default_members.push_back("allow-" + dashed(c));
    const std::string name = s.name;
    if (name == "dialog") {
      // Asking and confirming are message boxes.
      for (const char* alias : {"ask", "confirm"}) {
        // Granting either alias therefore adds the key "plugin:dialog|message"; no key for ask or
        // confirm ever arises.
        set.permissions[std::string("allow-") + alias] = Permission{{"message"}, {}, {}};
        set.permissions[std::string("deny-") + alias] = Permission{{}, {"message"}, {}};
      }
    }
    if (name == "opener") {
      // Carries URL patterns and no command. It has to be a default member, as granting the
      // opener's default is what brings the patterns into the table.
      Permission urls;
      for (const char* u : kOpenerUrls) urls.scope_allow.push_back(Json{{"url", u}});
      set.permissions["allow-default-urls"] = std::move(urls);
      set.default_members.push_back("allow-default-urls");
    }
    cat[name] = std::move(set);
  }
  return cat;
}

// Grants only add up, and whatever is not granted here has no entry and is refused. The updater
// set is in the catalogue but gets no grant, so its commands are refused for every window.
GrantTable build_grant_table(const PermissionCatalogue& cat) {
  GrantTable t;
  const std::string main = "main";
  for (const auto& member : cat.at("core").default_members) {
    // "core:path:default" loses its last 8 characters and leaves "core:path".
    const std::string set = member.substr(0, member.size() - std::string(":default").size());
    add_default(t, cat, set, main);
  }
  // These four are commands of the window set but not among its defaults, so they need grants of
  // their own.
  for (const char* p : {"allow-request-user-attention", "allow-set-content-protected", "allow-set-position",
                        "allow-start-dragging"})
    add_grants(t, cat, "core:window", p, main);
  add_default(t, cat, "dialog", main);
  add_default(t, cat, "opener", main);
  // Granted singly because the set's default would allow exit as well.
  add_grants(t, cat, "process", "allow-restart", main);
  // These windows may receive events but not emit them. The labels are compared exactly in
  // grant_allows, so they must equal the windows' real labels.
  for (const char* w : {"tavik-companion", "mini", "standby"}) {
    add_grants(t, cat, "core:event", "allow-listen", w);
    add_grants(t, cat, "core:event", "allow-unlisten", w);
  }
  add_grants(t, cat, "core:window", "allow-start-dragging", "mini");
  return t;
}

// An unknown key and a known key without this window both give false, so refusal is the outcome
// unless a grant says otherwise.
bool grant_allows(const GrantTable& table, std::string_view key, std::string_view window) {
  auto it = table.allowed.find(std::string(key));
  if (it == table.allowed.end()) return false;
  for (const auto& label : it->second)
    if (label == window) return true;
  return false;
}

std::string acl_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// One matching pattern is enough; with no patterns in the table every URL is refused.
bool opener_url_allowed(const GrantTable& table, std::string_view url) {
  for (const auto& pattern : table.opener_urls)
    if (glob_match(pattern, url)) return true;
  return false;
}

}  // namespace qs::app_config
