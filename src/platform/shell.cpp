#include "platform/shell.h"

#include "platform/process.h"

namespace qs {

Responder::Responder(Sink sink) : ch_(std::make_shared<Channel>()) { ch_->sink = std::move(sink); }

bool Responder::answer(InvokeAnswer a) {
  if (!ch_) return false;
  if (ch_->done.exchange(true)) return false;
  if (ch_->sink) ch_->sink(std::move(a));
  return true;
}

bool Responder::ok(Json value) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::value;
  a.value = std::move(value);
  return answer(std::move(a));
}

bool Responder::fail(std::string text) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::error;
  a.error = std::move(text);
  return answer(std::move(a));
}

bool Responder::fail_value(Json value) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::error_value;
  a.value = std::move(value);
  return answer(std::move(a));
}

bool Responder::bytes(std::vector<std::uint8_t> data) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::bytes;
  a.bytes = std::move(data);
  return answer(std::move(a));
}

bool Responder::answered() const { return !ch_ || ch_->done.load(); }

std::string command_not_found_text(std::string_view command) {
  std::string s = "Command ";
  s.append(command);
  s += " not found";
  return s;
}

Status spawn_xdg_open(std::string_view url) {
  auto pid = spawn_detached("xdg-open", {std::string(url)});
  if (!pid) return fail("xdg-open: " + pid.error());
  return {};
}

}  // namespace qs
