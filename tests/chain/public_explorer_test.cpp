// The public explorer's failures as the owner reads them.
#include <gtest/gtest.h>

#include "chain/outside_services.h"
#include "chain/public_explorer.h"
#include "support/sim_node.h"

namespace qs::chain {
namespace {

// The error field carries the HTTP client's own wording, so exact equality with the fixed reason
// proves that none of it leaks through. FailedAfterSend appears twice because timed_out alone
// decides between the slow and the cut-off reason.
TEST(PublicExplorerFailure, EachFailureIsSaidInKoreanWithoutTheClientsText) {
  auto response = [](HttpFailure f, bool timed_out) {
    HttpResponse r;
    r.failure = f;
    r.timed_out = timed_out;
    r.error = "Could not resolve host: explorer.example";
    return r;
  };
  struct Row {
    HttpFailure failure;
    bool timed_out;
    std::string_view reason;
  } rows[] = {
      {HttpFailure::ConnectFailed, false, kExplorerOfflineReason},
      {HttpFailure::TimedOutBeforeSend, true, kExplorerSlowReason},
      {HttpFailure::FailedAfterSend, true, kExplorerSlowReason},
      {HttpFailure::FailedAfterSend, false, kExplorerCutReason},
      {HttpFailure::BodyTooLarge, false, kExplorerTooLongReason},
      {HttpFailure::BadRequest, false, kExplorerSetupReason},
  };
  for (const Row& row : rows)
    EXPECT_EQ(explorer_failure_reason(response(row.failure, row.timed_out)), row.reason)
        << static_cast<int>(row.failure);
}

TEST(PublicExplorerFailure, AnExplorerOutOfReachIsToldWhyNotInTheClientsWords) {
  // Gives a local port where connecting fails, so the lookup reaches the offline reason without
  // leaving the machine.
  const test::ClosedLoopbackPort closed;
  const std::string before = public_explorer_base();
  set_public_explorer_base("http://127.0.0.1:" + std::to_string(closed.port()));
  auto looked = public_address_lookup("RXissueRXissueRXissueRXissueRX");
  // The base address is shared by the whole process. It is put back before the assertions because
  // a failing ASSERT returns at once and would leave later tests pointed at the closed port.
  set_public_explorer_base(before);
  ASSERT_FALSE(looked.ok());
  EXPECT_EQ(looked.message(), std::string(kExplorerUnreachableText) + std::string(kExplorerOfflineReason));
}

}  // namespace
}  // namespace qs::chain
