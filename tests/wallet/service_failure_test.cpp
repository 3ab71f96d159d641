/*
 * Checks the kind one failure helper sets and the text another keeps.
 */
#include "wallet/service_failure.h"

namespace qs::wallet {
namespace {

TEST(ServiceFailure, KindAndText) {
  EXPECT_EQ(fail_with_text("x").kind, ServiceFailure::Kind::Fail);
  EXPECT_EQ(refuse_with_text("y").text, "y");
}

}  // namespace
}  // namespace qs::wallet
