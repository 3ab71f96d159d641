/*
 * Gathers the kind 1059 events addressed to one receiving key from all listed relays at once. Each
 * relay has a task that pages backwards in time, with a new connection for each page, and puts one
 * outcome into a shared queue. The calling thread takes outcomes until all have come or, once one
 * relay has answered completely, until a grace period ends; then it signals the cutoff and merges
 * what it has. The run is held by shared pointers, so a task that finishes late still has a queue
 * to write to.
 */
#include "nostr/inbox_fetch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <unordered_set>

#include "base/json.h"
#include "nostr/events.h"
#include "nostr/relay_list.h"
#include "nostr/relay_reads.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_tasks.h"
#include "records/json_members.h"

namespace qs::nostr {

namespace {

using Clock = std::chrono::steady_clock;

// A relay that ignores the limit of 200 is read until more than 800 events are held. Fifty pages
// end the walk, which is 10000 events at the size asked for.
constexpr size_t kPageLimit = 200;
constexpr size_t kPageReadCap = 800;
constexpr int kMaxPages = 50;

bool receiving_key_ok(std::string_view key) {
  return key.size() == 64 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What the relays have finished with, in the order they finished.
struct InboxRun {
  // Guards the queue of outcomes. The cutoff, key and since are set before the tasks start and not
  // changed afterwards, so the tasks read them without the lock.
  std::mutex mu;
  std::condition_variable changed;
  std::deque<RelayInbox> finished;
  std::shared_ptr<ExchangeCutoff> cutoff = std::make_shared<ExchangeCutoff>();
  std::string key;
  int64_t since = 0;
};

}  // namespace

namespace {

// What every page asks for; `until` narrows a page further.
Json inbox_filter(const std::string& receiving_key, int64_t since) {
  Json filter = Json::object();
  filter["kinds"] = Json::array({1059});
  filter["#p"] = Json::array({receiving_key});
  // A negative start is sent as 0.
  filter["since"] = since > 0 ? since : 0;
  filter["limit"] = kPageLimit;
  return filter;
}

}  // namespace

std::string inbox_request(const std::string& receiving_key, int64_t since, std::optional<int64_t> until) {
  Json filter = inbox_filter(receiving_key, since);
  if (until) filter["until"] = *until;
  Json frame = Json::array();
  frame.push_back("REQ");
  // This name has to equal the one fetch_inbox_page looks for, or each answer would be passed over
  // as belonging to another request.
  frame.push_back("wl1");
  frame.push_back(std::move(filter));
  return json_write(frame);
}

// Nothing is returned only when the request could not be sent. A page cut short later comes back
// with the events read so far and end_seen false.
std::optional<InboxPage> fetch_inbox_page(const std::string& url, const std::string& request,
                                          std::shared_ptr<ExchangeCutoff> cutoff) {
  const RelayClientSettings settings = relay_client_settings();
  auto opened = RelaySocket::open(url, settings.inbox_open, cutoff);
  if (!opened) return std::nullopt;
  RelaySocket& socket = **opened;
  if (!socket.send_text(request)) return std::nullopt;
  // One fixed deadline covers the whole page, so a relay that keeps sending small messages cannot
  // stretch it.
  const auto deadline = Clock::now() + settings.inbox_read;
  InboxPage page;
  using Kind = RelaySocket::Incoming::Kind;
  while (page.events.size() <= kPageReadCap) {
    RelaySocket::Incoming in = socket.receive(deadline);
    if (in.kind == Kind::other) continue;
    if (in.kind != Kind::text) break;
    auto message = json_parse(in.text);
    if (!message || !message->is_array() || message->size() < 2) continue;
    Json& m = *message;
    const std::string* verb = json_text(&m[0]);
    const std::string* sub = json_text(&m[1]);
    if (verb == nullptr || sub == nullptr || *sub != "wl1") continue;
    if (*verb == "EOSE") {
      page.end_seen = true;
      break;
    }
    if (*verb == "CLOSED") break;
    if (*verb == "EVENT" && m.size() >= 3) page.events.push_back(std::move(m[2]));
  }
  socket.close();
  return page;
}

RelayInbox fetch_relay_inbox(const std::string& url, const std::string& receiving_key, int64_t since,
                             std::shared_ptr<ExchangeCutoff> cutoff) {
  RelayInbox out;
  std::unordered_set<std::string> ids;
  std::optional<int64_t> until;
  for (int page_no = 0; page_no < kMaxPages; ++page_no) {
    std::optional<InboxPage> page = fetch_inbox_page(url, inbox_request(receiving_key, since, until), cutoff);
    if (!page) {
      // A failure on the first page means the relay was not reached; on a later page the events
      // already collected are kept, marked incomplete.
      out.reached = page_no > 0;
      out.complete = false;
      return out;
    }
    out.reached = true;
    std::optional<int64_t> oldest;
    bool any_new = false;
    for (Json& e : page->events) {
      if (const std::optional<int64_t> at = member_i64(e, "created_at")) oldest = oldest ? std::min(*oldest, *at) : *at;
      const std::string* id = member_str(e, "id");
      if (id == nullptr) continue;
      // The ids only show whether the walk still moves forward. A repeated id is appended all the
      // same, because the copies are not yet verified and the first may not be the genuine one.
      if (ids.insert(*id).second) any_new = true;
      out.events.push_back(std::move(e));
    }
    if (!page->end_seen) return out;
    if (page->events.size() < kPageLimit) {
      out.complete = true;
      return out;
    }
    // If a full page brings nothing new, for instance when 200 events share one second, the same
    // request would repeat itself, so the walk ends as incomplete.
    if (!any_new || !oldest) return out;
    // The bound includes its own second, so the next page repeats some events. One second less
    // could skip others of that time that did not fit on this page.
    until = oldest;
  }
  return out;
}

Result<InboxFetchResult> fetch_wallet_link_inbox(std::string_view receiving_key, int64_t since) {
  if (!receiving_key_ok(receiving_key)) return fail("받는 열쇠가 올바르지 않습니다.");
  const std::vector<std::string> relays = relay_list();
  auto run = std::make_shared<InboxRun>();
  run->key = std::string(receiving_key);
  run->since = since;
  (void)per_relay_tasks(relays, std::string(), run, [](std::string url, std::string, std::shared_ptr<InboxRun> r) {
    RelayInbox outcome = fetch_relay_inbox(url, r->key, r->since, r->cutoff);
    std::lock_guard lock(r->mu);
    r->finished.push_back(std::move(outcome));
    r->changed.notify_all();
  });

  const auto grace = relay_client_settings().inbox_grace;
  std::vector<Result<std::vector<Json>>> answered;
  InboxFetchResult result;
  bool reached = false;
  size_t taken = 0;
  std::optional<Clock::time_point> cut_at;
  std::unique_lock lock(run->mu);
  // Unreached relays count as taken too, so the loop ends when all have failed. Until a complete
  // answer sets cut_at the wait has no limit of its own and relies on each task delivering an
  // outcome.
  while (taken < relays.size()) {
    if (run->finished.empty()) {
      if (cut_at) {
        if (!run->changed.wait_until(lock, *cut_at, [&] { return !run->finished.empty(); })) break;
      } else {
        run->changed.wait(lock, [&] { return !run->finished.empty(); });
      }
    }
    RelayInbox outcome = std::move(run->finished.front());
    run->finished.pop_front();
    ++taken;
    if (!outcome.reached) continue;
    reached = true;
    if (outcome.complete) result.complete = true;
    answered.emplace_back(std::move(outcome.events));
    // Set once, by the first complete answer; later ones do not extend the grace period.
    if (result.complete && !cut_at) cut_at = Clock::now() + grace;
  }
  // Released before the cutoff, so tasks that are still finishing can take the lock and deliver.
  lock.unlock();
  run->cutoff->cut();
  if (!reached) return fail("릴레이에 닿지 못했습니다. 인터넷을 확인해 주세요.");
  // Only copies that verify count, so a forged copy under a real event's id
  // neither takes its place nor keeps it out.
  result.events = merge_relay_events(answered, inbox_filter(run->key, since));
  return result;
}

}  // namespace qs::nostr
