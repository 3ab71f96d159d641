#include "nostr/relay_publish.h"

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "nostr/events.h"
#include "nostr/relay_list.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_tasks.h"
#include "records/json_members.h"

namespace qs::nostr {

namespace {

using Clock = std::chrono::steady_clock;

// The relay's decision when the message is its OK for this id.
struct OkAnswer {
  bool accepted = false;
  std::string why;
};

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

}  // namespace

std::optional<std::string> publish_to_relay(const std::string& url, const std::string& frame) {
  const RelayClientSettings settings = relay_client_settings();
  auto opened = RelaySocket::open(url, settings.publish_open);
  if (!opened) return opened.message();
  RelaySocket& socket = **opened;
  std::string id;
  if (auto parsed = json_parse(frame); parsed && parsed->is_array() && parsed->size() >= 2) {
    if (const std::string* s = member_str((*parsed)[1], "id")) id = *s;
    else return std::string("이벤트 ID가 없습니다.");
  } else {
    return std::string("이벤트 ID가 없습니다.");
  }
  if (Status sent = socket.send_text(frame); !sent) return "보내지 못했습니다: " + sent.message();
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
  if (Status checked = check_event_json(event, extra_kinds); !checked) return std::move(checked).take_error();
  Json frame_value = Json::array({"EVENT", event});
  const std::string frame = json_write(frame_value);
  const std::vector<std::string> relays = relay_list();
  auto tasks = per_relay_tasks(relays, frame, std::make_shared<int>(0),
                               [](std::string url, std::string text, std::shared_ptr<int>) {
                                 return publish_to_relay(url, text);
                               });
  PublishOutcome outcome;
  for (size_t i = 0; i < relays.size(); ++i) {
    std::optional<std::string> why;
    try {
      why = tasks[i].get();
    } catch (const std::exception& e) {
      why = std::string("연결 실패: ") + e.what();
    }
    if (!why) outcome.ok.push_back(relays[i]);
    else outcome.failed.push_back({relays[i], std::move(*why)});
  }
  if (outcome.ok.empty()) {
    const std::string last = outcome.failed.empty() ? std::string("알 수 없음") : outcome.failed.back().why;
    return fail("3곳 모두 받지 않았습니다. 인터넷이 되는지 확인해 주세요. 마지막 이유: " + last);
  }
  return outcome;
}


}  // namespace qs::nostr
