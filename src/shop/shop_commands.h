#pragma once
// The shop itself as a subsystem: the owner window's commands on the shop
// profile, menu, stock, theme, hours, payments, chain listings and sharing.
#include "commands/subsystem.h"

namespace qs {
class Registry;
}

namespace qs::shop {

inline constexpr std::string_view kCannotOpenText = "이 주소는 열 수 없습니다.";
inline constexpr std::string_view kBrowserFailedPrefix = "브라우저를 열지 못했습니다: ";

void register_shop_commands(Registry& r);
Subsystem shop_subsystem();

}  // namespace qs::shop
