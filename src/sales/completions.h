#pragma once
// Completion reports of remote sales: every delivered order that the
// product's web service has not acknowledged is reported to it again, and
// an acknowledged one becomes "completed" for good.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/record.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

inline constexpr std::string_view kDeliveriesPath = "/api/rvn/deliveries";
inline constexpr std::string_view kDeliveryTokenHeader = "x-rvn-delivery-token";
inline constexpr std::string_view kCompletionClientText = "완료 기록 연결 오류";
inline constexpr std::string_view kOrderListText = "주문 목록 오류";
inline constexpr std::string_view kOrderReadText = "주문 읽기 오류";
inline constexpr std::string_view kOrderDamagedText = "주문 기록 손상";
inline constexpr std::string_view kCompleted = "completed";
inline constexpr int kReportSeconds = 15;

// The web service's base address, a setting: QS_SALES_SERVICE_URL at first
// use, empty by default (nothing is reported and delivered orders stay
// pending). Only https, or http to a loopback host, is ever asked; another
// address fails the pass with kCompletionClientText.
inline constexpr const char* kCompletionServiceVariable = "QS_SALES_SERVICE_URL";
std::string completion_service();
void set_completion_service(std::string base);

// Test hook: the next use reads the environment again (as after a restart).
void forget_completion_service_for_tests();
// Test hook: a shorter limit for one report; zero restores kReportSeconds.
void set_report_limit_for_tests(std::chrono::milliseconds limit);

struct CompletionPass {
  std::uint64_t pending = 0;
  std::uint64_t completed = 0;
};
const RecordForm<CompletionPass>& record_form(Tag<CompletionPass>);

// One pass over "remote-sales" in byte order of the file names, holding
// remote_sales_lock and the folder's "orders.lock". The token is never logged.
void retry_remote_completions(std::string token, wallet::Done done);

}  // namespace qs::sales
