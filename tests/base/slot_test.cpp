#include <string>

#include "base/slot.h"

namespace qs {
namespace {

TEST(Slot, TakeGivesTheLastPutOnce) {
  Slot<std::string> slot;
  slot.put("a");
  slot.put("b");
  EXPECT_EQ(slot.take().value(), "b");
  EXPECT_FALSE(slot.take());
}

}  // namespace
}  // namespace qs
