#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/read_mostly.h"

namespace qs {
namespace {

// Each value read on one thread keeps its own copy, the copy follows every
// change, and a copy handed out stays good while others are read first.
TEST(ReadMostly, AThreadsCopyFollowsEachValuesChanges) {
  ReadMostly<std::string> url, wallet;
  EXPECT_FALSE(url.get());
  url.put("https://a.example");
  const std::optional<std::string>& held = url.get();
  wallet.put("https://wallet.example");
  EXPECT_EQ(wallet.get().value(), "https://wallet.example");
  EXPECT_EQ(held.value(), "https://a.example");
  url.put("https://b.example");
  EXPECT_EQ(url.get().value(), "https://b.example");
  EXPECT_EQ(wallet.get().value(), "https://wallet.example");
  url.clear();
  EXPECT_FALSE(url.get());
  EXPECT_EQ(wallet.get().value(), "https://wallet.example");
}

// A thread that read the value before sees the change another made after.
TEST(ReadMostly, AnotherThreadSeesTheChange) {
  ReadMostly<std::string> value;
  value.put("before");
  std::promise<void> first_read, changed;
  std::optional<std::string> seen_first, seen_after;
  std::thread reader([&] {
    seen_first = value.get();
    first_read.set_value();
    changed.get_future().wait();
    seen_after = value.get();
  });
  first_read.get_future().wait();
  value.put("after");
  changed.set_value();
  reader.join();
  EXPECT_EQ(seen_first.value(), "before");
  EXPECT_EQ(seen_after.value(), "after");
}

// A value made where one that was read lay is not taken for it.
TEST(ReadMostly, ANewValueAtAnOldOnesAddressIsReadAfresh) {
  std::optional<ReadMostly<std::string>> value;
  value.emplace();
  value->put("gone");
  EXPECT_EQ(value->get().value(), "gone");
  value.reset();
  value.emplace();
  EXPECT_FALSE(value->get());
}

}  // namespace
}  // namespace qs
