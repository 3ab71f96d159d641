/*
 * Checks that a second passphrase replaces the first and that clearing leaves none, as at the
 * start.
 */
#include "sales/auto_passphrase.h"

namespace qs::sales {
namespace {

TEST(AutoPassphrase, SetReplaceClear) {
  EXPECT_FALSE(auto_passphrase());
  auto_passphrase_set("first words");
  auto_passphrase_set("second");
  EXPECT_EQ(auto_passphrase().value(), "second");
  auto_passphrase_clear();
  EXPECT_FALSE(auto_passphrase());
}

}  // namespace
}  // namespace qs::sales
