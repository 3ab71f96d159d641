#pragma once
// The two failure outcomes of the money-moving services; to the interface
// both are a command error with the text.
#include <string>
#include <string_view>

namespace qs::wallet {

struct ServiceFailure {
  enum class Kind { Fail, Refuse };
  Kind kind = Kind::Fail;
  std::string text;
};
inline ServiceFailure fail_with_text(std::string_view text) { return {ServiceFailure::Kind::Fail, std::string(text)}; }
inline ServiceFailure refuse_with_text(std::string_view text) { return {ServiceFailure::Kind::Refuse, std::string(text)}; }

}  // namespace qs::wallet
