#pragma once
// The paths of files the user dropped onto a window: the commands that
// read a dropped file accept only these, compared as exact texts.
#include <string>
#include <string_view>
#include <vector>

namespace qs::ipfs {

// Called by the shell's drop handling before the drop event goes out.
// A set holding more than 200 paths is emptied first.
void remember_dropped_paths(const std::vector<std::string>& paths);
bool is_dropped_path(std::string_view path);
void forget_dropped_paths_for_tests();

}  // namespace qs::ipfs
