/*
 * Feeds parse_ipfs_add_lines good, blank and incomplete lines: entries without a hash are skipped,
 * and a carriage return before the newline does no harm.
 */
#include "base/json.h"
#include "records/text_helpers.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(TextHelpers, IpfsAddLines) {
  const auto files = parse_ipfs_add_lines(
      "{\"Name\":\"a\",\"Hash\":\"Qa\"}\n\n   \n{\"Name\":\"p\"}\n{\"Bytes\":5}\n{\"Name\":\"b\",\"Hash\":\"Qb\"}\r\n");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].name, "b");
  EXPECT_EQ(files[1].hash, "Qb");
  EXPECT_TRUE(parse_ipfs_add_lines("").empty());
}

}  // namespace
}  // namespace qs
