#include "net/digest_challenge.h"

namespace qs {

std::optional<std::string> digest_param(std::string_view challenge, std::string_view name) {
  const std::string pattern = std::string(name) + "=";
  const size_t at = challenge.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = challenge.substr(at + pattern.size());
  while (rest.starts_with('"')) rest.remove_prefix(1);
  return std::string(rest.substr(0, rest.find_first_of(",\"")));
}

}  // namespace qs
