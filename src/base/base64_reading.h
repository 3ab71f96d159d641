#pragma once
// The second reading of the one base64 decoder (base/text.h), for the
// pictures and files the window hands over: any "=" at the end dropped,
// every other character from the standard alphabet, the bits left over at
// the end dropped (so missing padding and a lone last character pass).
#include <optional>
#include <string>
#include <string_view>

namespace qs {

enum class Base64Reading { canonical, lenient };
std::optional<std::string> base64_decode(std::string_view text, Base64Reading reading);

}  // namespace qs
