#pragma once
// Problem reports for the product's web service: the owner's, built here
// with an optional node log excerpt, and the phones', relayed by the shop
// server. A report whose post fails is parked in "보내지못한신고.jsonl"
// and posted again by a flush.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "net/http_status.h"

namespace qs::update {

inline constexpr std::string_view kParkedReportsFile = "보내지못한신고.jsonl";
inline constexpr std::string_view kReportEmptyText = "무엇이 잘못됐는지 한 줄만 적어 주세요.";
inline constexpr std::string_view kReportTooLongText = "신고가 너무 깁니다. 짧게 줄여 주세요.";
inline constexpr std::string_view kNoLogText =
    "노드 기록을 읽지 못했거나 아직 기록이 없습니다. 이 경우 기록은 보내지 않습니다.";

struct ReportSettings {
  std::string origin;  // the product service ("https://host"); empty: the maker's
  std::chrono::milliseconds post_timeout{20'000};
  std::string ca_file;  // trusted roots instead of the system's
  // The phones' reports are parked only while the file is below this.
  uint64_t relay_park_limit = 5 * 1024 * 1024;
};
ReportSettings report_settings();
void set_report_settings(ReportSettings settings);
// The product service's host name.
std::string report_host();

Json report_build(std::string_view description, std::string_view category, std::string_view screen,
                  const std::optional<Json>& context, const std::optional<std::string>& node_log);
// True only for a 2xx answer within the limit.
bool report_post(const Json& report);
// Appends one compact line; reports nothing.
void report_park(const Json& report);

struct ReportSent {
  bool sent = false;
  std::optional<bool> parked;
  bool log_attached = false;
};
const RecordForm<ReportSent>& record_form(Tag<ReportSent>);
struct ReportsFlushed {
  uint64_t sent = 0;
  uint64_t left = 0;
};
const RecordForm<ReportsFlushed>& record_form(Tag<ReportsFlushed>);
struct LogPreview {
  bool ok = false;
  std::optional<std::string> text;
  std::optional<uint64_t> lines;
  std::optional<std::string> why;
};
const RecordForm<LogPreview>& record_form(Tag<LogPreview>);

Result<ReportSent> report_send(std::string_view description, std::string_view category, std::string_view screen,
                               const std::optional<Json>& context, std::optional<bool> attach_log);
ReportsFlushed report_flush();
uint64_t report_parked();
LogPreview report_log_preview();

// A phone's report through the shop server: the status and the JSON body
// of the answer.
struct RelayReply {
  bool ok = true;
  std::optional<std::string> why;
  std::optional<bool> sent;
};
const RecordForm<RelayReply>& record_form(Tag<RelayReply>);
struct RelayAnswer {
  HttpStatus status = HttpStatus::ok;
  RelayReply body;
};
RelayAnswer report_relay(Json body);

}  // namespace qs::update
