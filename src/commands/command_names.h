#pragma once
// The complete set of command names of the interface and their exact lookup.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace qs {

inline constexpr std::size_t kCommandCount = 572;
inline constexpr std::size_t kMinCommandLength = 5;
inline constexpr std::size_t kMaxCommandLength = 30;

// All command names, in byte order; a name's position is its index.
std::span<const std::string_view> command_names();

// The index of `name` in command_names(), matched byte for byte (no trimming,
// no case folding, no prefixes). Allocates nothing.
std::optional<std::size_t> command_index(std::string_view name) noexcept;

}  // namespace qs
