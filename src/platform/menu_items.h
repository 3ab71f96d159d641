#pragma once
// The items of a tray or window menu (MenuEntry, platform/shell.h), built the
// one way every menu builds them.
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace qs {

// A plain item, and one with a check mark that is `on` or not.
MenuEntry menu_item(std::string id, std::string_view text);
MenuEntry menu_check(std::string id, std::string_view text, bool on);

}  // namespace qs
