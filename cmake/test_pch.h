#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iosfwd>

// Google Test prints a failure's kind by its name (defined beside the tests'
// main, in the test support library).
namespace qs {
enum class ErrorKind : std::uint8_t;
void PrintTo(ErrorKind kind, std::ostream* os);
}  // namespace qs
