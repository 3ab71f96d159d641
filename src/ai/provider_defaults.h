#pragma once
// The OpenAI-compatible providers the program knows by id: where their
// interface lies and which model it asks for when the owner names none.
#include <optional>
#include <string_view>

namespace qs::ai {

struct ProviderDefaults {
  std::string_view base_url;
  std::string_view model;
};
// The provider id is compared exactly, case included.
std::optional<ProviderDefaults> provider_defaults(std::string_view provider_id);

}  // namespace qs::ai
