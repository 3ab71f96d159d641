// The readers of the bodies that phones send the shop
// server's routes, on any bytes. Nothing crashes, and each body reads alike
// on the two paths of the record frame: straight from the text (as the
// routes read it), and from the parsed value (but for a key given twice,
// which only the text shows). What reads writes back to a text that reads
// as the same record; well-formed JSON fails as malformed only for an array
// too long, and text that is not JSON reads only where its fault lies in a
// skipped value.
//
// Input: one byte that picks the reader, then the body text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"
#include "base/text.h"
#include "check.h"
#include "nostr/query_body.h"
#include "orders/order_bodies.h"
#include "phone_api/phone_bodies.h"
#include "refunds/refund_bodies.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/request_bodies.h"

namespace {

using namespace qs::shop_server;
using namespace qs::orders;
using namespace qs::shop_owner;
using qs::nostr::QueryBody;
using qs::phone_api::SendBody;
using qs::refunds::StaffRefundBody;

// Faults the JSON reader finds in values a body skips (those of unknown
// keys), whose grammar alone is checked there.
bool skipped_fault(std::string_view error) {
  for (std::string_view fault : {"invalid unicode code point", "lone leading surrogate in hex escape",
                                 "unexpected end of hex escape", "number out of range"})
    if (error.starts_with(fault)) return true;
  return false;
}

// Whether an object of a well-formed JSON text names one key twice.
bool repeats_a_key(std::string_view text) {
  std::vector<std::optional<std::set<std::string>>> open;  // keys of each open object; none for an array
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') open.emplace_back(std::set<std::string>());
    if (c == '[') open.emplace_back();
    if (c == '}' || c == ']') open.pop_back();
    if (c != '"') continue;
    const size_t start = i;
    for (++i; text[i] != '"'; ++i)
      if (text[i] == '\\') ++i;
    const std::string_view token = text.substr(start, i + 1 - start);
    size_t next = i + 1;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
      ++next;
    if (next == text.size() || text[next] != ':' || open.empty() || !open.back()) continue;
    const qs::Result<qs::Json> key = qs::json_parse(token);
    if (!open.back()->insert(key->get<std::string>()).second) return true;
  }
  return false;
}

template <class T>
void read_both_ways(std::string_view text) {
  const qs::BodyRead<T> body = qs::read_body<T>(text);
  if (!body.ok()) (void)body.fault.text();
  const qs::Result<qs::Json> parsed = qs::json_parse(text);
  if (!parsed) {
    qs::fuzz::check(!body.ok() || skipped_fault(parsed.message()), "a body that is not JSON does not read");
    return;
  }
  // A record given as an array with an element too many is the one syntax
  // fault well-formed JSON meets: the text reader finds "trailing
  // characters" where the array should close (the value path sees an array
  // too long).
  const bool extra_element = !body.ok() && body.fault.message.starts_with("trailing characters");
  qs::fuzz::check(body.ok() || body.fault.kind == qs::FaultKind::data || extra_element,
                  "well-formed JSON fails as data only, but for an array too long");
  const qs::Result<T> value = qs::read_value<T>(*parsed);
  // A key given twice is refused from the text; the parsed value keeps one.
  if (repeats_a_key(text)) return;
  qs::fuzz::check(body.ok() == value.ok(), "the text and the value read alike");
  if (!body.ok()) return;
  const qs::Json written = qs::record_json(*body.value);
  qs::fuzz::check(written == qs::record_json(*value), "the text and the value give the same record");
  const qs::BodyRead<T> again = qs::read_body<T>(qs::json_write(written));
  qs::fuzz::check(again.ok() && qs::record_json(*again.value) == written, "a written record reads back");
}

using Reader = void (*)(std::string_view);

constexpr Reader kReaders[] = {
    read_both_ways<OrderBody>,  read_both_ways<SlotsBody>,       read_both_ways<ClaimBody>,
    read_both_ways<WaitAdd>,    read_both_ways<WaitCancel>,      read_both_ways<AskBody>,
    read_both_ways<StateBody>,  read_both_ways<PublishBody>,     read_both_ways<AdminAiBody>,
    read_both_ways<IssueBody>,  read_both_ways<StaffRefundBody>, read_both_ways<ScanBody>,
    read_both_ways<ScanInBody>, read_both_ways<SendBody>,        read_both_ways<QueryBody>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Reader reader = kReaders[data[0] % std::size(kReaders)];
  reader(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
