/*
 * Reports delivered remote sales to a completion service and marks those it acknowledges as
 * completed. retry_remote_completions waits its turn on the remote sales lock, then
 * completion_pass walks the sale records under the folder lock, one request at a time. A record
 * changes to completed only after a positive answer, so whatever fails to get through is tried
 * again by a later pass. The service address sits in a shared slot, filled by a setter or from the
 * environment on first use.
 */
#include "sales/completions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "home/paths.h"
#include "net/http_client.h"
#include "payout/payout_journal.h"
#include "sales/remote_delivery.h"

namespace qs::sales {

namespace {

// Never destroyed: a completion on a runtime thread may still read it as the process ends.
Slot<std::string>& service_slot() {
  static NeverDestroyed<Slot<std::string>> value;
  return *value;
}
// Zero means no override, and kReportSeconds applies.
std::atomic<std::int64_t> g_report_limit_ms{0};

// Strips every slash at the end, so "host//" becomes "host" and a text of slashes alone becomes
// empty, which counts as no service.
std::string without_trailing_slashes(std::string base) {
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::chrono::milliseconds report_limit() {
  const std::int64_t ms = g_report_limit_ms.load();
  if (ms > 0) return std::chrono::milliseconds(ms);
  return std::chrono::seconds(kReportSeconds);
}

bool loopback_http(std::string_view url) {
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (!url.starts_with(host)) continue;
    // A matching prefix is not enough, because the host name could go on: "localhost:8080" and
    // "localhost/x" pass, "localhost.example" does not.
    const std::string_view rest = url.substr(host.size());
    if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
  }
  return false;
}

// A header value may hold tabs but no other control character.
bool header_safe(std::string_view token) {
  // Taken as unsigned, so bytes from 0x80 up do not turn negative and count as control characters.
  // An empty token passes.
  return std::none_of(token.begin(), token.end(),
                      [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// Needs a 2xx status and a JSON object whose "ok" is the boolean true; an empty 204 or "ok":
// "true" as text leaves the sale pending.
bool acknowledged(const HttpResponse& r) {
  if (!r.ok() || r.status < 200 || r.status > 299) return false;
  auto body = json_parse(r.body);
  if (!body || !body->is_object()) return false;
  const auto ok = body->find("ok");
  return ok != body->end() && *ok == true;
}

// An address the reports may go to: https with a host, or http to this computer.
bool usable_service(std::string_view base) {
  return (base.size() > 8 && base.starts_with("https://")) || loopback_http(base);
}

// One report; false for every outcome but the service's "ok": true.
bool report(const std::string& base, const std::string& token, const Record& record) {
  if (base.empty() || !header_safe(token)) return false;
  const bool https = base.starts_with("https://");
  // The caller must have checked that record.txid is present. Redirects are not followed, so a 3xx
  // answer counts as not acknowledged and the token goes only to the configured address.
  const HttpResponse r = http_send({.method = "POST",
                                    .url = base + std::string(kDeliveriesPath),
                                    .headers = {{std::string(kDeliveryTokenHeader), token},
                                                {"Content-Type", "application/json"}},
                                    .body = json_write(Json{{"id", record.order.id}, {"txid", *record.txid}}),
                                    .timeout = report_limit(),
                                    .follow_redirects = false,
                                    .idempotent = false,
                                    .protocols = https ? "https" : "http"});
  return acknowledged(r);
}

// Stops at the first record that cannot be read, adopted or saved; those completed before it stay
// completed on disk. With three records, one already completed, one without a txid and one
// acknowledged now, it returns pending 1 and completed 1.
Result<CompletionPass> completion_pass(const std::string& token) {
  const fs::path folder = remote_sales_folder();
  auto lock = lock_remote_sales_folder();
  if (!lock) return std::move(lock).take_error();
  // A set address that no report may use fails the pass: nothing could be reported.
  const std::string base = completion_service();
  // An empty address is no error: payouts are still adopted and the open records counted as
  // pending.
  if (!base.empty() && !usable_service(base)) return fail(std::string(kCompletionClientText));
  const fs::path payouts = payout::payout_folder();

  // Names are gathered before any record is rewritten, so saving cannot disturb the directory
  // walk.
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  // Covers both a folder that would not open and a walk that broke off, so a partial list is never
  // processed.
  if (ec) return fail(std::string(kOrderListText));
  // Directory order is unspecified; sorting makes the order of reports repeatable.
  std::sort(names.begin(), names.end());

  CompletionPass out;
  for (const std::string& name : names) {
    if (fs::path(name).extension() != ".json") continue;
    // Listed a moment ago: gone now is as much a failure as unreadable.
    auto parsed = read_file(folder / name, kSettingsMost)
                      .match(
                          [](std::string_view bytes) -> Result<Record> {
                            auto parsed = read_text<Record>(bytes);
                            if (!parsed) return fail(std::string(kOrderDamagedText));
                            return parsed;
                          },
                          []() -> Result<Record> { return fail(std::string(kOrderReadText)); },
                          [](std::string) -> Result<Record> { return fail(std::string(kOrderReadText)); });
    if (!parsed) return std::move(parsed).take_error();
    Record record = std::move(*parsed);
    // Comes before the checks of state and txid, so they judge the record as adoption leaves it.
    if (auto adopted = adopt_finished_payout(folder, payouts, record); !adopted) return std::move(adopted).take_error();
    if (record.state == kCompleted) continue;
    // A record without a txid is never sent; the test also guards the dereference in report.
    if (!record.txid || !report(base, token, record)) {
      ++out.pending;
      continue;
    }
    // Saved only after the acknowledgement. If the save fails, the record on disk is still open
    // and the next pass reports the same id again.
    record.state = std::string(kCompleted);
    if (auto saved = write_sale_record(folder, record); !saved) return std::move(saved).take_error();
    ++out.completed;
  }
  return out;
}

}  // namespace

std::string completion_service() {
  return service_slot().with([](std::optional<std::string>& service) {
    // The environment is read once: an unset variable is stored as an empty text and not looked up
    // again until the slot is cleared.
    if (!service) service = without_trailing_slashes(env_text(kCompletionServiceVariable).value_or(""));
    return *service;
  });
}

void set_completion_service(std::string base) { service_slot().put(without_trailing_slashes(std::move(base))); }

void forget_completion_service_for_tests() { service_slot().clear(); }

// A limit of zero or less brings back the default.
void set_report_limit_for_tests(std::chrono::milliseconds limit) { g_report_limit_ms.store(limit.count()); }

BOOST_DESCRIBE_STRUCT(CompletionPass, (), (pending, completed))
const RecordForm<CompletionPass>& record_form(Tag<CompletionPass>) {
  static const RecordForm<CompletionPass> form = described_form<CompletionPass>("CompletionPass");
  return form;
}

void retry_remote_completions(std::string token, wallet::Done done) {
  remote_sales_lock().when_free([token = std::move(token), done = std::move(done)](TurnHold hold) {
    Result<Json> outcome = wallet::flow_detail::guarded("retry_remote_completions", [&]() -> Result<Json> {
      auto pass = completion_pass(token);
      if (!pass) return std::move(pass).take_error();
      return record_json(*pass);
    });
    // Released before done, so a callback that starts another pass does not wait on this one.
    hold.release();
    done(std::move(outcome));
  });
}

}  // namespace qs::sales
