#pragma once
// The file name a photo is uploaded under.
#include <string>
#include <string_view>

namespace qs::members {

// Control characters, '"', '/', '\' and each byte that starts no whole
// UTF-8 sequence become '_'; trimmed; "photo" when nothing is left, else the
// first 80 characters.
std::string photo_upload_name(std::string_view name);

}  // namespace qs::members
