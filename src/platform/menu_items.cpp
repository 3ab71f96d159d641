/*
 * Builds menu entries: menu_check starts from the plain entry of menu_item, then sets its kind and
 * check mark.
 */
#include "platform/menu_items.h"

#include <utility>

namespace qs {

MenuEntry menu_item(std::string id, std::string_view text) {
  MenuEntry e;
  e.id = std::move(id);
  e.text = std::string(text);
  return e;
}

MenuEntry menu_check(std::string id, std::string_view text, bool on) {
  MenuEntry e = menu_item(std::move(id), text);
  e.kind = MenuEntry::Kind::check;
  e.checked = on;
  return e;
}

}  // namespace qs
