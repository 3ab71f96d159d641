#pragma once
// The permissions of the shell's built-in command sets, and the grants of
// those commands to the program's windows. A page's call of a built-in
// command ("plugin:<set>|<command>") runs only when the grant table grants
// it to the page's window.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs::app_config {

struct Permission {
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::vector<Json> scope_allow;   // only the opener's URL patterns
};

struct PermissionSet {
  std::vector<std::string> default_members;  // permission identifiers
  std::map<std::string, Permission> permissions;
};

// Set name ("core", "core:window", "dialog", ...) -> set; 14 sets.
using PermissionCatalogue = std::map<std::string, PermissionSet>;

struct GrantTable {
  // Command key -> labels of the windows granted it.
  std::map<std::string, std::vector<std::string>> allowed;
  // The opener's URL patterns ("*" stands for any run of characters).
  std::vector<std::string> opener_urls;
};

PermissionCatalogue build_permission_catalogue();
// The program's window grants resolved against the catalogue.
GrantTable build_grant_table(const PermissionCatalogue& catalogue);

// "plugin:<set without its core: prefix>|<command>".
std::string shell_command_key(std::string_view set, std::string_view command);

bool grant_allows(const GrantTable& table, std::string_view key, std::string_view window);
// The page's error for a refused built-in command.
std::string acl_refusal_text(std::string_view command);

bool opener_url_allowed(const GrantTable& table, std::string_view url);

}  // namespace qs::app_config
