/*
 * Sends a signed event to the relays in two ways, both resting on publish_to_relay, which handles
 * one relay from connecting to its answer. publish_event waits for every relay and sums up the
 * answers. publish_event_shop_first returns once the shop's relay accepts, while background tasks
 * report the other relays' answers into a shared, mutex-guarded table of rounds that outside_sent
 * reads by event id. Throughout, an answer is an optional reason: empty means accepted, a text
 * means refused or failed.
 */
#include "nostr/relay_publish.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "nostr/events.h"
#include "nostr/relay_list.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "nostr/relay_tasks.h"
#include "records/json_members.h"
#include "runtime/runtime.h"

namespace qs::nostr {

namespace {

using Clock = std::chrono::steady_clock;

// The relay's decision when the message is its OK for this id.
struct OkAnswer {
  bool accepted = false;
  std::string why;
};

// Nothing means the message does not concern this event, so the caller reads on. Only a literal
// true in third place accepts: ["OK", id, false, "blocked"] gives the reason "blocked", and a bare
// ["OK", id] counts as a refusal with the stock reason.
std::optional<OkAnswer> ok_answer(const std::string& text, const std::string& id) {
  auto message = json_parse(text);
  if (!message || !message->is_array() || message->size() < 2) return std::nullopt;
  const Json& m = *message;
  const std::string* verb = json_text(&m[0]);
  const std::string* about = json_text(&m[1]);
  if (verb == nullptr || *verb != "OK" || about == nullptr || *about != id) return std::nullopt;
  if (m.size() >= 3 && m[2].is_boolean() && m[2].get<bool>()) return OkAnswer{true, {}};
  const std::string* reason = m.size() >= 4 ? json_text(&m[3]) : nullptr;
  return OkAnswer{false, reason != nullptr ? *reason : std::string("거절됨")};
}

// The public relays' answers of the events sent out beside their posts:
// the rounds still going are few (past that a post waits for every relay),
// and the last ones are kept for the owner's screen to read.
constexpr size_t kRoundsGoing = 8;
// Not a hard cap: open_round drops finished rounds from the front only, so the list can pass 64
// while its oldest round is still going.
constexpr size_t kRoundsKept = 64;

struct OutsideRound {
  std::string id;
  // Same order and length as `answers`; one index addresses both.
  std::vector<std::string> relays;
  // Once set, the inner optional is the answer itself: empty for accepted, else the reason.
  std::vector<std::optional<std::optional<std::string>>> answers;  // unset until the relay answered
  OutsideSent sent;
};

struct OutsideRounds {
  std::mutex lock;
  std::condition_variable answered;
  std::deque<OutsideRound> kept;
  // Rounds in `kept` that are not done: raised by open_round, lowered by the answer that completes
  // a round.
  size_t going = 0;
};

OutsideRounds& outside_rounds() {
  // Never destroyed: a relay's task may answer as the process ends.
  static NeverDestroyed<OutsideRounds> rounds;
  return *rounds;
}

// The caller holds `lock` and uses the pointer only while holding it, since a finished round may
// be dropped by the next open_round.
OutsideRound* round_of(OutsideRounds& rounds, const std::string& id) {
  for (OutsideRound& r : rounds.kept)
    if (r.id == id) return &r;
  return nullptr;
}

void note_outside_answer(const std::string& id, size_t index, std::optional<std::string> why) {
  OutsideRounds& rounds = outside_rounds();
  {
    std::lock_guard lock(rounds.lock);
    OutsideRound* r = round_of(rounds, id);
    // A second answer for the same place is ignored, so no relay is counted twice and `going`
    // drops once per round.
    if (!r || r->answers[index]) return;
    if (why) {
      ++r->sent.refused;
      if (std::find(r->sent.why.begin(), r->sent.why.end(), *why) == r->sent.why.end()) r->sent.why.push_back(*why);
    } else {
      ++r->sent.took;
    }
    // Moved last, as the counting above still reads the text. An empty `why` also sets the outer
    // optional, which marks the place as answered.
    r->answers[index] = std::move(why);
    // With 3 relays, 2 that took the event and 1 that refused make 3, and the round is done.
    if (r->sent.took + r->sent.refused == r->sent.relays) {
      r->sent.done = true;
      --rounds.going;
    }
  }
  rounds.answered.notify_all();
}

// The round's place, or nothing when enough rounds are going already.
bool open_round(const std::string& id, std::vector<std::string> relays) {
  OutsideRounds& rounds = outside_rounds();
  std::lock_guard lock(rounds.lock);
  // A kept round with the same id, finished or not, refuses too; ids in `kept` stay distinct, and
  // a repeated post goes the waiting way through publish_event.
  if (rounds.going >= kRoundsGoing || round_of(rounds, id)) return false;
  while (rounds.kept.size() >= kRoundsKept && rounds.kept.front().sent.done) rounds.kept.pop_front();
  OutsideRound r;
  r.id = id;
  r.sent.relays = static_cast<uint32_t>(relays.size());
  // With no outside relays no answer will ever arrive to finish the round, so it starts out done
  // and is not counted as going.
  r.sent.done = relays.empty();
  r.answers.resize(relays.size());
  r.relays = std::move(relays);
  if (!r.sent.done) ++rounds.going;
  rounds.kept.push_back(std::move(r));
  return true;
}

// Every relay's answer once the round is done, in relay-list order after
// the shop's.
std::vector<std::pair<std::string, std::optional<std::string>>> round_answers(const std::string& id) {
  OutsideRounds& rounds = outside_rounds();
  std::unique_lock lock(rounds.lock);
  // Blocks until the last outside relay has answered. A round no longer kept also ends the wait,
  // and the result is then empty.
  rounds.answered.wait(lock, [&] {
    const OutsideRound* r = round_of(rounds, id);
    return !r || r->sent.done;
  });
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  if (const OutsideRound* r = round_of(rounds, id))
    for (size_t i = 0; i < r->relays.size(); ++i) out.emplace_back(r->relays[i], r->answers[i].value_or(std::nullopt));
  return out;
}

// One acceptance is enough for success, with the refusals listed beside it. When nobody accepted,
// the error quotes the last entry in list order, not the latest in time.
Result<PublishOutcome> outcome_of(std::vector<std::pair<std::string, std::optional<std::string>>> answers) {
  PublishOutcome outcome;
  for (auto& [relay, why] : answers) {
    if (!why)
      outcome.ok.push_back(relay);
    else
      outcome.failed.push_back({relay, std::move(*why)});
  }
  if (outcome.ok.empty()) {
    const std::string last = outcome.failed.empty() ? std::string("알 수 없음") : outcome.failed.back().why;
    return fail("3곳 모두 받지 않았습니다. 인터넷이 되는지 확인해 주세요. 마지막 이유: " + last);
  }
  return outcome;
}

// The shop's relay is this program's: while its store cannot read the
// posts it keeps, a shop post is refused whole and sent to no relay, so
// that it never stands on the outside relays alone; the owner posts it
// again once the store reads.
Status shop_relay_takes(const Json& event) {
  const std::optional<int64_t> kind = member_i64(event, "kind");
  if (!kind || !relay_shop_post_kind(*kind)) return {};
  const std::optional<std::string> unread = relay_store_unread();
  if (!unread) return {};
  return fail(ErrorKind::UnreadableNotSaved,
              shop_relay_unread_text(*unread) +
                  ". 그래서 이 글을 어느 릴레이에도 올리지 않았습니다. 파일을 살핀 뒤 다시 "
                  "올려 주세요.");
}

}  // namespace

// Returns nothing when the relay accepted, otherwise the reason to show. It blocks through
// opening, sending and waiting, so callers run it on tasks when several relays are asked.
std::optional<std::string> publish_to_relay(const std::string& url, const std::string& frame) {
  const RelayClientSettings settings = relay_client_settings();
  auto opened = RelaySocket::open(url, settings.publish_open);
  if (!opened) return opened.message();
  RelaySocket& socket = **opened;
  std::string id;
  // The id is taken from the frame itself, since the relay's OK is matched against it.
  if (auto parsed = json_parse(frame); parsed && parsed->is_array() && parsed->size() >= 2) {
    if (const std::string* s = member_str((*parsed)[1], "id")) id = *s;
    else return std::string("이벤트 ID가 없습니다.");
  } else {
    return std::string("이벤트 ID가 없습니다.");
  }
  if (Status sent = socket.send_text(frame); !sent) return "보내지 못했습니다: " + sent.message();
  // Set once before the loop, so unrelated messages from a talkative relay do not lengthen the
  // wait.
  const auto deadline = Clock::now() + settings.publish_answer;
  for (;;) {
    RelaySocket::Incoming in = socket.receive(deadline);
    using Kind = RelaySocket::Incoming::Kind;
    switch (in.kind) {
      case Kind::timed_out:
        return std::string("답이 없습니다");
      case Kind::ended:
        return std::string("연결이 끊겼습니다");
      case Kind::failed:
        return "받는 중 오류: " + in.text;
      case Kind::other:
        continue;
      case Kind::text:
        // An OK for another event, or any other kind of message, leaves the loop waiting.
        if (auto answer = ok_answer(in.text, id)) {
          if (answer->accepted) return std::nullopt;
          return answer->why;
        }
        continue;
    }
  }
}

BOOST_DESCRIBE_STRUCT(RelayRefusal, (), (relay, why))
const RecordForm<RelayRefusal>& record_form(Tag<RelayRefusal>) {
  static const RecordForm<RelayRefusal> form = described_form<RelayRefusal>("RelayRefusal");
  return form;
}

BOOST_DESCRIBE_STRUCT(PublishOutcome, (), (ok, failed))
const RecordForm<PublishOutcome>& record_form(Tag<PublishOutcome>) {
  static const RecordForm<PublishOutcome> form = described_form<PublishOutcome>("PublishOutcome");
  return form;
}

Result<PublishOutcome> publish_event(const Json& event, std::span<const int64_t> extra_kinds) {
  // Both checks come before any connection, so an event refused here reaches no relay.
  if (Status checked = check_event_json(event, extra_kinds); !checked) return std::move(checked).take_error();
  if (Status taken = shop_relay_takes(event); !taken) return std::move(taken).take_error();
  Json frame_value = Json::array({"EVENT", event});
  const std::string frame = json_write(frame_value);
  const std::vector<std::string> relays = relay_list();
  auto tasks = per_relay_tasks(relays, frame, std::make_shared<int>(0),
                               [](std::string url, std::string text, std::shared_ptr<int>) {
                                 return publish_to_relay(url, text);
                               });
  std::vector<std::pair<std::string, std::optional<std::string>>> answers;
  for (size_t i = 0; i < relays.size(); ++i) {
    std::optional<std::string> why;
    try {
      // get() waits for the task and rethrows what it threw; caught here, that becomes this
      // relay's reason and the remaining answers are still collected.
      why = tasks[i].get();
    } catch (const std::exception& e) {
      why = std::string("연결 실패: ") + e.what();
    }
    answers.emplace_back(relays[i], std::move(why));
  }
  return outcome_of(std::move(answers));
}

Result<ShopFirstOutcome> publish_event_shop_first(const Json& event) {
  if (Status checked = check_event_json(event); !checked) return std::move(checked).take_error();
  if (Status taken = shop_relay_takes(event); !taken) return std::move(taken).take_error();
  const std::string* id = member_str(event, "id");
  std::vector<std::string> relays = relay_list();
  const std::string shop = relays.front();
  std::vector<std::string> outside(std::make_move_iterator(relays.begin() + 1), std::make_move_iterator(relays.end()));
  // Without a round there is nowhere to note late answers, so the event goes to all relays and is
  // waited for; the 0 returned below says none is left pending.
  if (!id || !open_round(*id, outside)) {
    auto sent = publish_event(event);
    if (!sent) return std::move(sent).take_error();
    return ShopFirstOutcome{std::move(*sent), 0};
  }
  Json frame_value = Json::array({"EVENT", event});
  const std::string frame = json_write(frame_value);
  // Each relay's task owns its address, the frame and the id; nobody waits
  // on its future, its answer goes to the round.
  std::vector<std::pair<std::string, size_t>> places;
  for (size_t i = 0; i < outside.size(); ++i) places.emplace_back(outside[i], i);
  // The index travels with the address so each answer lands in its own place, and everything is
  // captured by value because the tasks may outlive this call.
  for (auto& [url, index] : places)
    rt_spawn_blocking([url = std::move(url), index = index, frame, id = *id] {
      std::optional<std::string> why;
      try {
        why = publish_to_relay(url, frame);
      } catch (const std::exception& e) {
        why = std::string("연결 실패: ") + e.what();
      }
      note_outside_answer(id, index, std::move(why));
    });
  std::optional<std::string> shop_why = publish_to_relay(shop, frame);
  // Returns without waiting for the outside relays; the count tells how many were handed to tasks.
  if (!shop_why) return ShopFirstOutcome{PublishOutcome{{shop}, {}}, static_cast<uint32_t>(outside.size())};
  // The shop's relay did not take it: the post is what the others say.
  auto answers = round_answers(*id);
  // Puts the shop's refusal first, as in publish_event, so the error for a post nobody took quotes
  // an outside relay's reason if there is one.
  answers.insert(answers.begin(), {shop, std::move(shop_why)});
  auto sent = outcome_of(std::move(answers));
  if (!sent) return std::move(sent).take_error();
  return ShopFirstOutcome{std::move(*sent), 0};
}

BOOST_DESCRIBE_STRUCT(OutsideSent, (), (done, relays, took, refused, why))
const RecordForm<OutsideSent>& record_form(Tag<OutsideSent>) {
  static const RecordForm<OutsideSent> form = described_form<OutsideSent>("OutsideSent");
  return form;
}

// Hands out a copy made under the lock, possibly of a round still going. An id is not found if it
// never had a round or its round has been dropped.
Result<OutsideSent> outside_sent(const std::string& id) {
  OutsideRounds& rounds = outside_rounds();
  std::lock_guard lock(rounds.lock);
  if (const OutsideRound* r = round_of(rounds, id)) return r->sent;
  return fail(ErrorKind::NotFound, "이 글을 바깥 릴레이에 보낸 기록이 없습니다.");
}

}  // namespace qs::nostr
