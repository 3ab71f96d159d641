#pragma once
// What the desktop shell asks of its part in the web engine's page
// processes (web_process/web_process.cpp), by a message to a window's page.

namespace qs::desktop {

// Give back the pages of the files the process's start read. The answer
// carries the bytes asked for (a uint64): 0 when the process gave them
// back already, or where the kernel reclaims nothing on request.
inline constexpr const char* kGiveBackStartUpPages = "qs-give-back-start-up-pages";

}  // namespace qs::desktop
