#pragma once
// The wallet link's inbox: the sealed notes (kind 1059) addressed to the
// desktop's receiving key, fetched from every relay at once, each relay paged
// backwards by `until`, and merged by merge_relay_events: only events whose
// id and signature verify, one copy per id. Opening them is the wallet
// link's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::nostr {

class ExchangeCutoff;

struct InboxFetchResult {
  std::vector<Json> events;  // verified, distinct by `id`, newest first
  bool complete = false;     // some relay delivered its whole answer
};

// "받는 열쇠가 올바르지 않습니다." for a key that is not 64 lower-case hex
// digits; "릴레이에 닿지 못했습니다. 인터넷을 확인해 주세요." when no relay
// answered its first page. Ends at most the grace period after the first
// complete relay, dropping the relays still running.
Result<InboxFetchResult> fetch_wallet_link_inbox(std::string_view receiving_key, int64_t since);

// One page on a fresh connection: the EVENT payloads of "wl1" (more than
// 800 end the reading) and whether the relay sent its EOSE; nothing when the
// relay could not be opened or sent to.
struct InboxPage {
  std::vector<Json> events;
  bool end_seen = false;
};
std::optional<InboxPage> fetch_inbox_page(const std::string& url, const std::string& request,
                                          std::shared_ptr<ExchangeCutoff> cutoff = nullptr);

// One relay, page by page (50 at most): every payload with a text `id`, in
// arrival order, copies included (the merge picks among them).
struct RelayInbox {
  bool reached = false;
  std::vector<Json> events;
  bool complete = false;
};
RelayInbox fetch_relay_inbox(const std::string& url, const std::string& receiving_key, int64_t since,
                             std::shared_ptr<ExchangeCutoff> cutoff = nullptr);

// The request text of one page; `until` only from the second page on.
std::string inbox_request(const std::string& receiving_key, int64_t since, std::optional<int64_t> until);

}  // namespace qs::nostr
