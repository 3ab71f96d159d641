#include "devfee/devfee_ledger.h"

#include "base/amounts.h"
#include "base/files.h"
#include "base/json.h"
#include "base/json_file.h"
#include "base/record_describe.h"
#include "base/record_file.h"
#include "devfee/devfee_address.h"
#include "home/paths.h"

namespace qs::devfee {

namespace {

std::size_t history_count(const Json& ledger) {
  if (!ledger.is_object()) return 0;
  const auto h = ledger.find("history");
  return h != ledger.end() && h->is_array() ? h->size() : 0;
}

}  // namespace

std::filesystem::path devfee_ledger_path() { return app_home_dir() / "devfee.json"; }

double ledger_number(const Json& ledger, std::string_view key) {
  if (!ledger.is_object()) return 0;
  const auto it = ledger.find(key);
  return it != ledger.end() && it->is_number() ? it->get<double>() : 0;
}

Amount ledger_amount(const Json& ledger, std::string_view key) {
  if (!ledger.is_object()) return {};
  const auto it = ledger.find(key);
  if (it == ledger.end() || !it->is_number()) return {};
  return amount_from_json(*it).value_or(Amount());
}

Json new_devfee_ledger() {
  Json o = Json::object();
  o["owed"] = 0;
  o["sent_total"] = 0;
  o["history"] = Json::array();
  return o;
}

Json devfee_ledger_load() {
  JsonFileRead r = read_json_file(devfee_ledger_path(), kBookMost);
  return r.ok() ? std::move(r.value) : new_devfee_ledger();
}

Result<Json> devfee_ledger_load_strict() {
  JsonFileRead r = read_json_file(devfee_ledger_path(), kBookMost);
  switch (r.kind) {
    case JsonFileKind::Ok: return std::move(r.value);
    case JsonFileKind::Damaged: return fail(std::string(kLedgerDamagedText));
    default: return fail(std::string(kLedgerUnreadableText));
  }
}

Status devfee_ledger_save(const Json& ledger) {
  std::string text;
  try {
    text = json_write_pretty(ledger);
  } catch (const std::exception&) {
    return fail(std::string(kLedgerFormatText));
  }
  return write_record_file(devfee_ledger_path(), text);
}

std::mutex& devfee_ledger_lock() {
  static std::mutex m;
  return m;
}

BOOST_DESCRIBE_STRUCT(DevfeeStatus, (), (owed, sent_total, count, rate, address, ready))
const RecordForm<DevfeeStatus>& record_form(Tag<DevfeeStatus>) {
  static const RecordForm<DevfeeStatus> form = described_form<DevfeeStatus>("DevfeeStatus");
  return form;
}

DevfeeStatus devfee_status() {
  const Json ledger = devfee_ledger_load();
  std::string address = devfee_address();
  const bool ready = fee_address_looks_valid(address);
  return DevfeeStatus{ledger_amount(ledger, "owed"),
                      ledger_amount(ledger, "sent_total"),
                      history_count(ledger),
                      kDevfeeRate,
                      std::move(address),
                      ready};
}

BOOST_DESCRIBE_STRUCT(DevfeeSummary, (), (owed, sent_total, count, last_at, why))
const RecordForm<DevfeeSummary>& record_form(Tag<DevfeeSummary>) {
  using S = DevfeeSummary;
  static const RecordForm<S> form = described_form<S>("DevfeeSummary");
  return form;
}

DevfeeSummary devfee_summary() {
  const Json ledger = devfee_ledger_load();
  const std::size_t count = history_count(ledger);
  Json last_at = nullptr;
  if (count > 0) {
    const Json& last = ledger.at("history").back();
    if (last.is_object())
      if (const auto at = last.find("at"); at != last.end()) last_at = *at;
  }
  return DevfeeSummary{ledger_number(ledger, "owed"), ledger_number(ledger, "sent_total"), count, std::move(last_at),
                       std::string(count > 0 ? kCollectingText : kNeverCollectedText)};
}

}  // namespace qs::devfee
